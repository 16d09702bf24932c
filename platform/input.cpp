// Live and scripted joypad state, input scripts and input recording.
#include "core/switches.h"
#include "platform/frontend.h"
#include "platform/platform_sdl.h"

uint8_t g_manual_joypad_dpad = 0xFF;
uint8_t g_manual_joypad_buttons = 0xFF;

namespace {
uint8_t g_script_joypad_dpad = 0xFF;
uint8_t g_script_joypad_buttons = 0xFF;
}  // namespace

void update_effective_joypad_state(void) {
    g_joypad_dpad = static_cast<uint8_t>(g_manual_joypad_dpad & g_script_joypad_dpad);
    g_joypad_buttons = static_cast<uint8_t>(g_manual_joypad_buttons & g_script_joypad_buttons);
}

void input_reset_run_state(void) {
    g_manual_joypad_dpad = g_manual_joypad_buttons = 0xFF;
    g_script_joypad_dpad = g_script_joypad_buttons = 0xFF;
    clear_binding_capture();
    update_effective_joypad_state();
}

// Placeholder until input scripts and recording land: a script cannot be honoured, so any text is refused
// (null still means no script), and recording does nothing.
void close_input_record_file(void) {}

extern "C" {

bool gb_platform_set_input_script(const char* text) {
    g_script_joypad_dpad = g_script_joypad_buttons = 0xFF;
    update_effective_joypad_state();
    return text == nullptr;
}

void gb_platform_set_input_record_file(const char*) {}

}  // extern "C"
