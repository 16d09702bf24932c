// State and operations that the front end's units share. One instance per process, main thread only.
#pragma once

#include <SDL.h>

#include <cstdint>

struct GBContext;

enum class GBRenderScalingMode : uint8_t { PixelPerfect = 0, AspectFit = 1, AspectFill = 2, Stretch = 3 };
enum class GBRenderFilterMode : uint8_t { Nearest = 0, Linear = 1 };

inline constexpr int GB_SCREEN_WIDTH = 160;
inline constexpr int GB_SCREEN_HEIGHT = 144;

// Settings and handles owned by the start-up unit (platform_sdl.cpp).
extern bool g_benchmark_mode;
extern int g_scale;
extern int g_windowed_width, g_windowed_height;
extern bool g_fullscreen;
extern SDL_Rect g_game_viewport;
extern GBRenderScalingMode g_render_scaling_mode;
extern GBRenderFilterMode g_render_filter_mode;
extern int g_palette_idx;
extern bool g_vsync;
extern bool g_show_menu, g_show_overlay;
extern int g_speed_percent;
extern bool g_max_speed_mode;
extern bool g_fast_forward_active;
extern bool g_smooth_lcd_transitions;
extern bool g_app_suspended;
extern bool g_renderer_reset_pending;
extern uint8_t g_exit_action;
extern GBContext* g_registered_ctx;
extern SDL_Window* g_window;
extern SDL_Renderer* g_renderer;
extern SDL_Texture* g_texture;

// 500 with max speed; else the setting (100 when 0 or less), at least 250 while fast forward is held.
int frontend_effective_speed_percent(void);
bool frontend_gui_active(void);

// Input (input.cpp).
void input_reset_run_state(void);
void update_effective_joypad_state(void);
void close_input_record_file(void);
void clear_binding_capture(void);
// The live state from the bindings, active low.
extern uint8_t g_manual_joypad_dpad, g_manual_joypad_buttons;

// Controllers (controllers.cpp).
void clear_controller_state(void);
void open_first_available_controller(void);

// Audio output (audio_output.cpp).
void on_audio_sample(GBContext* ctx, int16_t left, int16_t right);
void refresh_audio_output_devices(void);
void reopen_audio_output_device(bool keep_counters);
void close_audio_output_device(void);
void clear_audio_output_devices(void);
// True when the output plays and its queue is below the low watermark: pacing must not wait.
bool audio_output_needs_catch_up(void);
// Hands the ring's counters to the audio statistics at every pacing step.
void feed_audio_statistics(void);

// Presentation (presentation.cpp).
extern int g_frame_count;
extern uint64_t g_present_count;
void presentation_reset_run_state(void);
void update_render_filter(void);
bool recreate_streaming_texture(void);
void update_game_viewport(void);

// Settings menu and overlay (menu.cpp), drawn over the picture during a presentation.
void render_gui_layer(void);

// Preferences (preferences.cpp).
void load_runtime_preferences(void);

// Persistence files (persistence.cpp): platform callback slots 4 to 7.
bool sdl_load_battery_ram(GBContext* ctx, const char* save_id, uint8_t* dst, uint64_t size);
bool sdl_save_battery_ram(GBContext* ctx, const char* save_id, const uint8_t* src, uint64_t size);
bool sdl_load_rtc_data(GBContext* ctx, const char* save_id, uint8_t* dst, uint64_t size);
bool sdl_save_rtc_data(GBContext* ctx, const char* save_id, const uint8_t* src, uint64_t size);
