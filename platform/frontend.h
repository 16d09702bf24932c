// State and operations that the front end's units share. One instance per process, main thread only.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bindings.h"
#include "platform/platform_sdl.h"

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

// Events and runtime actions (events.cpp).
// One SDL event; false means leave.
bool handle_runtime_event(const SDL_Event& event, GBContext* ctx);
// Runs the shortcut actions whose bindings were newly pressed; call after every change of a pressed state.
void update_runtime_action_state(GBContext* ctx);
// Forgets which shortcuts were held.
void clear_runtime_action_state(void);
void set_fullscreen_enabled(bool on);
void set_app_suspended(bool suspended);

// Input (input.cpp).
void input_reset_run_state(void);
// Recomputes the live bytes from the pressed bindings and the effective bytes (live AND scripted).
void update_effective_joypad_state(void);
void close_input_record_file(void);
void flush_input_record_segment(void);
void clear_binding_capture(void);
// Per poll: the scripted bytes for the context's cycle count and the presented frames, with the joypad
// interrupt for scripted new presses; then the recorder's step.
void evaluate_input_script(GBContext* ctx);
void input_record_step(GBContext* ctx);
// Unsigned decimal of digits only that fits in 64 bits.
bool parse_script_u64(const char* text, uint64_t* out);
// The live state from the bindings and the scripted state of the last poll, active low.
extern uint8_t g_manual_joypad_dpad, g_manual_joypad_buttons;
extern uint8_t g_script_joypad_dpad, g_script_joypad_buttons;

// Audio output (audio_output.cpp). The ring is filled on the main thread and drained on SDL's audio thread;
// only the atomics below are shared with that thread. The settings are saved in the preferences file.
inline constexpr uint32_t GB_AUDIO_RING_FRAMES = 16384;
inline constexpr uint32_t GB_AUDIO_SAMPLE_RATE = 44100;
inline constexpr uint32_t GB_AUDIO_DEFAULT_LATENCY_MS = 80;
extern bool g_audio_output_enabled;
extern std::atomic<bool> g_audio_muted;
extern std::atomic<int> g_audio_volume_percent;  // 0..200
extern uint32_t g_audio_latency_ms;
extern std::string g_audio_target_device_name;  // empty: the system default
extern std::string g_audio_active_device_name;
extern std::vector<std::string> g_audio_output_devices;
extern SDL_AudioDeviceID g_audio_device;  // 0: none open
extern uint32_t g_audio_device_sample_rate, g_audio_device_buffer_samples;
extern uint32_t g_audio_start_threshold, g_audio_low_watermark;
void on_audio_sample(GBContext* ctx, int16_t left, int16_t right);
void sdl_audio_callback(void* user, Uint8* stream, int length);
bool audio_output_should_run(void);
void refresh_audio_device_pause_state(void);
bool open_audio_output_device(const char* name, bool keep_counters);
void close_audio_output_device(void);
void reopen_audio_output_device(bool keep_counters);
void refresh_audio_output_devices(void);
void clear_audio_output_devices(void);
// Empties the ring; the underrun counters survive when `keep_counters`.
void reset_audio_output_buffer(bool keep_counters);
void update_audio_stats_from_ring(void);
// Start threshold and low watermark from the latency and the open device's rate and buffer.
void apply_audio_latency(void);
uint32_t audio_start_threshold_for(uint32_t latency_ms, uint32_t rate, uint32_t buffer_frames);
// True when the output plays and its queue is below the low watermark: pacing must not wait.
bool audio_output_needs_catch_up(void);
uint32_t audio_queued_frames(void);
uint64_t audio_underrun_frames(void);
// The ring itself: the producer's store (false: dropped and counted, because the ring is full or because the
// queue has stayed above the start threshold and a single frame is left out to bring the latency back), its
// batch publication, and the consumer's copy of `frames` frames into `out` (silence after the queued ones,
// counted as underruns).
bool audio_ring_push(int16_t left, int16_t right);
void publish_audio_write_batch(void);
uint32_t audio_ring_pull(int16_t* out, uint32_t frames, bool muted, int volume);

// Presentation (presentation.cpp).
extern int g_frame_count;
extern uint64_t g_present_count;
extern GBTimingInfo g_last_timing;
extern double g_timing_render_total, g_timing_vsync_total;  // milliseconds
extern uint32_t g_timing_frame_count;                        // pacing steps taken
extern const char* const g_palette_names[3];
extern const char* const g_render_scaling_mode_names[4];
extern const char* const g_render_filter_names[2];
extern const char* const g_scale_names[8];
void presentation_reset_run_state(void);
// After a savestate load: no last guest frame, and presentations count on from the loaded frame count.
void presentation_forget_guest_frame(uint64_t completed_frames);
void update_render_filter(void);
bool recreate_streaming_texture(void);
void update_game_viewport(void);
void apply_window_scale_preset(int scale);
// The picture's rectangle in a window of w by h for a scaling mode.
SDL_Rect compute_game_viewport(int w, int h, GBRenderScalingMode mode);
// A source pixel as palette `palette` shows it: the four colours of palette 0 and the picture unit's four DMG
// shades are keys for shades 0 to 3, others pass unchanged.
uint32_t palette_remap_pixel(uint32_t pixel, int palette);
// Pacing arithmetic: performance-counter ticks per step at the effective speed, carrying the remainder.
uint64_t pacing_divisor(void);
uint64_t pacing_step_ticks(uint64_t* remainder, uint32_t cycles, uint64_t frequency, uint64_t divisor);
// More than three steps behind: the target restarts from `now` and the remainder is dropped.
bool pacing_drop_if_late(uint64_t* next_frame_time, uint64_t* remainder, uint64_t now, uint64_t ticks);

// Settings menu and overlay (menu.cpp), drawn over the picture during a presentation.
void render_gui_layer(void);

// Preferences (preferences.cpp).
// Resets the remembered settings to their defaults, then applies the file.
void load_runtime_preferences(void);
void save_runtime_preferences(void);
// Empty when there is no usable location.
std::string runtime_preferences_path(void);
// Space, tab, line feed, vertical tab, form feed, carriage return.
bool is_ascii_space(char c);
// Removes ASCII white space at both ends.
std::string trim_ascii(const std::string& text);
// A binding as the file stores it: "key:%d", "button:%d", "axis:%d:+", "axis:%d:-" or "none".
std::string binding_config_value(GBInputBinding binding);

// Persistence files (persistence.cpp): platform callback slots 4 to 7.
bool sdl_load_battery_ram(GBContext* ctx, const char* save_id, uint8_t* dst, uint64_t size);
bool sdl_save_battery_ram(GBContext* ctx, const char* save_id, const uint8_t* src, uint64_t size);
bool sdl_load_rtc_data(GBContext* ctx, const char* save_id, uint8_t* dst, uint64_t size);
bool sdl_save_rtc_data(GBContext* ctx, const char* save_id, const uint8_t* src, uint64_t size);

// Savestate slots and persistence paths (persistence.cpp); the slot is saved in the preferences file.
inline constexpr size_t GB_PERSIST_PATH_SIZE = 512;
inline constexpr int GB_SAVESTATE_SLOTS = 10;
enum class GBPersistenceTestTarget : uint8_t { BatteryRam = 0, RtcData = 1 };
extern int g_savestate_slot;              // 0..9, shown as 1..10
extern std::string g_savestate_status;    // the last slot operation, shown by the menu
// The path of a persistence file; false (and an empty buffer) when it would not fit.
bool sdl_get_persistent_path(char out[GB_PERSIST_PATH_SIZE], const char* name, const char* extension);
// The file of savestate slot `slot` (clamped to 0..9), named after the context's save identifier or title.
bool sdl_get_savestate_path(char out[GB_PERSIST_PATH_SIZE], const GBContext* ctx, int slot);
// Replaces `path` through a staging file, so a failed write leaves the previous file as it was.
bool write_persistence_transaction(const char* path, const uint8_t* data, size_t size, GBPersistenceTestTarget target);
void save_savestate_slot(GBContext* ctx, int slot);
void load_savestate_slot(GBContext* ctx, int slot);
void delete_savestate_slot(GBContext* ctx, int slot);
bool savestate_slot_file_present(const GBContext* ctx, int slot);
void set_savestate_status(const char* operation, int slot, bool success, const char* detail);
