// A front end with default bindings, no script, no capture and a fresh context, plus SDL event builders.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "core/context.h"
#include "platform/bindings.h"

class InputTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Pressed input, active high, for readable expectations: d-pad in the low nibble, buttons in the high one.
    static int joypad_pressed();
    static std::string slot_value(GBBindingCaptureDevice device, GBInputAction action, int slot);

    GBContext* ctx = nullptr;
};

SDL_Event key_event(SDL_Scancode scancode, bool down, bool repeat = false, Uint16 mod = KMOD_NONE);
SDL_Event button_event(int button, bool down);
SDL_Event axis_event(int axis, int value);

// Active-high masks of joypad_pressed().
inline constexpr int kRight = 0x01, kLeft = 0x02, kUp = 0x04, kDown = 0x08;
inline constexpr int kA = 0x10, kB = 0x20, kSelect = 0x40, kStart = 0x80;
