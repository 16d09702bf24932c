// Game controllers and the binding capture.
#include "platform/frontend.h"

// Placeholder until input bindings and controllers land: no controller is ever opened and no capture runs.
void clear_controller_state(void) { update_effective_joypad_state(); }
void open_first_available_controller(void) {}
void clear_binding_capture(void) {}
