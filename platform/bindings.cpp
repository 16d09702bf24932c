// Input actions, binding tables and their pressed states, labels and the binding capture.
#include "platform/bindings.h"

#include <cstring>

#include "platform/controllers.h"
#include "platform/events.h"
#include "platform/frontend.h"
#include "platform/input.h"
#include "platform/preferences.h"

namespace {

// The live tables, indexed [action][slot]. assign_binding_slot, restore_binding_slot and
// set_default_input_bindings write them, and the pressed-state functions below scan them on every
// input.
GBBindingTable g_keyboard_bindings;
GBBindingTable g_controller_bindings;
// One pressed flag per table cell, kept apart per source so that a key release cannot clear a slot
// that a controller button holds; input_action_pressed ORs all three arrays.
bool g_keyboard_binding_pressed[GB_INPUT_ACTION_COUNT][GB_BINDING_SLOTS];
bool g_controller_button_binding_pressed[GB_INPUT_ACTION_COUNT][GB_BINDING_SLOTS];
bool g_controller_axis_binding_pressed[GB_INPUT_ACTION_COUNT][GB_BINDING_SLOTS];
// Last reported position of each controller axis, so axis bindings can be re-evaluated when the
// table changes without waiting for new motion.
int16_t g_controller_axis_values[GB_CONTROLLER_AXES];

// Capture state read through binding_capture. start_binding_capture sets all four;
// end_binding_capture resets the flag, device and slot but leaves the action as it was.
bool g_binding_capture_active = false;
GBBindingCaptureDevice g_binding_capture_device = GBBindingCaptureDevice::None;
GBInputAction g_binding_capture_action = GBInputAction::Right;
int g_binding_capture_slot = 0;

// Indexed by input_action_index, so the order must match GBInputAction; these exact strings are
// the only ones parse_input_action_name accepts.
constexpr const char* kConfigNames[GB_INPUT_ACTION_COUNT] = {
    "right",        "left",          "up",           "down",           "a",
    "b",            "select",        "start",        "fast_forward",   "toggle_max_speed",
    "save_state",   "load_state",    "previous_state_slot", "next_state_slot", "toggle_overlay",
    "toggle_mute",  "toggle_menu",   "toggle_port_ui",
};

// Builders for table entries; the int code is narrowed to int16_t when stored.
constexpr GBInputBinding kNone = {GBInputBindingKind::None, 0};
constexpr GBInputBinding key(int scancode) { return {GBInputBindingKind::Key, static_cast<int16_t>(scancode)}; }
constexpr GBInputBinding button(int b) { return {GBInputBindingKind::Button, static_cast<int16_t>(b)}; }
constexpr GBInputBinding axis_pos(int a) { return {GBInputBindingKind::AxisPositive, static_cast<int16_t>(a)}; }
constexpr GBInputBinding axis_neg(int a) { return {GBInputBindingKind::AxisNegative, static_cast<int16_t>(a)}; }

// Default entries for one action: a keyboard pair and a controller pair, copied slot for slot by
// set_default_input_bindings.
struct DefaultBindings {
    GBInputBinding keyboard[GB_BINDING_SLOTS];
    GBInputBinding controller[GB_BINDING_SLOTS];
};

// Keys by SDL scancode; buttons and axes by SDL game-controller number.
constexpr DefaultBindings kDefaults[GB_INPUT_ACTION_COUNT] = {
    {{key(79), key(7)}, {button(14), axis_pos(0)}},     // right: Right, D; d-pad right, left stick
    {{key(80), key(4)}, {button(13), axis_neg(0)}},     // left: Left, A
    {{key(82), key(26)}, {button(11), axis_neg(1)}},    // up: Up, W
    {{key(81), key(22)}, {button(12), axis_pos(1)}},    // down: Down, S
    {{key(29), key(13)}, {button(1), button(10)}},      // a: Z, J; east, right shoulder
    {{key(27), key(14)}, {button(0), button(9)}},       // b: X, K; south, left shoulder
    {{key(42), key(229)}, {button(4), kNone}},          // select: Backspace, Right Shift; back
    {{key(40), kNone}, {button(6), kNone}},             // start: Return; start
    {{key(43), kNone}, {axis_pos(5), kNone}},           // fast_forward: Tab; right trigger
    {{key(53), kNone}, {axis_pos(4), kNone}},           // toggle_max_speed: Grave; left trigger
    {{key(62), kNone}, {button(2), kNone}},             // save_state: F5; west
    {{key(65), kNone}, {button(3), kNone}},             // load_state: F8; north
    {{key(63), kNone}, {kNone, kNone}},                 // previous_state_slot: F6
    {{key(64), kNone}, {kNone, kNone}},                 // next_state_slot: F7
    {{key(58), kNone}, {kNone, kNone}},                 // toggle_overlay: F1
    {{key(16), kNone}, {kNone, kNone}},                 // toggle_mute: M
    {{key(67), kNone}, {button(7), kNone}},             // toggle_menu: F10; left stick click
    {{key(59), kNone}, {button(8), kNone}},             // toggle_port_ui: F2; right stick click
};

// Guide cancels a controller capture in feed_binding_capture, so it can never be captured as a
// binding.
constexpr int kGuideButton = SDL_CONTROLLER_BUTTON_GUIDE;

// Any device other than Controller, including None, selects the keyboard table.
GBBindingTable& table_for(GBBindingCaptureDevice device) {
    return device == GBBindingCaptureDevice::Controller ? g_controller_bindings : g_keyboard_bindings;
}

// sizeof on the array reference gives the full action by slot size, so every flag is cleared.
void clear_slot_states(bool (&states)[GB_INPUT_ACTION_COUNT][GB_BINDING_SLOTS]) {
    std::memset(states, 0, sizeof(states));
}

// Looks at slots 0 and 1 only, matching GB_BINDING_SLOTS of 2.
bool any_slot(const bool (&states)[GB_INPUT_ACTION_COUNT][GB_BINDING_SLOTS], int action) {
    return states[action][0] || states[action][1];
}

// Face, menu and shoulder names vary with the profile column, while stick clicks and the d-pad do
// not. For example, code 1 with the PlayStation profile gives "Circle (Right)", and code 9 with it
// gives kShoulders[0][2], "L1".
const char* button_label(int code, GBControllerLabelProfile label_profile) {
    // Columns: generic, Xbox-style, PlayStation-style, Nintendo-style.
    static const char* const kFaceAndMenu[][4] = {
        {"South / Bottom", "A (Bottom)", "Cross (Bottom)", "B (Bottom)"},
        {"East / Right", "B (Right)", "Circle (Right)", "A (Right)"},
        {"West Face", "West Face", "West Face", "West Face"},
        {"North Face", "North Face", "North Face", "North Face"},
        {"Back / Select", "View / Back", "Create / Share", "-"},
        {"Guide / Home", "Xbox / Guide", "PS", "Home"},
        {"Start", "Menu / Start", "Options", "+"},
    };
    static const char* const kShoulders[][4] = {
        {"Left Shoulder", "LB", "L1", "L"},
        {"Right Shoulder", "RB", "R1", "R"},
    };
    static const char* const kShared[] = {"Left Stick Click", "Right Stick Click"};
    static const char* const kDpad[] = {"D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    // The profile value is used directly as the column index, 0 to 3.
    const int profile = static_cast<int>(label_profile);
    if (code >= 0 && code <= 6) return kFaceAndMenu[code][profile];
    if (code == 7 || code == 8) return kShared[code - 7];
    if (code == 9 || code == 10) return kShoulders[code - 9][profile];
    if (code >= 11 && code <= 14) return kDpad[code - 11];
    // Codes outside 0 to 14, negatives included, fall back to this generic name.
    return "Controller Button";
}

// Column 0 is the positive direction; the two trigger rows carry the same name for both signs.
const char* axis_label(int code, bool positive) {
    static const char* const kAxes[GB_CONTROLLER_AXES][2] = {
        {"Left Stick Right", "Left Stick Left"},   {"Left Stick Down", "Left Stick Up"},
        {"Right Stick Right", "Right Stick Left"}, {"Right Stick Down", "Right Stick Up"},
        {"Left Trigger", "Left Trigger"},          {"Right Trigger", "Right Trigger"},
    };
    // Out-of-range axis numbers still get a signed label instead of indexing past the table.
    if (code < 0 || code >= GB_CONTROLLER_AXES) return positive ? "Axis +" : "Axis -";
    return kAxes[code][positive ? 0 : 1];
}

// The action is left unchanged; it only has meaning while active is true.
void end_binding_capture() {
    g_binding_capture_active = false;
    g_binding_capture_device = GBBindingCaptureDevice::None;
    g_binding_capture_slot = 0;
}

}  // namespace

// Copies the defaults into both tables, then drops every pressed state so nothing held under the
// old tables stays held. clear_controller_pressed_state also zeroes the axis values, and fast
// forward is switched off directly because no held action remains to switch it off.
void set_default_input_bindings(void) {
    for (int a = 0; a < GB_INPUT_ACTION_COUNT; ++a) {
        for (int s = 0; s < GB_BINDING_SLOTS; ++s) {
            g_keyboard_bindings[a][s] = kDefaults[a].keyboard[s];
            g_controller_bindings[a][s] = kDefaults[a].controller[s];
        }
    }
    clear_slot_states(g_keyboard_binding_pressed);
    clear_controller_pressed_state();
    clear_runtime_action_state();
    frontend_set_fast_forward_active(false);
}

// The index comes from a uint8_t, so it is never negative and only the upper bound needs checking.
const char* input_action_config_name(GBInputAction action) {
    const int index = input_action_index(action);
    return index < GB_INPUT_ACTION_COUNT ? kConfigNames[index] : "unknown";
}

// Linear search with strcmp. out may be null to test a name without storing it, and null text
// returns false before searching.
bool parse_input_action_name(const char* text, GBInputAction* out) {
    if (!text) return false;
    for (int a = 0; a < GB_INPUT_ACTION_COUNT; ++a) {
        if (std::strcmp(text, kConfigNames[a]) == 0) {
            if (out) *out = static_cast<GBInputAction>(a);
            return true;
        }
    }
    return false;
}

// Uses the active controller's profile, so button labels change when a controller of another
// family is opened.
std::string binding_display_label(GBInputBinding binding) {
    return binding_display_label(binding, controller_label_profile());
}

std::string binding_display_label(GBInputBinding binding, GBControllerLabelProfile profile) {
    switch (binding.kind) {
        // SDL gives an empty name for scancodes it cannot name; those show as "Scancode" followed
        // by the number.
        case GBInputBindingKind::Key: {
            const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(binding.code));
            if (name && *name) return name;
            return "Scancode " + std::to_string(binding.code);
        }
        case GBInputBindingKind::Button: return button_label(binding.code, profile);
        case GBInputBindingKind::AxisPositive: return axis_label(binding.code, true);
        case GBInputBindingKind::AxisNegative: return axis_label(binding.code, false);
        // None and any unknown kind read as "Unbound".
        default: return "Unbound";
    }
}

// Held if any slot from any source is held, for example Right through the keyboard's second slot
// or through the left stick.
bool input_action_pressed(GBInputAction action) {
    const int a = input_action_index(action);
    if (a >= GB_INPUT_ACTION_COUNT) return false;
    return any_slot(g_keyboard_binding_pressed, a) || any_slot(g_controller_button_binding_pressed, a) ||
           any_slot(g_controller_axis_binding_pressed, a);
}

const GBBindingTable& binding_table(GBBindingCaptureDevice device) { return table_for(device); }

// Unlike assign_binding_slot, this touches neither the pressed states, the joypad bytes nor the
// preferences file, so loading the file cannot trigger a save. Out-of-range actions or slots are
// ignored, and device None writes the keyboard table through table_for.
void restore_binding_slot(GBBindingCaptureDevice device, GBInputAction action, int slot, GBInputBinding binding) {
    const int a = input_action_index(action);
    if (a >= GB_INPUT_ACTION_COUNT || slot < 0 || slot >= GB_BINDING_SLOTS) return;
    table_for(device)[a][slot] = binding;
}

// Every keyboard slot bound to this scancode follows it, so one key bound to two actions presses
// both. The kind is checked first, so button or axis slots that carry the same number never match.
void set_key_binding_state(SDL_Scancode scancode, bool down) {
    for (int a = 0; a < GB_INPUT_ACTION_COUNT; ++a) {
        for (int s = 0; s < GB_BINDING_SLOTS; ++s) {
            const GBInputBinding& b = g_keyboard_bindings[a][s];
            if (b.kind == GBInputBindingKind::Key && b.code == scancode) g_keyboard_binding_pressed[a][s] = down;
        }
    }
}

// The same scan over the controller table; axis slots are untouched here and follow
// set_controller_axis_value instead.
void set_controller_button_binding_state(int button_code, bool down) {
    for (int a = 0; a < GB_INPUT_ACTION_COUNT; ++a) {
        for (int s = 0; s < GB_BINDING_SLOTS; ++s) {
            const GBInputBinding& b = g_controller_bindings[a][s];
            if (b.kind == GBInputBindingKind::Button && b.code == button_code) {
                g_controller_button_binding_pressed[a][s] = down;
            }
        }
    }
}

// The value is stored only for axes 0 to 5, but every axis binding is re-evaluated either way.
void set_controller_axis_value(int axis, int16_t value) {
    if (axis >= 0 && axis < GB_CONTROLLER_AXES) g_controller_axis_values[axis] = value;
    update_controller_axis_binding_state();
}

// Recomputes every controller slot from the stored axis values. Non-axis slots always come out
// false here, because button presses are tracked in their own array.
void update_controller_axis_binding_state(void) {
    for (int a = 0; a < GB_INPUT_ACTION_COUNT; ++a) {
        for (int s = 0; s < GB_BINDING_SLOTS; ++s) {
            const GBInputBinding& b = g_controller_bindings[a][s];
            // An axis number out of range reads as axis 0.
            const int axis = b.code >= 0 && b.code < GB_CONTROLLER_AXES ? b.code : 0;
            // For example, the left stick at +20000 on axis 0 presses Right (AxisPositive 0), and
            // at -16000 it presses Left, because both compares include the threshold.
            const int value = g_controller_axis_values[axis];
            bool pressed = false;
            if (b.kind == GBInputBindingKind::AxisPositive) pressed = value >= GB_AXIS_PRESS_THRESHOLD;
            if (b.kind == GBInputBindingKind::AxisNegative) pressed = value <= -GB_AXIS_PRESS_THRESHOLD;
            // Written for every slot, so a slot rebound from an axis to a button drops its axis
            // press.
            g_controller_axis_binding_pressed[a][s] = pressed;
        }
    }
}

void clear_controller_pressed_state(void) {
    clear_slot_states(g_controller_button_binding_pressed);
    clear_slot_states(g_controller_axis_binding_pressed);
    std::memset(g_controller_axis_values, 0, sizeof(g_controller_axis_values));
}

// Clears the slot's pressed flags so an input held under the old binding cannot stay stuck. For
// the controller it then re-reads the axes, so a new axis binding on an already deflected stick
// presses at once. Device None returns before the joypad update and the save.
void assign_binding_slot(GBBindingCaptureDevice device, GBInputAction action, int slot, GBInputBinding binding) {
    const int a = input_action_index(action);
    if (a >= GB_INPUT_ACTION_COUNT || slot < 0 || slot >= GB_BINDING_SLOTS) return;
    if (device == GBBindingCaptureDevice::Controller) {
        g_controller_bindings[a][slot] = binding;
        g_controller_button_binding_pressed[a][slot] = false;
        g_controller_axis_binding_pressed[a][slot] = false;
        update_controller_axis_binding_state();
    } else if (device == GBBindingCaptureDevice::Keyboard) {
        g_keyboard_bindings[a][slot] = binding;
        g_keyboard_binding_pressed[a][slot] = false;
    } else {
        return;
    }
    // The joypad bytes and the preferences file follow the new table only after the store above.
    update_effective_joypad_state();
    save_runtime_preferences();
}

GBBindingCapture binding_capture(void) {
    return {g_binding_capture_active, g_binding_capture_device, g_binding_capture_action, g_binding_capture_slot};
}

// An invalid device, action or slot leaves any earlier capture untouched.
void start_binding_capture(GBBindingCaptureDevice device, GBInputAction action, int slot) {
    if (device == GBBindingCaptureDevice::None || input_action_index(action) >= GB_INPUT_ACTION_COUNT || slot < 0 ||
        slot >= GB_BINDING_SLOTS) {
        return;
    }
    g_binding_capture_active = true;
    g_binding_capture_device = device;
    g_binding_capture_action = action;
    g_binding_capture_slot = slot;
}

// Ends the capture even when none was active, so a stray commit only resets the state.
void commit_binding_capture(GBInputBinding binding) {
    if (g_binding_capture_active) {
        assign_binding_slot(g_binding_capture_device, g_binding_capture_action, g_binding_capture_slot, binding);
    }
    end_binding_capture();
}

void clear_binding_capture(void) { end_binding_capture(); }

// With no capture active, the device is None, so both flags are false and matching events are
// dropped but still reported as belonging.
bool feed_binding_capture(const SDL_Event& e) {
    const bool keyboard = g_binding_capture_device == GBBindingCaptureDevice::Keyboard;
    const bool controller = g_binding_capture_device == GBBindingCaptureDevice::Controller;
    switch (e.type) {
        case SDL_KEYDOWN:
            // Repeats are skipped so a held key cannot bind twice. Escape or the back key cancel
            // the capture instead of binding.
            if (keyboard && !e.key.repeat) {
                const SDL_Scancode code = e.key.keysym.scancode;
                if (code == SDL_SCANCODE_ESCAPE || code == SDL_SCANCODE_AC_BACK) {
                    clear_binding_capture();
                } else {
                    commit_binding_capture(key(code));
                }
            }
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
            if (controller) {
                if (e.cbutton.button == kGuideButton) {
                    clear_binding_capture();
                } else {
                    commit_binding_capture(button(e.cbutton.button));
                }
            }
            return true;
        case SDL_CONTROLLERAXISMOTION:
            // Motion below the threshold in either direction keeps the capture waiting. For
            // example, +16000 on axis 5 binds AxisPositive 5, while +15000 binds nothing.
            if (controller) {
                if (e.caxis.value >= GB_AXIS_PRESS_THRESHOLD) commit_binding_capture(axis_pos(e.caxis.axis));
                else if (e.caxis.value <= -GB_AXIS_PRESS_THRESHOLD) commit_binding_capture(axis_neg(e.caxis.axis));
            }
            return true;
        // Releases are consumed without changing anything; only presses and strong axis motion can
        // end a capture.
        case SDL_KEYUP:
        case SDL_CONTROLLERBUTTONUP: return true;
        default: return false;
    }
}
