// The event pump.
#include <SDL.h>

#include <imgui_impl_sdl.h>

#include "core/context.h"
#include "core/switches.h"
#include "platform/frontend.h"
#include "platform/platform_sdl.h"

namespace {

struct KeyBinding {
    SDL_Scancode scancode;
    bool dpad;
    uint8_t bit;
};

// The default keyboard bindings of the eight Game Boy inputs.
constexpr KeyBinding kKeys[] = {
    {SDL_SCANCODE_RIGHT, true, 0},      {SDL_SCANCODE_D, true, 0},      {SDL_SCANCODE_LEFT, true, 1},
    {SDL_SCANCODE_A, true, 1},          {SDL_SCANCODE_UP, true, 2},     {SDL_SCANCODE_W, true, 2},
    {SDL_SCANCODE_DOWN, true, 3},       {SDL_SCANCODE_S, true, 3},      {SDL_SCANCODE_Z, false, 0},
    {SDL_SCANCODE_J, false, 0},         {SDL_SCANCODE_X, false, 1},     {SDL_SCANCODE_K, false, 1},
    {SDL_SCANCODE_BACKSPACE, false, 2}, {SDL_SCANCODE_RSHIFT, false, 2}, {SDL_SCANCODE_RETURN, false, 3},
};

void apply_key(SDL_Scancode scancode, bool down) {
    for (const KeyBinding& k : kKeys) {
        if (k.scancode != scancode) continue;
        uint8_t& byte = k.dpad ? g_manual_joypad_dpad : g_manual_joypad_buttons;
        const uint8_t mask = static_cast<uint8_t>(1u << k.bit);
        byte = down ? static_cast<uint8_t>(byte & ~mask) : static_cast<uint8_t>(byte | mask);
    }
    update_effective_joypad_state();
}

// Inputs that went from released to pressed in a group that P1 selects raise the joypad interrupt.
void raise_joypad_interrupt(GBContext* ctx, uint8_t old_dpad, uint8_t old_buttons) {
    if (!ctx) return;
    const uint8_t p1 = ctx->io[0x00];
    const bool dpad = !(p1 & 0x10) && (old_dpad & ~g_joypad_dpad & 0x0F);
    const bool buttons = !(p1 & 0x20) && (old_buttons & ~g_joypad_buttons & 0x0F);
    if (dpad || buttons) {
        ctx->io[0x0F] |= 0x10;
        ctx->halted = 0;
    }
}

// Placeholder until the event pump and runtime actions land: quit, window close and resize, and the default keys.
bool handle_event(const SDL_Event& e, GBContext* ctx) {
    switch (e.type) {
        case SDL_QUIT: return false;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                return g_window && SDL_GetWindowID(g_window) != e.window.windowID;
            }
            if ((e.window.event == SDL_WINDOWEVENT_RESIZED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) &&
                !g_fullscreen) {
                g_windowed_width = e.window.data1;
                g_windowed_height = e.window.data2;
                update_game_viewport();
            }
            return true;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const uint8_t old_dpad = g_joypad_dpad, old_buttons = g_joypad_buttons;
            apply_key(e.key.keysym.scancode, e.type == SDL_KEYDOWN);
            if (e.type == SDL_KEYDOWN && !e.key.repeat) raise_joypad_interrupt(ctx, old_dpad, old_buttons);
            return true;
        }
        default: return true;
    }
}

}  // namespace

extern "C" bool gb_platform_poll_events(GBContext* ctx) {
    if (!g_benchmark_mode) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (frontend_gui_active()) ImGui_ImplSDL2_ProcessEvent(&e);
            if (!handle_event(e, ctx)) return false;
        }
    }
    update_effective_joypad_state();
    return true;
}
