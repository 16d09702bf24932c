// The event pump: device input to bindings, shortcut actions, the joypad interrupt and window life.
#include <SDL.h>

#include <imgui_impl_sdl.h>

#include <string>

#include "core/context.h"
#include "core/port_hooks.h"
#include "core/switches.h"
#include "platform/bindings.h"
#include "platform/frontend.h"
#include "platform/platform_sdl.h"

namespace {

// Port-module input event ids.
constexpr uint32_t kPortEventToggleUi = 0;
constexpr uint32_t kPortEventF3 = 10;
constexpr uint8_t kJoypadInterrupt = 0x10;
constexpr int kSavestateSlots = 10;

bool g_runtime_action_pressed[GB_INPUT_ACTION_COUNT];

uint8_t read_p1(const GBContext* ctx) { return ctx ? ctx->io[GB_IO_P1] : 0xFF; }

// Bits that went from released to pressed (active low) in a group that P1 selects raise the joypad interrupt
// and wake a halted CPU.
void raise_joypad_interrupt_on_new_press(GBContext* ctx, uint8_t p1, uint8_t old_dpad, uint8_t new_dpad,
                                         uint8_t old_buttons, uint8_t new_buttons) {
    if (!ctx) return;
    const bool dpad = !(p1 & 0x10) && (old_dpad & ~new_dpad & 0x0F);
    const bool buttons = !(p1 & 0x20) && (old_buttons & ~new_buttons & 0x0F);
    if (dpad || buttons) {
        ctx->io[GB_IO_IF] |= kJoypadInterrupt;
        ctx->halted = 0;
    }
}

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

void change_savestate_slot(int step) {
    g_savestate_slot = ((g_savestate_slot + step) % kSavestateSlots + kSavestateSlots) % kSavestateSlots;
    g_savestate_status = "Selected slot " + std::to_string(g_savestate_slot + 1);
    save_runtime_preferences();
}

void run_shortcut(GBInputAction action, GBContext* ctx) {
    switch (action) {
        case GBInputAction::FastForward: break;  // held, not pressed, is what counts
        case GBInputAction::ToggleMaxSpeed: g_max_speed_mode = !g_max_speed_mode; break;
        case GBInputAction::SaveState: save_savestate_slot(g_registered_ctx, g_savestate_slot); break;
        case GBInputAction::LoadState: load_savestate_slot(g_registered_ctx, g_savestate_slot); break;
        case GBInputAction::PreviousStateSlot: change_savestate_slot(-1); break;
        case GBInputAction::NextStateSlot: change_savestate_slot(1); break;
        case GBInputAction::ToggleOverlay: g_show_overlay = !g_show_overlay; break;
        case GBInputAction::ToggleMute:
            g_audio_muted.store(!g_audio_muted.load());
            save_runtime_preferences();
            break;
        case GBInputAction::ToggleMenu: g_show_menu = !g_show_menu; break;
        case GBInputAction::TogglePortUi: send_port_input(ctx, kPortEventToggleUi); break;
        default: break;
    }
}

// After a pressed state changed: joypad bytes, shortcuts, the port-module capture and the interrupt.
void after_binding_input(GBContext* ctx, uint8_t p1, uint8_t old_dpad, uint8_t old_buttons, bool may_interrupt) {
    update_effective_joypad_state();
    update_runtime_action_state(ctx);
    const bool taken = port_module_takes_input(ctx);
    if (may_interrupt && !taken) {
        raise_joypad_interrupt_on_new_press(ctx, p1, old_dpad, g_joypad_dpad, old_buttons, g_joypad_buttons);
    }
}

bool handle_key(const SDL_KeyboardEvent& key, GBContext* ctx, uint8_t p1) {
    const bool down = key.type == SDL_KEYDOWN;
    const bool press = down && !key.repeat;
    switch (key.keysym.scancode) {
        case SDL_SCANCODE_RETURN:
            if (press && (key.keysym.mod & KMOD_ALT)) {
                set_fullscreen_enabled(!g_fullscreen);
                return true;
            }
            break;
        case SDL_SCANCODE_ESCAPE:
        case SDL_SCANCODE_AC_BACK:
            if (press) g_show_menu = !g_show_menu;
            return true;
        case SDL_SCANCODE_F2:
            if (press) send_port_input(ctx, kPortEventToggleUi);
            return true;
        case SDL_SCANCODE_F3:
            if (press) send_port_input(ctx, kPortEventF3);
            return true;
        default: break;
    }
    const uint8_t old_dpad = g_joypad_dpad, old_buttons = g_joypad_buttons;
    set_key_binding_state(key.keysym.scancode, down);
    after_binding_input(ctx, p1, old_dpad, old_buttons, press);
    return true;
}

void handle_controller_button(const SDL_ControllerButtonEvent& button, GBContext* ctx, uint8_t p1) {
    const bool down = button.type == SDL_CONTROLLERBUTTONDOWN;
    if (button.button == SDL_CONTROLLER_BUTTON_GUIDE) {
        if (down) g_show_menu = !g_show_menu;
        return;
    }
    const uint8_t old_dpad = g_joypad_dpad, old_buttons = g_joypad_buttons;
    set_controller_button_binding_state(button.button, down);
    after_binding_input(ctx, p1, old_dpad, old_buttons, down);
}

void handle_controller_axis(const SDL_ControllerAxisEvent& axis, GBContext* ctx, uint8_t p1) {
    const uint8_t old_dpad = g_joypad_dpad, old_buttons = g_joypad_buttons;
    set_controller_axis_value(axis.axis, axis.value);
    after_binding_input(ctx, p1, old_dpad, old_buttons, true);
}

void handle_controller_device(const SDL_ControllerDeviceEvent& device) {
    switch (device.type) {
        case SDL_CONTROLLERDEVICEADDED:
            if (!g_controller) open_controller_index(device.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (g_controller && device.which == active_controller_instance_id()) {
                clear_controller_state();
                open_first_available_controller();
            }
            break;
        case SDL_CONTROLLERDEVICEREMAPPED:
            if (g_controller && device.which == active_controller_instance_id()) refresh_controller_profile();
            break;
        default: break;
    }
}

void handle_audio_device(const SDL_AudioDeviceEvent& device) {
    if (device.iscapture) return;
    refresh_audio_output_devices();
    if (device.type == SDL_AUDIODEVICEREMOVED && g_audio_device != 0 && device.which == g_audio_device) {
        reopen_audio_output_device(true);
    }
}

void handle_window(const SDL_WindowEvent& window) {
    if (window.event == SDL_WINDOWEVENT_RESIZED || window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        if (!g_fullscreen) {
            g_windowed_width = window.data1;
            g_windowed_height = window.data2;
        }
        update_game_viewport();
    }
}

bool is_capture_input(Uint32 type) {
    return type == SDL_KEYDOWN || type == SDL_KEYUP || type == SDL_CONTROLLERBUTTONDOWN ||
           type == SDL_CONTROLLERBUTTONUP || type == SDL_CONTROLLERAXISMOTION;
}

bool pump_one(SDL_Event& e, GBContext* ctx) {
    if (frontend_gui_active()) ImGui_ImplSDL2_ProcessEvent(&e);
    return handle_runtime_event(e, ctx);
}

}  // namespace

void clear_runtime_action_state(void) {
    for (bool& held : g_runtime_action_pressed) held = false;
}

void update_runtime_action_state(GBContext* ctx) {
    const int speed_before = frontend_effective_speed_percent();
    for (int a = GB_FIRST_SHORTCUT_ACTION; a < GB_INPUT_ACTION_COUNT; ++a) {
        const GBInputAction action = static_cast<GBInputAction>(a);
        const bool held = input_action_pressed(action);
        const bool newly = held && !g_runtime_action_pressed[a];
        g_runtime_action_pressed[a] = held;
        if (newly) run_shortcut(action, ctx);
    }
    g_fast_forward_active = g_runtime_action_pressed[input_action_index(GBInputAction::FastForward)];
    if (frontend_effective_speed_percent() != speed_before) reset_audio_output_buffer(true);
}

bool handle_runtime_event(const SDL_Event& e, GBContext* ctx) {
    const uint8_t p1 = read_p1(ctx);
    if (e.type == SDL_QUIT) return false;
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
        // Only the front end's own window ends the run.
        return g_window && SDL_GetWindowID(g_window) != e.window.windowID;
    }
    if (g_binding_capture_active && is_capture_input(e.type)) {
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
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            g_renderer_reset_pending = true;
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

void set_fullscreen_enabled(bool on) {
    if (!g_window || on == g_fullscreen) return;
    if (on) {
        SDL_GetWindowSize(g_window, &g_windowed_width, &g_windowed_height);
        if (SDL_SetWindowFullscreen(g_window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) g_fullscreen = true;
    } else if (SDL_SetWindowFullscreen(g_window, 0) == 0) {
        g_fullscreen = false;
        SDL_SetWindowSize(g_window, g_windowed_width, g_windowed_height);
        SDL_SetWindowPosition(g_window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    update_game_viewport();
}

void set_app_suspended(bool suspended) {
    if (suspended == g_app_suspended) return;
    g_app_suspended = suspended;
    refresh_audio_device_pause_state();
    if (!suspended) {
        if (g_window) update_game_viewport();
        g_renderer_reset_pending = true;
    }
}

extern "C" bool gb_platform_poll_events(GBContext* ctx) {
    if (!g_benchmark_mode) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (!pump_one(e, ctx)) return false;
        }
        // In the background the run stands still here until the application returns.
        while (g_app_suspended) {
            if (!SDL_WaitEvent(&e)) break;
            if (!pump_one(e, ctx)) return false;
        }
    }
    evaluate_input_script(ctx);
    update_effective_joypad_state();
    input_record_step(ctx);
    return true;
}
