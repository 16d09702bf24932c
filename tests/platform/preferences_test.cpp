// The preferences file: where it lives, the round trip of every remembered setting, and how each kind of
// damaged, unknown or out-of-range line is taken or skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "input_fixture.h"
#include "platform/audio_output.h"
#include "platform/bindings.h"
#include "platform/persistence.h"
#include "platform/preferences.h"
#include "support/temp_files.h"

namespace {

// Every test starts and ends with no preferences file. TearDown reloads after deleting the file,
// so the next test sees defaults again.
class Preferences : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        path_ = runtime_preferences_path();
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        load_runtime_preferences();
        InputTest::TearDown();
    }
    // Writes the text byte for byte, with no line ending added.
    void write(const std::string& text) { write_file(path_, std::vector<uint8_t>(text.begin(), text.end())); }

    std::string path_;
};

// XDG_DATA_HOME must be set for this test. The file sits at a fixed subpath under it, and its
// folder already exists before any save.
TEST_F(Preferences, LivesInTheUsersPreferenceFolder) {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data_home, nullptr);
    EXPECT_EQ(path_, std::string(data_home) + "/corvalux/runtime/runtime_prefs.ini");
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(path_).parent_path()));
}

// Each setter writes the file at once, so the file is read straight after the calls with no
// explicit save. The 78 lines are six audio and slot settings followed by the binding slots,
// keyboard first and then controller: 6 + 36 + 36, with the controller block starting at index 42.
TEST_F(Preferences, EverySettingSurvivesARoundTrip) {
    set_audio_output_enabled(false);
    set_audio_muted(true);
    set_audio_latency_ms(120);
    set_audio_volume_percent(150);
    set_audio_target_device_name("USB Headset");
    set_savestate_slot(7);
    assign_binding_slot(GBBindingCaptureDevice::Keyboard, GBInputAction::A, 1, {GBInputBindingKind::Key, 44});
    assign_binding_slot(GBBindingCaptureDevice::Keyboard, GBInputAction::Select, 0, {GBInputBindingKind::None, 0});
    assign_binding_slot(GBBindingCaptureDevice::Controller, GBInputAction::Up, 0,
                        {GBInputBindingKind::AxisNegative, 3});
    assign_binding_slot(GBBindingCaptureDevice::Controller, GBInputAction::TogglePortUi, 1,
                        {GBInputBindingKind::Button, 20});

    // Lines for slots left at their defaults sit between the changed ones, so the head also checks
    // the defaults of the first keyboard slots.
    const std::vector<std::string> lines = lines_of(read_text(path_));
    ASSERT_EQ(lines.size(), 78u);
    const std::vector<std::string> head = {"audio.enabled=0",         "audio.muted=1",
                                           "audio.latency_ms=120",    "audio.volume_percent=150",
                                           "audio.device_name=USB Headset", "savestate.slot=7",
                                           "keyboard.right.0=key:79", "keyboard.right.1=key:7",
                                           "keyboard.left.0=key:80"};
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + head.size()), head);
    EXPECT_EQ(lines[15], "keyboard.a.1=key:44");
    EXPECT_EQ(lines[18], "keyboard.select.0=none");
    EXPECT_EQ(lines[42], "controller.right.0=button:14");
    EXPECT_EQ(lines[43], "controller.right.1=axis:0:+");
    EXPECT_EQ(lines[46], "controller.up.0=axis:3:-");
    EXPECT_EQ(lines[77], "controller.toggle_port_ui.1=button:20");

    load_runtime_preferences();
    EXPECT_FALSE(audio_output_enabled());
    EXPECT_TRUE(audio_muted());
    EXPECT_EQ(audio_latency_ms(), 120u);
    EXPECT_EQ(audio_volume_percent(), 150);
    EXPECT_EQ(audio_target_device_name(), "USB Headset");
    EXPECT_EQ(savestate_slot(), 7);
    EXPECT_EQ(slot_value(GBBindingCaptureDevice::Keyboard, GBInputAction::A, 1), "key:44");
    EXPECT_EQ(slot_value(GBBindingCaptureDevice::Keyboard, GBInputAction::Select, 0), "none");
    EXPECT_EQ(slot_value(GBBindingCaptureDevice::Controller, GBInputAction::Up, 0), "axis:3:-");
    EXPECT_EQ(slot_value(GBBindingCaptureDevice::Controller, GBInputAction::TogglePortUi, 1), "button:20");
    // Saving what was just loaded must give back the same 78 lines.
    save_runtime_preferences();
    EXPECT_EQ(lines_of(read_text(path_)), lines) << "reading and writing again changes nothing";
}

// Deleting the file and loading brings back the defaults instead of keeping the values set in
// memory. An empty file does the same.
TEST_F(Preferences, AMissingOrEmptiedFileGivesTheDefaults) {
    set_audio_volume_percent(20);
    set_savestate_slot(4);
    assign_binding_slot(GBBindingCaptureDevice::Keyboard, GBInputAction::A, 0, {GBInputBindingKind::Key, 4});
    std::filesystem::remove(path_);
    load_runtime_preferences();
    EXPECT_EQ(audio_volume_percent(), 100);
    EXPECT_EQ(savestate_slot(), 0);
    EXPECT_EQ(slot_value(GBBindingCaptureDevice::Keyboard, GBInputAction::A, 0), "key:29");
    EXPECT_FALSE(std::filesystem::exists(path_)) << "reading never creates the file";
    write("");
    load_runtime_preferences();
    EXPECT_EQ(audio_latency_ms(), 80u);
}

// A folder at the file's path makes the save fail, and the failure is reported as one line on
// stderr.
TEST_F(Preferences, AFileThatCannotBeWrittenIsReported) {
    std::filesystem::create_directories(path_);  // a folder where the file should be
    ::testing::internal::CaptureStderr();
    save_runtime_preferences();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[SDL] Failed to save runtime prefs to " + path_ + "\n");
}

// A write cut short (a file-size cap, as a full disk) keeps the previous file whole, and the next start reads it.
TEST_F(Preferences, AFailedWriteKeepsThePreviousFile) {
    set_savestate_slot(6);
    assign_binding_slot(GBBindingCaptureDevice::Controller, GBInputAction::TogglePortUi, 1,
                        {GBInputBindingKind::Button, 20});
    const std::string previous = read_text(path_);
    ASSERT_EQ(lines_of(previous).size(), 78u);

    // The cap is half the previous file's size, so the write is cut short; the cap is lifted when
    // the block ends.
    set_savestate_slot(2);
    ::testing::internal::CaptureStderr();
    {
        const FileSizeLimit cap(previous.size() / 2);
        save_runtime_preferences();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[SDL] Failed to save runtime prefs to " + path_ + "\n");
    // The old content survives whole, and no ".tmp-v1" file is left beside it.
    EXPECT_EQ(read_text(path_), previous);
    EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp-v1"));
    // Loading afterwards gives the values of the last good save: slot 6, not 2.
    load_runtime_preferences();
    EXPECT_EQ(savestate_slot(), 6);
    EXPECT_EQ(slot_value(GBBindingCaptureDevice::Controller, GBInputAction::TogglePortUi, 1), "button:20");
}

// One setting read back as text: audio and slot settings by name, binding slots by their key.
std::string probe(const std::string& name) {
    if (name == "enabled") return std::to_string(audio_output_enabled());
    if (name == "muted") return std::to_string(audio_muted());
    if (name == "latency") return std::to_string(audio_latency_ms());
    if (name == "volume") return std::to_string(audio_volume_percent());
    if (name == "device") return audio_target_device_name();
    if (name == "slot") return std::to_string(savestate_slot());
    // A name starting with "keyboard." is a keyboard slot, and any other name is taken as a
    // controller slot. The action sits between the 9- or 11-character prefix and the last dot, and
    // the slot number follows that dot. For "controller.up.0" the action is "up" and the slot is
    // 0.
    const bool keyboard = name.rfind("keyboard.", 0) == 0;
    const size_t dot = name.rfind('.');
    const size_t prefix = keyboard ? 9 : 11;
    GBInputAction action = GBInputAction::Right;
    // An unknown action name returns "bad probe", so a case cannot pass by reading some other
    // slot.
    if (!parse_input_action_name(name.substr(prefix, dot - prefix).c_str(), &action)) return "bad probe";
    const GBBindingTable& table =
        binding_table(keyboard ? GBBindingCaptureDevice::Keyboard : GBBindingCaptureDevice::Controller);
    return binding_config_value(table[input_action_index(action)][std::stoi(name.substr(dot + 1))]);
}

// file is the whole preferences text written before loading. setting is a probe name. expected is
// what probe returns afterwards, which is the default whenever the line is skipped.
struct LineCase {
    const char* file;
    const char* setting;
    std::string expected;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << '"' << c.file << '"'; }

class PreferenceLine : public Preferences, public ::testing::WithParamInterface<LineCase> {};

// Each case writes only its own lines, so every other setting stays at its default and a skipped
// line shows up as that default. The cases show the line syntax. A leading # marks a comment.
// Spaces and tabs around the name and the value are trimmed, and a trailing \r is dropped. A line
// with no '=' or no name is skipped. Only the first '=' splits, so "key:4=5" still binds key 4.
TEST_P(PreferenceLine, IsTakenOrSkipped) {
    write(GetParam().file);
    load_runtime_preferences();
    // The cases show these binding rules. Names and "none" are case-sensitive, and slot index 2 is
    // ignored. Keyboard slots take only key: values; controller slots take only button: or axis:
    // values. Keys 0 and 512 are rejected, while 65537 and -65535 both read as key 1. Buttons 21
    // and -1 are rejected, and so is axis 6. An axis with no sign reads as none, and any sign but
    // + reads as -. Button 8 on toggle_menu.1 is kept only when the same file clears
    // toggle_port_ui.0.
    EXPECT_EQ(probe(GetParam().setting), GetParam().expected);
}

// The cases show these value rules. A volume above 200 becomes 200, while -5 or a number too long
// to read keeps 100. Latency keeps 80 for 0, negative, non-numeric or over-32-bit input, and
// "80ms" reads its leading digits. For flags, "false" and "yes" both read as 1, and only "0" gives
// 0 here. The slot accepts 0 to 9 and reads leading digits, so "3rd" gives 3. Device names are
// trimmed.
INSTANTIATE_TEST_SUITE_P(
    Preferences, PreferenceLine,
    ::testing::Values(
        LineCase{"audio.volume_percent=250\n", "volume", "200"},
        LineCase{"audio.volume_percent=-5\n", "volume", "100"},
        LineCase{"audio.volume_percent=0\n", "volume", "0"},
        LineCase{"audio.volume_percent=99999999999999999999\n", "volume", "100"},
        LineCase{"audio.enabled=false\n", "enabled", "1"}, LineCase{"audio.enabled=0\n", "enabled", "0"},
        LineCase{"audio.enabled=\n", "enabled", "1"}, LineCase{"audio.muted=yes\n", "muted", "1"},
        LineCase{"audio.muted=0\r\n", "muted", "0"}, LineCase{"audio.latency_ms=80ms\n", "latency", "80"},
        LineCase{"audio.latency_ms=1000\n", "latency", "1000"}, LineCase{"audio.latency_ms=0\n", "latency", "80"},
        LineCase{"audio.latency_ms=-20\n", "latency", "80"},
        LineCase{"audio.latency_ms=4294967296\n", "latency", "80"},
        LineCase{"audio.latency_ms=abc\n", "latency", "80"},
        LineCase{"audio.device_name=  Speakers (2)  \n", "device", "Speakers (2)"},
        LineCase{"savestate.slot=10\n", "slot", "0"}, LineCase{"savestate.slot=9\n", "slot", "9"},
        LineCase{"savestate.slot=-1\n", "slot", "0"}, LineCase{"savestate.slot=3rd\n", "slot", "3"},
        LineCase{"keyboard.start.1=key:44\n", "keyboard.start.1", "key:44"},
        LineCase{"keyboard.a.2=key:4\n", "keyboard.a.1", "key:13"},
        LineCase{"Keyboard.a.0=key:4\n", "keyboard.a.0", "key:29"},
        LineCase{"keyboard.A.0=key:4\n", "keyboard.a.0", "key:29"},
        LineCase{"keyboard.nosuch.0=key:4\n", "keyboard.a.0", "key:29"},
        LineCase{"controller.a.0=key:4\n", "controller.a.0", "button:1"},
        LineCase{"keyboard.a.0=button:3\n", "keyboard.a.0", "key:29"},
        LineCase{"keyboard.a.0=key:65537\n", "keyboard.a.0", "key:1"},
        LineCase{"keyboard.a.0=key:-65535\n", "keyboard.a.0", "key:1"},
        LineCase{"keyboard.a.0=key:512\n", "keyboard.a.0", "key:29"},
        LineCase{"keyboard.a.0=key:0\n", "keyboard.a.0", "key:29"},
        LineCase{"keyboard.a.0=key:99999999999999999999\n", "keyboard.a.0", "key:29"},
        LineCase{"keyboard.a.0=none\n", "keyboard.a.0", "none"},
        LineCase{"keyboard.a.0=None\n", "keyboard.a.0", "key:29"},
        LineCase{"controller.up.0=axis:1:-\n", "controller.up.0", "axis:1:-"},
        LineCase{"controller.up.0=axis:1:x\n", "controller.up.0", "axis:1:-"},
        LineCase{"controller.up.0=axis:1:+\n", "controller.up.0", "axis:1:+"},
        LineCase{"controller.up.0=axis:1\n", "controller.up.0", "none"},
        LineCase{"controller.up.0=axis:6:+\n", "controller.up.0", "button:11"},
        LineCase{"controller.b.1=button:20\n", "controller.b.1", "button:20"},
        LineCase{"controller.b.1=button:21\n", "controller.b.1", "button:9"},
        LineCase{"controller.b.1=button:-1\n", "controller.b.1", "button:9"},
        LineCase{"   # keyboard.a.0=key:4\n", "keyboard.a.0", "key:29"},
        LineCase{"\t keyboard.a.0 = key:4 \t\n", "keyboard.a.0", "key:4"},
        LineCase{"=key:4\nkeyboard.a.0\n", "keyboard.a.0", "key:29"},
        LineCase{"keyboard.a.0=key:4=5\n", "keyboard.a.0", "key:4"},
        LineCase{"controller.toggle_menu.1=button:8\n", "controller.toggle_menu.1", "none"},
        LineCase{"controller.toggle_menu.1=button:8\ncontroller.toggle_port_ui.0=none\n", "controller.toggle_menu.1",
                 "button:8"},
        LineCase{"controller.toggle_menu.1=button:7\n", "controller.toggle_menu.1", "button:7"}));

// The first part is 255 characters, 18 of name and 237 of value, and the remainder is read as a
// line of its own. The 22 trailing spaces of that second part are trimmed before 42 is read.
TEST_F(Preferences, ALineOf300CharactersIsReadAsTwo) {
    const std::string first = "audio.device_name=" + std::string(237, 'n');
    const std::string second = "audio.volume_percent=42" + std::string(22, ' ');
    ASSERT_EQ(first.size() + second.size(), 300u);
    write(first + second + "\n");
    load_runtime_preferences();
    EXPECT_EQ(audio_target_device_name(), std::string(237, 'n'));
    EXPECT_EQ(audio_volume_percent(), 42);
}

}  // namespace
