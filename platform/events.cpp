// The event pump: device input to bindings, shortcut actions, the joypad interrupt and window life.
#include "platform/events.h"

#include <SDL.h>

#include <imgui_impl_sdl.h>

#include "core/context.h"
#include "core/port_hooks.h"
#include "core/switches.h"
#include "platform/audio_output.h"
#include "platform/bindings.h"
#include "platform/controllers.h"
#include "platform/frontend.h"
#include "platform/input.h"
#include "platform/persistence.h"
#include "platform/platform_sdl.h"
#include "platform/preferences.h"
#include "platform/presentation.h"

namespace {

// Port-module input event ids.
constexpr uint32_t kPortEventToggleUi = 0;
constexpr uint32_t kPortEventF3 = 10;
// The IF bit raised on a new joypad press.
constexpr uint8_t kJoypadInterrupt = 0x10;

// Held state of each action as of the previous update. Only shortcut indices are used, and
// comparing against it makes each shortcut run once per press.
bool g_runtime_action_pressed[GB_INPUT_ACTION_COUNT];

// Without a context, P1 reads as 0xFF, where neither select bit is low.
uint8_t read_p1(const GBContext* ctx) { return ctx ? ctx->io[GB_IO_P1] : 0xFF; }

// Bits that went from released to pressed (active low) in a group that P1 selects raise the joypad interrupt
// and wake a halted CPU.
void raise_joypad_interrupt_on_new_press(GBContext* ctx, uint8_t p1, uint8_t old_dpad, uint8_t new_dpad,
                                         uint8_t old_buttons, uint8_t new_buttons) {
    if (!ctx) return;
    // A low bit 4 of P1 selects the d-pad group and a low bit 5 the buttons. old & ~new keeps the
    // bits that went from 1 (released) to 0: for example, old d-pad 0x0F and new 0x0E with bit 4
    // clear give 0x01, which raises the interrupt.
    const bool dpad = !(p1 & 0x10) && (old_dpad & ~new_dpad & 0x0F);
    const bool buttons = !(p1 & 0x20) && (old_buttons & ~new_buttons & 0x0F);
    if (dpad || buttons) {
        ctx->io[GB_IO_IF] |= kJoypadInterrupt;
        ctx->halted = 0;
    }
}

// Sends a press only; no matching release event is ever sent.
void send_port_input(GBContext* ctx, uint32_t id) {
    if (!ctx) return;
    GBPortInputEvent event = {};
    event.id = id;
    event.pressed = 1;
    vexa_port_input(ctx, &event);
}

// An attached port module may claim live input for itself; none exists here, so the snapshot says no.
bool port_module_takes_input(GBContext* ctx) {
    if (!ctx) return false;
    GBPortSnapshot snapshot;
    vexa_port_snapshot(&snapshot, ctx);
    return snapshot.capturing_input != 0;
}

// The double modulo keeps the result in range for negative steps. From slot 0 with step -1, (0 -
// 1) % N is -1, and adding N gives N - 1, so the slot wraps to the last one. The new slot is saved
// at once.
void change_savestate_slot(int step) {
    select_savestate_slot(((savestate_slot() + step) % GB_SAVESTATE_SLOTS + GB_SAVESTATE_SLOTS) % GB_SAVESTATE_SLOTS);
    save_runtime_preferences();
}

// Called on each press edge from update_runtime_action_state. Save and load act on
// frontend_registered_context(); only the port event uses ctx.
void run_shortcut(GBInputAction action, GBContext* ctx) {
    switch (action) {
        case GBInputAction::FastForward: break;  // held, not pressed, is what counts
        case GBInputAction::ToggleMaxSpeed: frontend_set_max_speed_mode(!frontend_max_speed_mode()); break;
        case GBInputAction::SaveState: save_savestate_slot(frontend_registered_context(), savestate_slot()); break;
        case GBInputAction::LoadState: load_savestate_slot(frontend_registered_context(), savestate_slot()); break;
        case GBInputAction::PreviousStateSlot: change_savestate_slot(-1); break;
        case GBInputAction::NextStateSlot: change_savestate_slot(1); break;
        case GBInputAction::ToggleOverlay: frontend_set_show_overlay(!frontend_show_overlay()); break;
        case GBInputAction::ToggleMute:
            set_audio_muted(!audio_muted());
            save_runtime_preferences();
            break;
        case GBInputAction::ToggleMenu: frontend_set_show_menu(!frontend_show_menu()); break;
        case GBInputAction::TogglePortUi: send_port_input(ctx, kPortEventToggleUi); break;
        default: break;
    }
}

// After a pressed state changed: joypad bytes, shortcuts, the port-module capture and the interrupt.
void after_binding_input(GBContext* ctx, uint8_t p1, uint8_t old_dpad, uint8_t old_buttons, bool may_interrupt) {
    // The joypad bytes must be recomputed before the interrupt check reads g_joypad_dpad and
    // g_joypad_buttons, and the shortcuts see the same pressed states.
    update_effective_joypad_state();
    update_runtime_action_state(ctx);
    const bool taken = port_module_takes_input(ctx);
    // Input claimed by the port module still updates the bytes but never raises the interrupt.
    if (may_interrupt && !taken) {
        raise_joypad_interrupt_on_new_press(ctx, p1, old_dpad, g_joypad_dpad, old_buttons, g_joypad_buttons);
    }
}

// Alt+Return, Escape, the back key, F2 and F3 are handled here and never reach the binding tables,
// while plain Return falls through to them. Key repeats update the pressed state but cannot raise
// the interrupt.
bool handle_key(const SDL_KeyboardEvent& key, GBContext* ctx, uint8_t p1) {
    const bool down = key.type == SDL_KEYDOWN;
    const bool press = down && !key.repeat;
    switch (key.keysym.scancode) {
        case SDL_SCANCODE_RETURN:
            if (press && (key.keysym.mod & KMOD_ALT)) {
                set_fullscreen_enabled(!frontend_fullscreen());
                return true;
            }
            break;
        case SDL_SCANCODE_ESCAPE:
        case SDL_SCANCODE_AC_BACK:
            if (press) frontend_set_show_menu(!frontend_show_menu());
            return true;
        case SDL_SCANCODE_F2:
            if (press) send_port_input(ctx, kPortEventToggleUi);
            return true;
        case SDL_SCANCODE_F3:
            if (press) send_port_input(ctx, kPortEventF3);
            return true;
        default: break;
    }
    // Snapshot taken before the binding update, so after_binding_input can tell which joypad bits
    // were newly pressed.
    const uint8_t old_dpad = g_joypad_dpad, old_buttons = g_joypad_buttons;
    set_key_binding_state(key.keysym.scancode, down);
    after_binding_input(ctx, p1, old_dpad, old_buttons, press);
    return true;
}

// Guide toggles the menu on press and never reaches the bindings, matching its role as the cancel
// button in a capture.
void handle_controller_button(const SDL_ControllerButtonEvent& button, GBContext* ctx, uint8_t p1) {
    const bool down = button.type == SDL_CONTROLLERBUTTONDOWN;
    if (button.button == SDL_CONTROLLER_BUTTON_GUIDE) {
        if (down) frontend_set_show_menu(!frontend_show_menu());
        return;
    }
    const uint8_t old_dpad = g_joypad_dpad, old_buttons = g_joypad_buttons;
    set_controller_button_binding_state(button.button, down);
    after_binding_input(ctx, p1, old_dpad, old_buttons, down);
}

// Every axis motion may raise the interrupt, but it fires only if a joypad bit actually went from
// released to pressed.
void handle_controller_axis(const SDL_ControllerAxisEvent& axis, GBContext* ctx, uint8_t p1) {
    const uint8_t old_dpad = g_joypad_dpad, old_buttons = g_joypad_buttons;
    set_controller_axis_value(axis.axis, axis.value);
    after_binding_input(ctx, p1, old_dpad, old_buttons, true);
}

// SDL passes a device index for an added device and an instance id for a removed or remapped one,
// which is why an add opens by index and the others compare against active_controller_instance_id.
void handle_controller_device(const SDL_ControllerDeviceEvent& device) {
    switch (device.type) {
        case SDL_CONTROLLERDEVICEADDED:
            if (!active_controller()) open_controller_index(device.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (active_controller() && device.which == active_controller_instance_id()) {
                clear_controller_state();
                // After the active controller is lost, another attached one takes over if any
                // opens.
                open_first_available_controller();
            }
            break;
        case SDL_CONTROLLERDEVICEREMAPPED:
            if (active_controller() && device.which == active_controller_instance_id()) refresh_controller_profile();
            break;
        default: break;
    }
}

// Capture devices are ignored. The output list is refreshed on every playback add or remove, and
// the stream is reopened only when the removed device is the one in use.
void handle_audio_device(const SDL_AudioDeviceEvent& device) {
    if (device.iscapture) return;
    refresh_audio_output_devices();
    const SDL_AudioDeviceID open_device = audio_output_device();
    if (device.type == SDL_AUDIODEVICEREMOVED && open_device != 0 && device.which == open_device) {
        reopen_audio_output_device(true);
    }
}

void handle_window(const SDL_WindowEvent& window) {
    if (window.event == SDL_WINDOWEVENT_RESIZED || window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        // Sizes are not stored in fullscreen, so leaving fullscreen can restore the last windowed
        // size.
        if (!frontend_fullscreen()) frontend_set_windowed_size(window.data1, window.data2);
        update_game_viewport();
    }
}

bool is_capture_input(Uint32 type) {
    return type == SDL_KEYDOWN || type == SDL_KEYUP || type == SDL_CONTROLLERBUTTONDOWN ||
           type == SDL_CONTROLLERBUTTONUP || type == SDL_CONTROLLERAXISMOTION;
}

// When the GUI is active it sees every event first, and the runtime still handles the event
// afterwards.
bool pump_one(SDL_Event& e, GBContext* ctx) {
    if (frontend_gui_active()) ImGui_ImplSDL2_ProcessEvent(&e);
    return handle_runtime_event(e, ctx);
}

}  // namespace

void clear_runtime_action_state(void) {
    for (bool& held : g_runtime_action_pressed) held = false;
}

// Runs a shortcut on the rising edge of each action from FastForward onward, while fast forward
// itself follows the held state. If the effective speed changed as a result, such as when fast
// forward is held or released, the audio output buffer is reset.
void update_runtime_action_state(GBContext* ctx) {
    const int speed_before = frontend_effective_speed_percent();
    for (int a = GB_FIRST_SHORTCUT_ACTION; a < GB_INPUT_ACTION_COUNT; ++a) {
        const GBInputAction action = static_cast<GBInputAction>(a);
        const bool held = input_action_pressed(action);
        const bool newly = held && !g_runtime_action_pressed[a];
        g_runtime_action_pressed[a] = held;
        if (newly) run_shortcut(action, ctx);
    }
    frontend_set_fast_forward_active(g_runtime_action_pressed[input_action_index(GBInputAction::FastForward)]);
    if (frontend_effective_speed_percent() != speed_before) reset_audio_output_buffer(true);
}

// Returns false only to end the run: on quit, or when the close event names the front end's
// window.
bool handle_runtime_event(const SDL_Event& e, GBContext* ctx) {
    // Read before any handler changes state, so the interrupt check uses the group selection the
    // game last wrote.
    const uint8_t p1 = read_p1(ctx);
    if (e.type == SDL_QUIT) return false;
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
        // Only the front end's own window ends the run.
        SDL_Window* window = frontend_window();
        return window && SDL_GetWindowID(window) != e.window.windowID;
    }
    // During a capture, every key and controller input goes to the capture, so the pressed key
    // neither triggers its current binding nor toggles the menu.
    if (binding_capture().active && is_capture_input(e.type)) {
        feed_binding_capture(e);
        return true;
    }
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: handle_key(e.key, ctx, p1); break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: handle_controller_button(e.cbutton, ctx, p1); break;
        case SDL_CONTROLLERAXISMOTION: handle_controller_axis(e.caxis, ctx, p1); break;
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
        case SDL_CONTROLLERDEVICEREMAPPED: handle_controller_device(e.cdevice); break;
        // Lost render targets need both the presentation state and the streaming texture rebuilt.
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            presentation_renderer_lost();
            recreate_streaming_texture();
            break;
        case SDL_AUDIODEVICEADDED:
        case SDL_AUDIODEVICEREMOVED: handle_audio_device(e.adevice); break;
        case SDL_APP_WILLENTERBACKGROUND: set_app_suspended(true); break;
        case SDL_APP_DIDENTERFOREGROUND: set_app_suspended(false); break;
        case SDL_WINDOWEVENT: handle_window(e.window); break;
        default: break;
    }
    return true;
}

// Does nothing without a window or when already in the requested mode. The windowed size is saved
// before going fullscreen, and the flag changes only when SDL reports success.
void set_fullscreen_enabled(bool on) {
    SDL_Window* window = frontend_window();
    if (!window || on == frontend_fullscreen()) return;
    if (on) {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        frontend_set_windowed_size(w, h);
        if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) frontend_set_fullscreen(true);
    } else if (SDL_SetWindowFullscreen(window, 0) == 0) {
        frontend_set_fullscreen(false);
        SDL_SetWindowSize(window, frontend_windowed_width(), frontend_windowed_height());
        SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    // Runs even when SDL failed, so the viewport is recomputed from whatever the window now is.
    update_game_viewport();
}

// Returns false when an event ends the run. Headless runs skip SDL but still run the script, the
// joypad update and the recording on each call.
extern "C" bool gb_platform_poll_events(GBContext* ctx) {
    if (!gb_platform_is_headless()) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (!pump_one(e, ctx)) return false;
        }
        // In the background the run stands still here until the application returns.
        while (frontend_app_suspended()) {
            // SDL_WaitEvent returns 0 on error; the loop then stops blocking instead of spinning.
            if (!SDL_WaitEvent(&e)) break;
            if (!pump_one(e, ctx)) return false;
        }
    }
    // Runs after all events of this poll, so the script and the recorder act on the final device
    // state, with the joypad bytes recomputed between them.
    evaluate_input_script(ctx);
    update_effective_joypad_state();
    input_record_step(ctx);
    return true;
}
