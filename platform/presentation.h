// Presentation of guest frames, frame pacing, the game viewport, the streaming texture and frame dumps.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "platform/frontend.h"

inline constexpr const char* g_palette_names[3] = {"Original (Green)", "Black & White (Pocket)", "Amber (Plasma)"};
inline constexpr const char* g_render_scaling_mode_names[4] = {"Pixel Perfect", "Aspect Fit", "Aspect Fill",
                                                               "Stretch"};
inline constexpr const char* g_render_filter_names[2] = {"Nearest", "Linear"};
inline constexpr const char* g_scale_names[8] = {"1x (160x144)", "2x (320x288)",   "3x (480x432)",
                                                 "4x (640x576)", "5x (800x720)",   "6x (960x864)",
                                                 "7x (1120x1008)", "8x (1280x1152)"};

void presentation_reset_run_state(void);
// After a savestate load: no last guest frame, and presentations count on from the loaded frame count.
void presentation_forget_guest_frame(uint64_t completed_frames);
// Guest frames and presentations of any kind since start-up.
int presentation_frame_count(void);
uint64_t presentation_present_count(void);

// Running totals for the overlay: render and pacing milliseconds over the pacing steps taken.
struct GBTimingTotals {
    double render_ms;
    double vsync_ms;
    uint32_t steps;
};
GBTimingTotals presentation_timing_totals(void);

// The 160 by 144 streaming texture: null before start-up and in headless mode.
SDL_Texture* streaming_texture(void);
void update_render_filter(void);
bool recreate_streaming_texture(void);
void destroy_streaming_texture(void);
// The renderer lost its textures: the next presentation recreates the texture.
void presentation_renderer_lost(void);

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
