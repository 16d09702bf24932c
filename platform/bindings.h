// Input actions, their keyboard and controller bindings with their pressed states, and the binding capture.
// Main thread only.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

enum class GBInputAction : uint8_t {
    Right = 0,
    Left = 1,
    Up = 2,
    Down = 3,
    A = 4,
    B = 5,
    Select = 6,
    Start = 7,
    FastForward = 8,
    ToggleMaxSpeed = 9,
    SaveState = 10,
    LoadState = 11,
    PreviousStateSlot = 12,
    NextStateSlot = 13,
    ToggleOverlay = 14,
    ToggleMute = 15,
    ToggleMenu = 16,
    TogglePortUi = 17,
};
inline constexpr int GB_INPUT_ACTION_COUNT = 18;
inline constexpr int GB_BINDING_SLOTS = 2;
// Actions below this one are the eight Game Boy inputs; the rest are runtime shortcuts.
inline constexpr int GB_FIRST_SHORTCUT_ACTION = 8;
inline constexpr int GB_CONTROLLER_AXES = 6;
// Axis bindings press at this distance from the centre, in either direction.
inline constexpr int GB_AXIS_PRESS_THRESHOLD = 16000;

enum class GBInputBindingKind : uint32_t { None = 0, Key = 1, Button = 2, AxisPositive = 3, AxisNegative = 4 };

struct GBInputBinding {
    GBInputBindingKind kind;
    int16_t code;  // SDL scancode, game-controller button or axis
};

enum class GBBindingCaptureDevice : uint8_t { None = 0, Keyboard = 1, Controller = 2 };
enum class GBControllerLabelProfile : uint8_t { Generic = 0, Xbox = 1, PlayStation = 2, Nintendo = 3 };

using GBBindingTable = GBInputBinding[GB_INPUT_ACTION_COUNT][GB_BINDING_SLOTS];

// Display names, in action order.
inline constexpr const char* g_input_action_names[GB_INPUT_ACTION_COUNT] = {
    "Right",         "Left",           "Up",           "Down",           "Game Boy A",
    "Game Boy B",    "Select",         "Start",        "Fast Forward (Hold)", "Toggle Max Speed",
    "Save State",    "Load State",     "Previous State Slot", "Next State Slot", "Toggle Overlay",
    "Toggle Mute",   "Toggle Menu",    "Toggle Game Panel",
};

constexpr int input_action_index(GBInputAction action) { return static_cast<int>(action); }

// The default bindings; also clears every pressed state, the shortcut held states, the axis values and fast forward.
void set_default_input_bindings(void);
// "right", "fast_forward", ...; "unknown" past the last action.
const char* input_action_config_name(GBInputAction action);
// Exact, case-sensitive match against the configuration names.
bool parse_input_action_name(const char* text, GBInputAction* out);
// Human-readable label; controller labels follow the active controller's family, or the family given.
std::string binding_display_label(GBInputBinding binding);
std::string binding_display_label(GBInputBinding binding, GBControllerLabelProfile profile);
// True when any of the action's six slots is pressed.
bool input_action_pressed(GBInputAction action);

// The controller's table for the controller, the keyboard's otherwise.
const GBBindingTable& binding_table(GBBindingCaptureDevice device);
// Stores a binding as the preferences file holds it: pressed states and the file itself are left alone.
void restore_binding_slot(GBBindingCaptureDevice device, GBInputAction action, int slot, GBInputBinding binding);

// Pressed states from device input: every slot bound to the key, button or axis follows it.
void set_key_binding_state(SDL_Scancode scancode, bool down);
void set_controller_button_binding_state(int button, bool down);
void set_controller_axis_value(int axis, int16_t value);
void update_controller_axis_binding_state(void);
void clear_controller_pressed_state(void);

// Stores a binding into one slot, releases that slot, recomputes the joypad bytes and saves the preferences.
void assign_binding_slot(GBBindingCaptureDevice device, GBInputAction action, int slot, GBInputBinding binding);

// The binding capture of the editor: the slot that the next input of its device binds.
struct GBBindingCapture {
    bool active;
    GBBindingCaptureDevice device;
    GBInputAction action;
    int slot;
};
GBBindingCapture binding_capture(void);
void start_binding_capture(GBBindingCaptureDevice device, GBInputAction action, int slot);
// Assigns the binding to the captured slot (when a capture is active) and ends the capture.
void commit_binding_capture(GBInputBinding binding);
void clear_binding_capture(void);
// Feeds an event to an active capture. Returns true when the event belonged to the capture's event kinds
// (key, controller button or axis), whether it was used or dropped.
bool feed_binding_capture(const SDL_Event& event);
