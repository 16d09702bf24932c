// The settings menu and overlay, and the actions behind the menu's controls. Each acts at once, in the frame in
// which it is used.
#pragma once

#include <cstdint>

#include "platform/frontend.h"

// Draws the menu or the overlay over the picture; called by every presentation.
void render_gui_layer(void);

// The GUI's font scale for a display: its smaller side over 720, within 0.95..1.25.
float menu_gui_scale(float display_width, float display_height);

// Graphics and runtime.
void menu_set_scaling_mode(GBRenderScalingMode mode);
void menu_set_filter(GBRenderFilterMode filter);
void menu_set_vsync(bool on);
// Speed changes empty the audio ring, keeping its counters.
void menu_set_speed(int percent);
void menu_reset_speed(void);
// Scale 5, speed 100, the original palette, pixel-perfect nearest scaling, no V-Sync, overlay or max speed; a
// window leaves fullscreen and returns to 800 by 720, centred.
void menu_reset_display(void);
// Leaves through the event queue: the next poll returns false.
void menu_quit(void);

// Audio; every change here is saved in the preferences file.
void menu_set_audio_output_enabled(bool on);
void menu_set_muted(bool muted);
void menu_set_volume(int percent);
// Empty or null chooses the system default; the device is reopened keeping the counters.
void menu_choose_output_device(const char* name);
void menu_set_latency(uint32_t ms);
void menu_reset_audio(void);
// The target is named but not in the device list.
bool menu_requested_device_unavailable(void);
// The pause notice: max speed, fast forward, or a speed setting other than 100.
bool menu_audio_paused_by_speed(void);

// Savestates and controls.
void menu_set_active_slot(int slot);
void menu_reset_controls(void);
