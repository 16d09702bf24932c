// The 18 actions and their default bindings, labels by controller family, the binding capture, slot assignment
// and the game controller's life cycle on a virtual device.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "core/switches.h"
#include "input_fixture.h"
#include "platform/bindings.h"
#include "platform/controllers.h"
#include "platform/events.h"

namespace {

// Expected data for one action: its config name, its display name, and both slots per device in
// slot_value's text form ("none", "key:N", "button:N", "axis:N:+" or "axis:N:-").
struct ActionRow {
    const char* config;
    const char* display;
    const char* keyboard[2];
    const char* controller[2];
};

// Indexed by the action's integer value, so the rows must follow GBInputAction's order. For
// example, row 0 is Right and the last row is TogglePortUi.
constexpr ActionRow kActions[GB_INPUT_ACTION_COUNT] = {
    {"right", "Right", {"key:79", "key:7"}, {"button:14", "axis:0:+"}},
    {"left", "Left", {"key:80", "key:4"}, {"button:13", "axis:0:-"}},
    {"up", "Up", {"key:82", "key:26"}, {"button:11", "axis:1:-"}},
    {"down", "Down", {"key:81", "key:22"}, {"button:12", "axis:1:+"}},
    {"a", "Game Boy A", {"key:29", "key:13"}, {"button:1", "button:10"}},
    {"b", "Game Boy B", {"key:27", "key:14"}, {"button:0", "button:9"}},
    {"select", "Select", {"key:42", "key:229"}, {"button:4", "none"}},
    {"start", "Start", {"key:40", "none"}, {"button:6", "none"}},
    {"fast_forward", "Fast Forward (Hold)", {"key:43", "none"}, {"axis:5:+", "none"}},
    {"toggle_max_speed", "Toggle Max Speed", {"key:53", "none"}, {"axis:4:+", "none"}},
    {"save_state", "Save State", {"key:62", "none"}, {"button:2", "none"}},
    {"load_state", "Load State", {"key:65", "none"}, {"button:3", "none"}},
    {"previous_state_slot", "Previous State Slot", {"key:63", "none"}, {"none", "none"}},
    {"next_state_slot", "Next State Slot", {"key:64", "none"}, {"none", "none"}},
    {"toggle_overlay", "Toggle Overlay", {"key:58", "none"}, {"none", "none"}},
    {"toggle_mute", "Toggle Mute", {"key:16", "none"}, {"none", "none"}},
    {"toggle_menu", "Toggle Menu", {"key:67", "none"}, {"button:7", "none"}},
    {"toggle_port_ui", "Toggle Game Panel", {"key:59", "none"}, {"button:8", "none"}},
};

TEST_F(InputTest, EighteenActionsWithTheirNamesAndDefaultBindings) {
    // One default is spoiled first, so the check proves that set_default_input_bindings rewrites
    // every slot instead of trusting whatever the fixture left behind.
    assign_binding_slot(GBBindingCaptureDevice::Keyboard, GBInputAction::A, 0, {GBInputBindingKind::None, 0});
    set_default_input_bindings();
    for (int a = 0; a < GB_INPUT_ACTION_COUNT; ++a) {
        const GBInputAction action = static_cast<GBInputAction>(a);
        const ActionRow& row = kActions[a];
        SCOPED_TRACE(row.config);
        EXPECT_STREQ(input_action_config_name(action), row.config);
        EXPECT_STREQ(g_input_action_names[a], row.display);
        // Seeded with the last action, so on every other row a parse that returns true without
        // writing its result is caught by the next check.
        GBInputAction parsed = GBInputAction::TogglePortUi;
        EXPECT_TRUE(parse_input_action_name(row.config, &parsed));
        EXPECT_EQ(parsed, action);
        for (int s = 0; s < GB_BINDING_SLOTS; ++s) {
            EXPECT_EQ(slot_value(GBBindingCaptureDevice::Keyboard, action, s), row.keyboard[s]);
            EXPECT_EQ(slot_value(GBBindingCaptureDevice::Controller, action, s), row.controller[s]);
        }
    }
    // An action value outside the enum falls back to the name "unknown".
    EXPECT_STREQ(input_action_config_name(static_cast<GBInputAction>(18)), "unknown");
    // Parsing matches config names exactly. Display names, other letter case, a trailing space,
    // the empty string and the fallback "unknown" are all rejected, and each of these calls passes
    // a null out pointer.
    for (const char* wrong : {"Right", "START", "a ", "", "unknown"}) {
        EXPECT_FALSE(parse_input_action_name(wrong, nullptr)) << wrong;
    }
}

struct LabelCase {
    GBInputBinding binding;
    GBControllerLabelProfile profile;
    const char* label;
};

// Lets gtest show each parameter by its expected label in test names and failure messages.
void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.label; }

class BindingLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(BindingLabel, FollowsTheControllerFamily) {
    // The profile is passed explicitly here. The VirtualController test below calls the
    // one-argument form, which follows the connected controller.
    EXPECT_EQ(binding_display_label(GetParam().binding, GetParam().profile), GetParam().label);
}

using K = GBInputBindingKind;
using P = GBControllerLabelProfile;

// Keys ignore the profile (key 229 under Xbox is still "Right Shift"), and scancodes without a
// name, 0 and 500, read "Scancode N". Button names change with the profile, while buttons 15 and
// -1 get the generic "Controller Button". Axes 0 to 5 name a stick direction or a trigger, other
// axes fall back to "Axis +" or "Axis -", and None or an out-of-range kind reads "Unbound".
INSTANTIATE_TEST_SUITE_P(
    Bindings, BindingLabel,
    ::testing::Values(LabelCase{{K::Key, 44}, P::Generic, "Space"}, LabelCase{{K::Key, 229}, P::Xbox, "Right Shift"},
                      LabelCase{{K::Key, 0}, P::Generic, "Scancode 0"},
                      LabelCase{{K::Key, 500}, P::Generic, "Scancode 500"},
                      LabelCase{{K::Button, 0}, P::Generic, "South / Bottom"},
                      LabelCase{{K::Button, 0}, P::Xbox, "A (Bottom)"},
                      LabelCase{{K::Button, 0}, P::PlayStation, "Cross (Bottom)"},
                      LabelCase{{K::Button, 1}, P::Nintendo, "A (Right)"},
                      LabelCase{{K::Button, 2}, P::PlayStation, "West Face"},
                      LabelCase{{K::Button, 4}, P::PlayStation, "Create / Share"},
                      LabelCase{{K::Button, 5}, P::Xbox, "Xbox / Guide"},
                      LabelCase{{K::Button, 6}, P::Nintendo, "+"},
                      LabelCase{{K::Button, 8}, P::PlayStation, "Right Stick Click"},
                      LabelCase{{K::Button, 9}, P::PlayStation, "L1"},
                      LabelCase{{K::Button, 10}, P::Generic, "Right Shoulder"},
                      LabelCase{{K::Button, 14}, P::Nintendo, "D-Pad Right"},
                      LabelCase{{K::Button, 15}, P::Xbox, "Controller Button"},
                      LabelCase{{K::Button, -1}, P::Generic, "Controller Button"},
                      LabelCase{{K::AxisPositive, 0}, P::Generic, "Left Stick Right"},
                      LabelCase{{K::AxisNegative, 1}, P::Generic, "Left Stick Up"},
                      LabelCase{{K::AxisNegative, 2}, P::Generic, "Right Stick Left"},
                      LabelCase{{K::AxisPositive, 3}, P::Generic, "Right Stick Down"},
                      LabelCase{{K::AxisNegative, 4}, P::Generic, "Left Trigger"},
                      LabelCase{{K::AxisPositive, 5}, P::Generic, "Right Trigger"},
                      LabelCase{{K::AxisPositive, 6}, P::Generic, "Axis +"},
                      LabelCase{{K::AxisNegative, -2}, P::Generic, "Axis -"},
                      LabelCase{{K::None, 3}, P::Generic, "Unbound"},
                      LabelCase{{static_cast<K>(9), 3}, P::Generic, "Unbound"}));

// The SDL type decides first: a PS5 type named like an Xbox pad stays PlayStation. Only types that
// settle nothing fall through to a case-insensitive search of the name, as does the unknown value
// 40. "switch pad for xbox" gives Xbox, so the Xbox words are tried before the Nintendo ones. A
// null name is accepted.
TEST(ControllerFamily, TypeFirstThenTheNameInOrder) {
    struct Case {
        int type;
        const char* name;
        P profile;
    };
    const Case cases[] = {
        {SDL_CONTROLLER_TYPE_XBOX360, "", P::Xbox},
        {SDL_CONTROLLER_TYPE_NVIDIA_SHIELD, nullptr, P::Xbox},
        {SDL_CONTROLLER_TYPE_PS5, "Xbox look-alike", P::PlayStation},
        {SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR, "", P::Nintendo},
        {SDL_CONTROLLER_TYPE_UNKNOWN, "My XBOX pad", P::Xbox},
        {SDL_CONTROLLER_TYPE_VIRTUAL, "AYN Odin", P::Xbox},
        {SDL_CONTROLLER_TYPE_UNKNOWN, "Wireless DualShock", P::PlayStation},
        {SDL_CONTROLLER_TYPE_UNKNOWN, "Joy-Con (L)", P::Nintendo},
        {SDL_CONTROLLER_TYPE_UNKNOWN, "switch pad for xbox", P::Xbox},
        {SDL_CONTROLLER_TYPE_UNKNOWN, "Generic USB Gamepad", P::Generic},
        {40, "PS4 clone", P::PlayStation},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(controller_label_profile_for(c.type, c.name), c.profile) << (c.name ? c.name : "(null)");
    }
    EXPECT_STREQ(controller_type_name(1), "Xbox 360");
    EXPECT_STREQ(controller_type_name(6), "Virtual");
    EXPECT_STREQ(controller_type_name(13), "Joy-Con Pair");
    // Type names exist for the SDL values shown; 0, 14 and -1 read "Unknown".
    for (int unknown : {0, 14, -1}) EXPECT_STREQ(controller_type_name(unknown), "Unknown");
    // Empty text, an empty search string and a null text all give false, so an empty needle does
    // not match everything.
    EXPECT_FALSE(string_contains_case_insensitive("", "a"));
    EXPECT_FALSE(string_contains_case_insensitive("abc", ""));
    EXPECT_FALSE(string_contains_case_insensitive(nullptr, "a"));
}

struct CaptureCase {
    const char* name;
    GBBindingCaptureDevice device;
    std::vector<SDL_Event> events;
    bool still_capturing;
    const char* slot;  // the captured slot afterwards (start slot 1 holds "button:9" / "key:14")
};

void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.name; }

// Runs each capture case on InputTest's fresh bindings state.
class BindingCapture : public InputTest, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(BindingCapture, LearnsFromTheNextInputOfItsDevice) {
    const CaptureCase& c = GetParam();
    // Every case captures slot 1 of B, whose defaults are "key:14" and "button:9", so an unchanged
    // slot shows in the expectation.
    start_binding_capture(c.device, GBInputAction::B, 1);
    for (const SDL_Event& e : c.events) handle_runtime_event(e, ctx);
    EXPECT_EQ(binding_capture().active, c.still_capturing);
    EXPECT_EQ(slot_value(c.device, GBInputAction::B, 1), c.slot);
    // Input taken or dropped during a capture never reaches the joypad, even Z, which by default
    // presses A.
    EXPECT_EQ(joypad_pressed(), 0) << "captured input presses nothing";
    // A capture that finishes, by binding or by cancel, also resets its device to None.
    if (!c.still_capturing) {
        EXPECT_EQ(binding_capture().device, GBBindingCaptureDevice::None);
    }
}

constexpr auto kKeys = GBBindingCaptureDevice::Keyboard;
constexpr auto kPad = GBBindingCaptureDevice::Controller;

// Escape and AC Back cancel a keyboard capture, and Guide (button 5) cancels a controller capture;
// both leave the slot as it was. Repeats and releases are ignored and the capture keeps waiting.
// An axis binds only from magnitude 16000, so ±15999 is ignored and -16000 stores "axis:1:-".
// Events from the other device are dropped without ending the capture. F2 binds as "key:59" here,
// although outside a capture the front end keeps F2 for itself.
INSTANTIATE_TEST_SUITE_P(
    Bindings, BindingCapture,
    ::testing::Values(
        CaptureCase{"KeyEscapeCancels", kKeys, {key_event(SDL_SCANCODE_ESCAPE, true)}, false, "key:14"},
        CaptureCase{"KeyAcBackCancels", kKeys, {key_event(SDL_SCANCODE_AC_BACK, true)}, false, "key:14"},
        CaptureCase{"KeyF2Binds", kKeys, {key_event(SDL_SCANCODE_F2, true)}, false, "key:59"},
        CaptureCase{"KeyZBinds", kKeys, {key_event(SDL_SCANCODE_Z, true)}, false, "key:29"},
        CaptureCase{"KeyRepeatIgnored", kKeys, {key_event(SDL_SCANCODE_Z, true, true)}, true, "key:14"},
        CaptureCase{"KeyUpDropped", kKeys, {key_event(SDL_SCANCODE_Z, false)}, true, "key:14"},
        CaptureCase{"KeyCaptureDropsButtons", kKeys, {button_event(1, true), axis_event(0, 30000)}, true, "key:14"},
        CaptureCase{"PadGuideCancels", kPad, {button_event(5, true)}, false, "button:9"},
        CaptureCase{"PadButtonBinds", kPad, {button_event(3, true)}, false, "button:3"},
        CaptureCase{"PadButtonUpDropped", kPad, {button_event(3, false)}, true, "button:9"},
        CaptureCase{"PadSmallMotionIgnored", kPad, {axis_event(0, 15999), axis_event(0, -15999)}, true, "button:9"},
        CaptureCase{"PadNegativeAxisBinds", kPad, {axis_event(1, -16000)}, false, "axis:1:-"},
        CaptureCase{"PadPositiveAxisBinds", kPad, {axis_event(2, 16000)}, false, "axis:2:+"},
        CaptureCase{"PadCaptureDropsKeys", kPad, {key_event(SDL_SCANCODE_Z, true)}, true, "button:9"}));

TEST_F(InputTest, ClearingAPressedAxisSlotReleasesAtOnce) {
    // Axis 0 at 20000 passes the threshold and presses Right through its default slot 1,
    // "axis:0:+".
    handle_runtime_event(axis_event(0, 20000), ctx);
    ASSERT_EQ(joypad_pressed(), kRight);
    // Clearing the slot re-evaluates the held state at once, with no further axis event, so Right
    // is released.
    assign_binding_slot(GBBindingCaptureDevice::Controller, GBInputAction::Right, 1, {GBInputBindingKind::None, 0});
    EXPECT_EQ(joypad_pressed(), 0);
    // Binding the held axis to another action presses that one at once.
    assign_binding_slot(GBBindingCaptureDevice::Controller, GBInputAction::Up, 1, {GBInputBindingKind::AxisPositive, 0});
    EXPECT_EQ(joypad_pressed(), kUp);
}

TEST_F(InputTest, ReassigningAHeldKeySlotReleasesIt) {
    handle_runtime_event(key_event(SDL_SCANCODE_Z, true), ctx);
    // Z held A through slot 0 ("key:29"). Moving that slot to another scancode releases A even
    // though Z is still down.
    assign_binding_slot(GBBindingCaptureDevice::Keyboard, GBInputAction::A, 0, {GBInputBindingKind::Key, 30});
    EXPECT_EQ(joypad_pressed(), 0);
    // With the device set to None the assignment is ignored, so the slot keeps "key:30".
    assign_binding_slot(GBBindingCaptureDevice::None, GBInputAction::A, 0, {GBInputBindingKind::Key, 29});
    EXPECT_EQ(slot_value(kKeys, GBInputAction::A, 0), "key:30") << "no device stores nothing";
}

// Controllers on SDL's virtual joystick driver.
class VirtualController : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        // Drops any controller left open by earlier code before the test attaches its own.
        clear_controller_state();
    }
    void TearDown() override {
        clear_controller_state();
        while (SDL_NumJoysticks() > 0 && SDL_JoystickIsVirtual(0)) SDL_JoystickDetachVirtual(0);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        InputTest::TearDown();
    }
    // Describes a virtual joystick with SDL's full game-controller axis and button counts so it
    // maps as a game controller. SDL returns its device index, or a negative value on failure.
    int attach(const char* name) {
        SDL_VirtualJoystickDesc desc = {};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = name;
        return SDL_JoystickAttachVirtualEx(&desc);
    }
    // Feeds every queued SDL event through handle_runtime_event until the queue is empty.
    void pump() {
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle_runtime_event(e, ctx);
    }
};

TEST_F(VirtualController, KeyboardLookalikesAreRefused) {
    ASSERT_GE(attach("USB Keypad Controller"), 0) << SDL_GetError();
    // A device with this name is skipped when opening, so no controller becomes active.
    open_first_available_controller();
    EXPECT_EQ(active_controller(), nullptr);
    // Indices with no device behind them, 5 and -1, fail without opening anything.
    EXPECT_FALSE(open_controller_index(5));
    EXPECT_FALSE(open_controller_index(-1));
}

TEST_F(VirtualController, OpensWithItsFamilyAndDropsItOnRemoval) {
    const int index = attach("Virtual DualSense");
    ASSERT_GE(index, 0) << SDL_GetError();
    pump();  // the device-added event opens it
    ASSERT_NE(active_controller(), nullptr);
    EXPECT_EQ(controller_name(), "Virtual DualSense");
    EXPECT_EQ(controller_label_profile(), GBControllerLabelProfile::PlayStation);
    EXPECT_EQ(binding_display_label({GBInputBindingKind::Button, 0}), "Cross (Bottom)");
    // -1 marks "no controller", as the checks after removal show.
    EXPECT_NE(active_controller_instance_id(), -1);

    // A real button travels through SDL's queue into the bindings.
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(active_controller());
    // Setting the virtual button alone queues nothing. The joystick and controller updates turn it
    // into SDL events, and pump hands those to the bindings, where D-pad left (button 13) presses
    // Left by default.
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_PRESSED);
    SDL_JoystickUpdate();
    SDL_GameControllerUpdate();
    pump();
    EXPECT_EQ(joypad_pressed(), kLeft);

    // Detaching queues a removal event, and pump passes it on so the controller is closed.
    SDL_JoystickDetachVirtual(index);
    pump();
    EXPECT_EQ(active_controller(), nullptr);
    EXPECT_EQ(active_controller_instance_id(), -1);
    EXPECT_EQ(joypad_pressed(), 0) << "its pressed states go with it";
    // With no controller the one-argument label falls back to the generic profile.
    EXPECT_EQ(binding_display_label({GBInputBindingKind::Button, 0}), "South / Bottom");
}

}  // namespace
