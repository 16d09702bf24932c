// The settings and handles of the start-up unit (platform_sdl.cpp), as the other units of the front end read and
// change them. One instance per process, main thread only; platform_sdl.h is what the driver sees.
#pragma once

#include <SDL.h>

#include <cstdint>

struct GBContext;

enum class GBRenderScalingMode : uint8_t { PixelPerfect = 0, AspectFit = 1, AspectFill = 2, Stretch = 3 };
enum class GBRenderFilterMode : uint8_t { Nearest = 0, Linear = 1 };

// The window and its renderer (null in headless mode and before start-up), the context the driver registered,
// and whether the GUI layer's two backends are running.
SDL_Window* frontend_window(void);
SDL_Renderer* frontend_renderer(void);
GBContext* frontend_registered_context(void);
bool frontend_gui_active(void);
void frontend_set_exit_action(uint8_t action);

// The window's size preset (1..8), its size outside fullscreen and the rectangle the picture is drawn into.
// These only store: set_fullscreen_enabled (events.h) and apply_window_scale_preset (presentation.h) move the
// window itself.
int frontend_scale(void);
void frontend_set_scale(int scale);
int frontend_windowed_width(void);
int frontend_windowed_height(void);
void frontend_set_windowed_size(int width, int height);
bool frontend_fullscreen(void);
void frontend_set_fullscreen(bool on);
SDL_Rect frontend_game_viewport(void);
void frontend_set_game_viewport(SDL_Rect viewport);

// How the picture is drawn.
GBRenderScalingMode frontend_render_scaling_mode(void);
void frontend_set_render_scaling_mode(GBRenderScalingMode mode);
GBRenderFilterMode frontend_render_filter_mode(void);
void frontend_set_render_filter_mode(GBRenderFilterMode mode);
int frontend_palette_idx(void);
void frontend_set_palette_idx(int palette);
bool frontend_vsync(void);
void frontend_set_vsync(bool on);

// The settings menu and the overlay.
bool frontend_show_menu(void);
void frontend_set_show_menu(bool shown);
bool frontend_show_overlay(void);
void frontend_set_show_overlay(bool shown);

// Speed: the setting, the max-speed toggle and the held fast forward.
int frontend_speed_percent(void);
void frontend_set_speed_percent(int percent);
bool frontend_max_speed_mode(void);
void frontend_set_max_speed_mode(bool on);
bool frontend_fast_forward_active(void);
void frontend_set_fast_forward_active(bool active);
// 500 with max speed; else the setting (100 when 0 or less), at least 250 while fast forward is held.
int frontend_effective_speed_percent(void);

// The operating system sent the application to the background: sound pauses, presentation and pacing stop, and
// on the way back the texture is recreated.
bool frontend_app_suspended(void);
void set_app_suspended(bool suspended);
