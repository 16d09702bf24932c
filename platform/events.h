// The event pump's handler and the runtime actions: device input to bindings, shortcuts, the joypad interrupt
// and window changes. Main thread only.
#pragma once

#include <SDL.h>

struct GBContext;

// One SDL event; false means leave.
bool handle_runtime_event(const SDL_Event& event, GBContext* ctx);
// Runs the shortcut actions whose bindings were newly pressed; call after every change of a pressed state.
void update_runtime_action_state(GBContext* ctx);
// Forgets which shortcuts were held.
void clear_runtime_action_state(void);
void set_fullscreen_enabled(bool on);
