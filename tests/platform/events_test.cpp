// The event pump: pressed states from keys, controller buttons and axes, the joypad interrupt on new presses,
// the keys the front end keeps for itself, and the shortcut actions.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "core/switches.h"
#include "input_fixture.h"
#include "platform/audio_output.h"
#include "platform/bindings.h"
#include "platform/events.h"
#include "platform/frontend.h"
#include "platform/persistence.h"
#include "platform/platform_sdl.h"

namespace {

struct PressCase {
    const char* name;
    std::vector<SDL_Event> events;
    int pressed;  // active-high joypad bits afterwards
};

void PrintTo(const PressCase& c, std::ostream* os) { *os << c.name; }

// Runs each event list on InputTest's fresh bindings state.
class PressedState : public InputTest, public ::testing::WithParamInterface<PressCase> {};

TEST_P(PressedState, FollowsTheDefaultBindings) {
    // handle_runtime_event returns true to keep running, and every input event here must do so.
    for (const SDL_Event& e : GetParam().events) ASSERT_TRUE(handle_runtime_event(e, ctx));
    EXPECT_EQ(joypad_pressed(), GetParam().pressed);
}

// Either slot of an action presses it, and the action stays pressed while any of its sources holds
// (J is A's second slot). Repeats change nothing, and Return with Left Alt does not press Start.
// Guide and the trigger on axis 5 press no joypad bit. The stick threshold of 16000 includes both
// ends: 16000 and -16000 press, ±15999 do not.
INSTANTIATE_TEST_SUITE_P(
    Events, PressedState,
    ::testing::Values(
        PressCase{"RightArrow", {key_event(SDL_SCANCODE_RIGHT, true)}, kRight},
        PressCase{"SecondSlotKeyD", {key_event(SDL_SCANCODE_D, true)}, kRight},
        PressCase{"ReleasedKey", {key_event(SDL_SCANCODE_RIGHT, true), key_event(SDL_SCANCODE_RIGHT, false)}, 0},
        PressCase{"RepeatKeepsItPressed", {key_event(SDL_SCANCODE_Z, true), key_event(SDL_SCANCODE_Z, true, true)}, kA},
        PressCase{"OneSlotReleasedOtherHeld",
                  {key_event(SDL_SCANCODE_Z, true), key_event(SDL_SCANCODE_J, true), key_event(SDL_SCANCODE_Z, false)},
                  kA},
        PressCase{"AllKeyboardInputs",
                  {key_event(SDL_SCANCODE_W, true), key_event(SDL_SCANCODE_S, true), key_event(SDL_SCANCODE_A, true),
                   key_event(SDL_SCANCODE_LEFT, true), key_event(SDL_SCANCODE_K, true),
                   key_event(SDL_SCANCODE_RSHIFT, true), key_event(SDL_SCANCODE_RETURN, true)},
                  kUp | kDown | kLeft | kB | kSelect | kStart},
        PressCase{"AltReturnIsNotStart", {key_event(SDL_SCANCODE_RETURN, true, false, KMOD_LALT)}, 0},
        PressCase{"UnboundKey", {key_event(SDL_SCANCODE_Q, true)}, 0},
        PressCase{"ControllerDpadAndFace", {button_event(14, true), button_event(1, true), button_event(0, true)},
                  kRight | kA | kB},
        PressCase{"ControllerShoulders", {button_event(10, true), button_event(9, true), button_event(9, false)}, kA},
        PressCase{"ControllerBackAndStart", {button_event(4, true), button_event(6, true)}, kSelect | kStart},
        PressCase{"GuideIsNeverABinding", {button_event(5, true)}, 0},
        PressCase{"StickBelowThreshold", {axis_event(0, 15999)}, 0},
        PressCase{"StickAtThreshold", {axis_event(0, 16000)}, kRight},
        PressCase{"StickNegative", {axis_event(0, -16000)}, kLeft},
        PressCase{"StickJustShort", {axis_event(0, -15999)}, 0},
        PressCase{"StickUpAndDown", {axis_event(1, -20000)}, kUp},
        PressCase{"StickBackToCentre", {axis_event(1, 32767), axis_event(1, 0)}, 0},
        PressCase{"TriggerIsAShortcut", {axis_event(5, 32767)}, 0},
        PressCase{"KeyboardAndControllerTogether", {key_event(SDL_SCANCODE_UP, true), button_event(1, true)},
                  kUp | kA}));

struct InterruptCase {
    const char* name;
    // Written to io[0x00] before any event; per the case names, 0x20 selects the directions, 0x10
    // the buttons, 0x00 both and 0x30 neither.
    uint8_t p1;
    std::vector<SDL_Event> before;  // handled before the interrupt flag is cleared
    SDL_Event event;
    bool raised;
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class JoypadInterrupt : public InputTest, public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(JoypadInterrupt, RaisedOnlyForNewPressesOfASelectedGroup) {
    const InterruptCase& c = GetParam();
    // Set before the earlier events too, so they run under the same group selection.
    ctx->io[0x00] = c.p1;
    for (const SDL_Event& e : c.before) handle_runtime_event(e, ctx);
    // Starting from 0xE0, a raised joypad request sets bit 0x10 and the flag reads 0xF0.
    ctx->io[0x0F] = 0xE0;
    // Halted is set so the test can also check that a raised request wakes the CPU.
    ctx->halted = 1;
    handle_runtime_event(c.event, ctx);
    EXPECT_EQ(ctx->io[0x0F], c.raised ? 0xF0 : 0xE0);
    EXPECT_EQ(ctx->halted, c.raised ? 0 : 1);
}

// Raised only when an action goes from released to pressed and its group is selected. Repeats,
// releases, a second key for an action already held, an axis already past the threshold, a
// direction while only buttons are selected, and a shortcut key leave the flag alone.
INSTANTIATE_TEST_SUITE_P(
    Events, JoypadInterrupt,
    ::testing::Values(
        InterruptCase{"DirectionWithDirectionsSelected", 0x20, {}, key_event(SDL_SCANCODE_RIGHT, true), true},
        InterruptCase{"DirectionWithButtonsSelected", 0x10, {}, key_event(SDL_SCANCODE_RIGHT, true), false},
        InterruptCase{"ButtonWithButtonsSelected", 0x10, {}, key_event(SDL_SCANCODE_Z, true), true},
        InterruptCase{"ButtonWithNothingSelected", 0x30, {}, key_event(SDL_SCANCODE_Z, true), false},
        InterruptCase{"BothSelected", 0x00, {}, button_event(6, true), true},
        InterruptCase{"KeyRepeat", 0x20, {key_event(SDL_SCANCODE_RIGHT, true)}, key_event(SDL_SCANCODE_RIGHT, true, true),
                      false},
        InterruptCase{"Release", 0x20, {key_event(SDL_SCANCODE_RIGHT, true)}, key_event(SDL_SCANCODE_RIGHT, false),
                      false},
        InterruptCase{"SecondKeyOfAHeldInput", 0x20, {key_event(SDL_SCANCODE_RIGHT, true)},
                      key_event(SDL_SCANCODE_D, true), false},
        InterruptCase{"ControllerButtonRelease", 0x10, {button_event(1, true)}, button_event(1, false), false},
        InterruptCase{"StickCrossesTheThreshold", 0x20, {axis_event(0, 0)}, axis_event(0, 20000), true},
        InterruptCase{"StickAlreadyPast", 0x20, {axis_event(0, 20000)}, axis_event(0, 25000), false},
        InterruptCase{"StickOfTheOtherGroup", 0x10, {}, axis_event(0, 20000), false},
        InterruptCase{"ShortcutKey", 0x00, {}, key_event(SDL_SCANCODE_F1, true), false}));

TEST_F(InputTest, CapturedInputNeverRaisesTheInterrupt) {
    ctx->io[0x00] = 0x00;
    start_binding_capture(GBBindingCaptureDevice::Keyboard, GBInputAction::A, 0);
    handle_runtime_event(key_event(SDL_SCANCODE_Z, true), ctx);
    // The captured Z neither sets the joypad request bit nor presses A.
    EXPECT_EQ(ctx->io[0x0F] & 0x10, 0);
    EXPECT_EQ(joypad_pressed(), 0);
}

TEST_F(InputTest, KeysTheFrontEndKeepsNeverReachTheBindings) {
    // Start, A and B get second slots on the scancodes of Escape, F2 and F3. The presses below
    // stay at zero, which shows the front end takes these keys before the bindings see them.
    assign_binding_slot(GBBindingCaptureDevice::Keyboard, GBInputAction::Start, 1, {GBInputBindingKind::Key, 41});
    assign_binding_slot(GBBindingCaptureDevice::Keyboard, GBInputAction::A, 1, {GBInputBindingKind::Key, 59});
    assign_binding_slot(GBBindingCaptureDevice::Keyboard, GBInputAction::B, 1, {GBInputBindingKind::Key, 60});

    handle_runtime_event(key_event(SDL_SCANCODE_ESCAPE, true), ctx);
    EXPECT_TRUE(frontend_show_menu());
    // A repeated Escape does not toggle the menu a second time.
    handle_runtime_event(key_event(SDL_SCANCODE_ESCAPE, true, true), ctx);
    EXPECT_TRUE(frontend_show_menu()) << "a repeat does not toggle again";
    // AC Back toggles the menu as well, here closing it.
    handle_runtime_event(key_event(SDL_SCANCODE_AC_BACK, true), ctx);
    EXPECT_FALSE(frontend_show_menu());
    handle_runtime_event(key_event(SDL_SCANCODE_F2, true), ctx);
    handle_runtime_event(key_event(SDL_SCANCODE_F3, true), ctx);
    EXPECT_EQ(joypad_pressed(), 0);
    // Guide toggles the menu on press only, so its release leaves the menu open.
    handle_runtime_event(button_event(SDL_CONTROLLER_BUTTON_GUIDE, true), ctx);
    EXPECT_TRUE(frontend_show_menu());
    handle_runtime_event(button_event(SDL_CONTROLLER_BUTTON_GUIDE, false), ctx);
    EXPECT_TRUE(frontend_show_menu());
}

TEST_F(InputTest, OneKeyBoundTwicePressesBoth) {
    // Z is already A's slot 0. Binding it to B's slot 1 as well makes one key press both.
    assign_binding_slot(GBBindingCaptureDevice::Keyboard, GBInputAction::B, 1, {GBInputBindingKind::Key, 29});
    handle_runtime_event(key_event(SDL_SCANCODE_Z, true), ctx);
    EXPECT_EQ(joypad_pressed(), kA | kB);
}

TEST_F(InputTest, ShortcutsRunOncePerPress) {
    const SDL_Event grave = key_event(SDL_SCANCODE_GRAVE, true);
    // Grave is the default Toggle Max Speed key ("key:53"). The repeat that follows does not
    // toggle it back, and max speed reports 500 percent.
    handle_runtime_event(grave, ctx);
    handle_runtime_event(key_event(SDL_SCANCODE_GRAVE, true, true), ctx);
    EXPECT_TRUE(frontend_max_speed_mode());
    EXPECT_EQ(frontend_effective_speed_percent(), 500);
    handle_runtime_event(key_event(SDL_SCANCODE_GRAVE, false), ctx);
    // After a release the next press counts as new and turns max speed off.
    handle_runtime_event(grave, ctx);
    EXPECT_FALSE(frontend_max_speed_mode());

    // Default shortcuts: F1 toggles the overlay, M toggles mute and F10 toggles the menu.
    handle_runtime_event(key_event(SDL_SCANCODE_F1, true), ctx);
    EXPECT_TRUE(frontend_show_overlay());
    handle_runtime_event(key_event(SDL_SCANCODE_M, true), ctx);
    EXPECT_TRUE(audio_muted());
    handle_runtime_event(key_event(SDL_SCANCODE_F10, true), ctx);
    EXPECT_TRUE(frontend_show_menu());
    // The controller's second source of the same action does not press it again while the key holds it.
    handle_runtime_event(button_event(7, true), ctx);
    EXPECT_TRUE(frontend_show_menu());
}

TEST_F(InputTest, FastForwardLastsWhileHeld) {
    // Axis 5 is the default Fast Forward binding; it runs at 250 percent while held and drops back
    // to 100 when the trigger returns to 0.
    handle_runtime_event(axis_event(5, 30000), ctx);
    EXPECT_TRUE(frontend_fast_forward_active());
    EXPECT_EQ(frontend_effective_speed_percent(), 250);
    handle_runtime_event(axis_event(5, 0), ctx);
    EXPECT_FALSE(frontend_fast_forward_active());
    EXPECT_EQ(frontend_effective_speed_percent(), 100);
}

TEST_F(InputTest, SlotShortcutsWrapAndReportTheSlot) {
    const SDL_Event previous = key_event(SDL_SCANCODE_F6, true), next = key_event(SDL_SCANCODE_F7, true);
    // Previous from slot 0 wraps to 9, and the status shows slot numbers counted from 1. Next from
    // 9 wraps back to 0.
    handle_runtime_event(previous, ctx);
    EXPECT_EQ(savestate_slot(), 9);
    EXPECT_EQ(savestate_status(), "Selected slot 10");
    handle_runtime_event(key_event(SDL_SCANCODE_F6, false), ctx);
    handle_runtime_event(next, ctx);
    EXPECT_EQ(savestate_slot(), 0);
    EXPECT_EQ(savestate_status(), "Selected slot 1");
}

TEST_F(InputTest, RestoringDefaultsForgetsHeldShortcuts) {
    handle_runtime_event(key_event(SDL_SCANCODE_F1, true), ctx);
    // Restoring the defaults also forgets the held F1, so the next F1 event is a new press and
    // toggles the overlay a second time, back off.
    set_default_input_bindings();
    handle_runtime_event(key_event(SDL_SCANCODE_F1, true), ctx);
    EXPECT_FALSE(frontend_show_overlay()) << "pressed again after the reset: toggled twice";
}

TEST(EventsHeadless, QuitAndWindowCloseWithoutAWindowLeave) {
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    // With a null context and no window, quit returns false, and so does a close event for an
    // arbitrary window ID.
    EXPECT_FALSE(handle_runtime_event(quit, nullptr));
    SDL_Event close = {};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = 77;
    EXPECT_FALSE(handle_runtime_event(close, nullptr));
}

class EventsWindowed : public ::testing::Test {
protected:
    void SetUp() override {
        // Dummy video and audio drivers let the platform open its window and audio without a
        // display or sound device.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("CORVALUX_BENCHMARK");
        // Benchmark mode is switched off through both the environment variable and the setter
        // before init runs.
        gb_platform_set_benchmark_mode(false);
        ASSERT_TRUE(gb_platform_init(2));
    }
    void TearDown() override { gb_platform_shutdown(); }
};

TEST_F(EventsWindowed, OnlyTheFrontEndsWindowEndsTheRunWhenClosed) {
    SDL_Event close = {};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    // A close for any other window ID keeps the run going, and only the front end's own window
    // ends it.
    close.window.windowID = SDL_GetWindowID(frontend_window()) + 1;
    EXPECT_TRUE(handle_runtime_event(close, nullptr));
    close.window.windowID = SDL_GetWindowID(frontend_window());
    EXPECT_FALSE(handle_runtime_event(close, nullptr));
}

TEST_F(EventsWindowed, PumpDeliversQueuedEventsAndStopsAtQuit) {
    SDL_Event e = key_event(SDL_SCANCODE_Z, true);
    e.key.windowID = SDL_GetWindowID(frontend_window());
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    EXPECT_TRUE(gb_platform_poll_events(nullptr));
    // Z presses A, and g_joypad_buttons is active-low, so bit 0x01 reads 0 once it is pressed.
    EXPECT_EQ(g_joypad_buttons & 0x01, 0);

    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    SDL_Event after = key_event(SDL_SCANCODE_X, true);
    // The quit is queued ahead of X. Polling stops at the quit and returns false, leaving X queued
    // until the next poll handles it and clears B's bit 0x02.
    SDL_PushEvent(&quit);
    SDL_PushEvent(&after);
    EXPECT_FALSE(gb_platform_poll_events(nullptr));
    EXPECT_EQ(g_joypad_buttons & 0x02, 0x02) << "events after the quit stay queued";
    EXPECT_TRUE(gb_platform_poll_events(nullptr));
    EXPECT_EQ(g_joypad_buttons & 0x02, 0);
}

TEST_F(EventsWindowed, ResizeOutsideFullscreenBecomesTheWindowedSize) {
    SDL_Event resize = {};
    resize.type = SDL_WINDOWEVENT;
    resize.window.event = SDL_WINDOWEVENT_RESIZED;
    resize.window.windowID = SDL_GetWindowID(frontend_window());
    resize.window.data1 = 640;
    resize.window.data2 = 576;
    // Outside fullscreen, a resize of the front end's window is stored as the windowed size and
    // the run continues.
    EXPECT_TRUE(handle_runtime_event(resize, nullptr));
    EXPECT_EQ(frontend_windowed_width(), 640);
    EXPECT_EQ(frontend_windowed_height(), 576);
}

}  // namespace
