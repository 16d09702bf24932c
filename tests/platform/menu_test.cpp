// The settings menu's actions, driven without clicking, the panels drawn on SDL's dummy video driver, and keyboard
// navigation through the open menu.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/context.h"
#include "platform/audio_output.h"
#include "platform/bindings.h"
#include "platform/events.h"
#include "platform/frontend.h"
#include "platform/menu.h"
#include "platform/persistence.h"
#include "platform/platform_sdl.h"
#include "platform/preferences.h"
#include "platform/presentation.h"
#include "ppu/ppu.h"
#include "support/rom_builder.h"
#include "support/temp_files.h"

namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Drives the settings menu's setters, resets and device choice directly and checks what each one
// changes: the preferences file, the audio thresholds and ring, the window size and the texture
// filter. A fixture points XDG_DATA_HOME at a scratch folder and runs the front end on SDL's dummy
// drivers. It restores the environment and the front-end settings afterward. Panels are drawn
// through every optional state so unpaired GUI calls would show. A navigation fixture pushes real
// key events, presenting a frame after each, and follows ImGui's selected item through the menu.
struct ScaleCase {
    float w, h, scale;
};

// Names each parameterized case by its size, so a failing case reads as 640x576 rather than as raw
// bytes.
void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.w << "x" << c.h; }

class MenuScale : public ::testing::TestWithParam<ScaleCase> {};

// The cases fit the smaller side divided by 720, held between 0.95 and 1.25. For 1920x1080 that is
// 1080/720 = 1.5, held to 1.25. For 640x576 it is 0.8, raised to 0.95. For 760x760 it stays at
// 760/720. A zero or negative side gives 1.0.
TEST_P(MenuScale, FollowsTheSmallerSide) { EXPECT_FLOAT_EQ(menu_gui_scale(GetParam().w, GetParam().h), GetParam().scale); }

INSTANTIATE_TEST_SUITE_P(Menu, MenuScale,
                         ::testing::Values(ScaleCase{1920, 1080, 1.25f}, ScaleCase{800, 720, 1.0f},
                                           ScaleCase{640, 576, 0.95f}, ScaleCase{1000, 900, 1.25f},
                                           ScaleCase{760, 760, 760.0f / 720.0f}, ScaleCase{0, 720, 1.0f},
                                           ScaleCase{-5, 100, 1.0f}));

// A windowed front end on the dummy drivers, with the preferences file in a scratch folder.
class Menu : public ::testing::Test {
protected:
    // The environment is set before gb_platform_init so SDL picks the dummy drivers and the
    // preferences path resolves inside the scratch folder. The old XDG_DATA_HOME is remembered,
    // including whether it was set at all, so TearDown can restore or unset it.
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // Clearing both the variable and the flag keeps benchmark mode off whatever the caller's
        // environment holds.
        unsetenv("CORVALUX_BENCHMARK");
        const char* old = std::getenv("XDG_DATA_HOME");
        had_data_home_ = old != nullptr;
        if (old) old_data_home_ = old;
        data_home_ = temp_path("data");
        setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
        gb_platform_set_benchmark_mode(false);
        ASSERT_TRUE(gb_platform_init(2));
    }
    // The platform is shut down before the test's context is destroyed. Then every front-end
    // setting these tests touch is put back to the value the other tests start from.
    void TearDown() override {
        gb_platform_shutdown();
        if (ctx_) gb_context_destroy(ctx_);
        frontend_set_show_menu(false);
        frontend_set_show_overlay(false);
        frontend_set_speed_percent(100);
        frontend_set_palette_idx(0);
        frontend_set_vsync(false);
        frontend_set_render_scaling_mode(GBRenderScalingMode::PixelPerfect);
        frontend_set_render_filter_mode(GBRenderFilterMode::Nearest);
        gb_platform_set_smooth_lcd_transitions(true);
        if (had_data_home_) {
            setenv("XDG_DATA_HOME", old_data_home_.c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }
    // Reads the preferences file as it stands on disk, one entry per line.
    std::vector<std::string> preference_lines() const { return lines_of(read_text(runtime_preferences_path())); }
    // Matches a whole line exactly, so "audio.volume_percent=150" does not match a line holding
    // another value.
    bool preferences_hold(const std::string& line) const {
        const std::vector<std::string> lines = preference_lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    GBContext* ctx_ = nullptr;
    std::string data_home_, old_data_home_;
    bool had_data_home_ = false;
};

TEST_F(Menu, PreferencesLiveInTheScratchFolder) {
    EXPECT_EQ(runtime_preferences_path().rfind(data_home_, 0), 0u) << runtime_preferences_path();
}

// One menu action and the preference lines it must leave in the file straight after it runs, with
// no shutdown or flush in between.
struct SavedCase {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> lines;
};

void PrintTo(const SavedCase& c, std::ostream* os) { *os << c.name; }

class MenuSaves : public Menu, public ::testing::WithParamInterface<SavedCase> {};

// Stderr is captured and dropped because some actions, such as choosing a device the dummy driver
// lacks, log a failure.
TEST_P(MenuSaves, ChangeIsWrittenAtOnce) {
    CaptureStderr();
    GetParam().act();
    GetCapturedStderr();
    for (const std::string& line : GetParam().lines) EXPECT_TRUE(preferences_hold(line)) << line;
}

// volumeCapped shows a request of 300 stored as 200. resetAudio expects every audio key back at
// its default, with an empty device name. resetControls expects the keyboard Start slot 0 line
// back at its default after being rebound to Q.
INSTANTIATE_TEST_SUITE_P(
    Menu, MenuSaves,
    ::testing::Values(SavedCase{"disableOutput", [] { menu_set_audio_output_enabled(false); }, {"audio.enabled=0"}},
                      SavedCase{"mute", [] { menu_set_muted(true); }, {"audio.muted=1"}},
                      SavedCase{"volume", [] { menu_set_volume(150); }, {"audio.volume_percent=150"}},
                      SavedCase{"volumeCapped", [] { menu_set_volume(300); }, {"audio.volume_percent=200"}},
                      SavedCase{"latency", [] { menu_set_latency(20); }, {"audio.latency_ms=20"}},
                      SavedCase{"device", [] { menu_choose_output_device("Elsewhere"); }, {"audio.device_name=Elsewhere"}},
                      SavedCase{"slot", [] { menu_set_active_slot(4); }, {"savestate.slot=4"}},
                      SavedCase{"resetAudio",
                                [] {
                                    // Every audio setting is moved off its default first, so each
                                    // expected line proves the reset wrote it.
                                    menu_set_volume(20);
                                    menu_set_muted(true);
                                    menu_set_latency(200);
                                    menu_choose_output_device("Elsewhere");
                                    menu_reset_audio();
                                },
                                {"audio.enabled=1", "audio.muted=0", "audio.latency_ms=80", "audio.volume_percent=100",
                                 "audio.device_name="}},
                      SavedCase{"resetControls",
                                [] {
                                    // Rebinding the slot first means the default line can only
                                    // appear if the reset rewrote it.
                                    assign_binding_slot(GBBindingCaptureDevice::Keyboard, GBInputAction::Start, 0,
                                                        {GBInputBindingKind::Key, SDL_SCANCODE_Q});
                                    menu_reset_controls();
                                },
                                {"keyboard.start.0=key:40"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The thresholds follow the latency in use. At 20 ms the start is 2048 frames and the low mark
// 1024; at 250 ms the start is 8192. The reset back to the 80 ms default gives 3528.
TEST_F(Menu, LatencyRecomputesTheThresholdsFromTheOpenDevice) {
    ASSERT_NE(audio_output_device(), 0u);
    menu_set_latency(20);
    EXPECT_EQ(audio_device_info().start_threshold, 2048u);
    EXPECT_EQ(audio_device_info().low_watermark, 1024u);
    menu_set_latency(250);
    EXPECT_EQ(audio_device_info().start_threshold, 8192u);
    menu_reset_audio();
    EXPECT_EQ(audio_device_info().start_threshold, 3528u);
}

TEST_F(Menu, SlowSpeedPausesSoundAndEmptiesTheRingKeepingCounters) {
    ASSERT_NE(audio_output_device(), 0u);
    // 64 frames are queued, then a pull of 100 drains them and counts the 36 it could not fill.
    for (int i = 0; i < 64; ++i) on_audio_sample(nullptr, 1, 1);
    int16_t out[2 * 100];
    audio_ring_pull(out, 100, false, 100);  // 36 underrun frames
    const uint64_t underruns = audio_underrun_frames();
    // Refilling gives the speed change a non-empty ring to clear.
    for (int i = 0; i < 64; ++i) on_audio_sample(nullptr, 1, 1);
    ASSERT_GT(audio_queued_frames(), 0u);

    // At 10 percent, sound must stop and the ring must empty, while the underrun total recorded
    // above stays as it was.
    menu_set_speed(10);
    EXPECT_EQ(frontend_effective_speed_percent(), 10);
    EXPECT_TRUE(menu_audio_paused_by_speed());
    EXPECT_FALSE(audio_output_should_run());
    EXPECT_EQ(audio_queued_frames(), 0u);
    EXPECT_EQ(audio_underrun_frames(), underruns);

    // Max speed is switched on first so the reset is seen clearing it as well as the percent.
    frontend_set_max_speed_mode(true);
    menu_reset_speed();
    EXPECT_EQ(frontend_speed_percent(), 100);
    EXPECT_FALSE(frontend_max_speed_mode());
    EXPECT_FALSE(menu_audio_paused_by_speed());
    EXPECT_TRUE(audio_output_should_run());
}

// The dummy driver has no device of that name, so the open fails, output falls back to the system
// default, and the menu keeps a flag for its notice. Choosing a listed device, or nullptr, clears
// the flag. The listed case is skipped when the driver lists no devices.
TEST_F(Menu, VanishedDeviceFallsBackAndShowsTheNotice) {
    CaptureStderr();
    menu_choose_output_device("Gone Device");
    const std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("[SDL] Failed to open requested audio device 'Gone Device'"), std::string::npos) << err;
    EXPECT_EQ(audio_active_device_name(), "System Default");
    EXPECT_TRUE(menu_requested_device_unavailable());
    if (!audio_output_devices().empty()) {
        menu_choose_output_device(audio_output_devices()[0].c_str());
        EXPECT_FALSE(menu_requested_device_unavailable());
    }
    menu_choose_output_device(nullptr);
    EXPECT_FALSE(menu_requested_device_unavailable());
}

// Every display setting is moved off its default, fullscreen included, so the reset must undo each
// one.
TEST_F(Menu, ResetDisplayRestoresEverySettingAndTheWindow) {
    set_fullscreen_enabled(true);
    ASSERT_TRUE(frontend_fullscreen());
    frontend_set_speed_percent(40);
    frontend_set_palette_idx(2);
    gb_platform_set_smooth_lcd_transitions(false);
    menu_set_vsync(true);
    frontend_set_show_overlay(true);
    frontend_set_max_speed_mode(true);
    menu_set_scaling_mode(GBRenderScalingMode::Stretch);
    menu_set_filter(GBRenderFilterMode::Linear);

    // Besides the front-end values, the reset must reach SDL: the texture's scale mode and the
    // window size both go back, to 800x720 at scale 5.
    menu_reset_display();
    EXPECT_FALSE(frontend_fullscreen());
    EXPECT_EQ(frontend_scale(), 5);
    EXPECT_EQ(frontend_speed_percent(), 100);
    EXPECT_EQ(frontend_palette_idx(), 0);
    EXPECT_TRUE(gb_platform_get_smooth_lcd_transitions());
    EXPECT_FALSE(frontend_vsync());
    EXPECT_FALSE(frontend_show_overlay());
    EXPECT_FALSE(frontend_max_speed_mode());
    EXPECT_EQ(frontend_render_scaling_mode(), GBRenderScalingMode::PixelPerfect);
    EXPECT_EQ(frontend_render_filter_mode(), GBRenderFilterMode::Nearest);
    // Starts at linear so the check fails unless SDL reports nearest.
    SDL_ScaleMode scale_mode = SDL_ScaleModeLinear;
    SDL_GetTextureScaleMode(streaming_texture(), &scale_mode);
    EXPECT_EQ(scale_mode, SDL_ScaleModeNearest);
    int w = 0, h = 0;
    SDL_GetWindowSize(frontend_window(), &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 720);
    EXPECT_EQ(frontend_game_viewport().w, 800);
    EXPECT_EQ(frontend_game_viewport().h, 720);
}

// Each preset step adds 160x144: preset 3 gives 480x432, and the default 5 gives 800x720. A preset
// of 12 is held to a scale of 8.
TEST_F(Menu, WindowSizePresetResizesTheWindow) {
    apply_window_scale_preset(3);
    int w = 0, h = 0;
    SDL_GetWindowSize(frontend_window(), &w, &h);
    EXPECT_EQ(w, 480);
    EXPECT_EQ(h, 432);
    EXPECT_EQ(frontend_windowed_width(), 480);
    EXPECT_EQ(frontend_game_viewport().w, 480);
    apply_window_scale_preset(12);
    EXPECT_EQ(frontend_scale(), 8);
}

// The first poll reports the platform still running. After menu_quit, the next poll returns false
// with exit action 0.
TEST_F(Menu, QuitEndsTheNextPoll) {
    EXPECT_TRUE(gb_platform_poll_events(nullptr));
    menu_quit();
    EXPECT_FALSE(gb_platform_poll_events(nullptr));
    EXPECT_EQ(gb_platform_get_exit_action(), 0);
}

// Every panel drawn with every optional part showing: the GUI layer's begin and end calls must pair up.
TEST_F(Menu, PanelsDrawInEveryState) {
    ASSERT_TRUE(frontend_gui_active());
    // ROM type 0x01 has no battery, so the context writes nothing to disk beside the tests.
    ctx_ = make_context_with_rom(make_test_rom(0x01, 4));  // no battery: nothing is written beside the tests
    ASSERT_NE(ctx_, nullptr);
    gb_platform_register_context(ctx_);
    // Nonzero counters and one used hotspot give the panels that show them rows to draw.
    ctx_->dispatch_fallbacks = 3;
    ctx_->interpreter_hotspots[0].used = 1;
    ctx_->interpreter_hotspots[0].entries = 2;
    // A status line is set so the savestate panel has one to draw.
    set_savestate_status("Save", 0, true, nullptr);
    std::vector<uint32_t> frame(GB_SCREEN_WIDTH * GB_SCREEN_HEIGHT, 0xFF346856);

    frontend_set_show_menu(true);
    // Several frames with the menu open let its windows appear before the capture prompt and
    // fullscreen are added.
    for (int i = 0; i < 3; ++i) gb_platform_render_frame(frame.data());
    // A pending binding capture and fullscreen are drawn together for one frame, then both are
    // cleared.
    start_binding_capture(GBBindingCaptureDevice::Controller, GBInputAction::LoadState, 1);
    set_fullscreen_enabled(true);
    gb_platform_render_frame(frame.data());
    clear_binding_capture();
    set_fullscreen_enabled(false);

    // With the menu closed, the overlay is drawn alone, once before and once after a pacing step.
    // That makes 3 + 1 + 2 = 6 presented frames.
    frontend_set_show_menu(false);
    frontend_set_show_overlay(true);
    gb_platform_render_frame(frame.data());  // before any pacing step
    gb_platform_vsync(1);
    gb_platform_render_frame(frame.data());
    EXPECT_EQ(presentation_frame_count(), 6);
}

// Keyboard navigation through the open menu, one key press (down, then up) per presented frame. The first Up
// selects "Resume", the header's one item.
class MenuNavigation : public Menu {
protected:
    // Preset 5 gives every navigation test the same 800x720 window. The first frame lets the menu
    // window take focus before Up selects Resume.
    void SetUp() override {
        Menu::SetUp();
        ASSERT_TRUE(frontend_gui_active());
        apply_window_scale_preset(5);
        frontend_set_show_menu(true);
        present();  // the menu window appears and takes the focus
        press(SDL_SCANCODE_UP);
        ASSERT_EQ(nav_id(), menu_item("Resume"));
    }
    // Each frame polls first so pushed events reach the GUI, and asserts the platform has not been
    // asked to quit.
    void present() {
        ASSERT_TRUE(gb_platform_poll_events(nullptr));
        gb_platform_render_frame(frame_.data());
    }
    void press(SDL_Scancode key) {
        // Down and up go in separate frames, so ImGui sees one press and one release, and
        // navigation moves by one item per call.
        for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
            SDL_Event e = {};
            e.type = type;
            e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.scancode = key;
            // The key code is filled from the scancode so handlers reading either field see the
            // same key.
            e.key.keysym.sym = SDL_GetKeyFromScancode(key);
            SDL_PushEvent(&e);
            present();
        }
    }
    // The item the navigation has selected, and the items named by their labels in the menu window and in the
    // scrolling region.
    static ImGuiID nav_id() { return GImGui->NavId; }
    // An ID is hashed from the window's ID stack, so a label matches an item only if that window
    // drew it under that label.
    static ImGuiID menu_item(const char* label) { return ImGui::FindWindowByName("Corvalux")->GetID(label); }
    static ImGuiID setting(const char* label) {
        // ImGui names child windows after their parent plus a suffix, so the scrolling region is
        // found by its name prefix. rfind from position 0 acts as a starts-with test.
        for (ImGuiWindow* window : GImGui->Windows) {
            if (std::string(window->Name).rfind("Corvalux/SettingsScroll", 0) == 0) return window->GetID(label);
        }
        // Marks the test failed, then returns 0, which matches no drawn item.
        ADD_FAILURE() << "no scrolling region";
        return 0;
    }
    std::vector<uint32_t> frame_ = std::vector<uint32_t>(GB_SCREEN_WIDTH * GB_SCREEN_HEIGHT, 0xFF346856);
};

// Down from Resume enters the scrolling region at its first row, and two Ups retrace the two
// Downs.
TEST_F(MenuNavigation, DownFromResumeReachesTheFirstSetting) {
    press(SDL_SCANCODE_DOWN);
    EXPECT_EQ(nav_id(), setting("Fullscreen"));
    press(SDL_SCANCODE_DOWN);
    EXPECT_EQ(nav_id(), setting("Scaling Mode"));
    press(SDL_SCANCODE_UP);
    press(SDL_SCANCODE_UP);
    EXPECT_EQ(nav_id(), menu_item("Resume"));
}

// Down walks the settings to the bottom row, scrolling the region, and Up walks back to the header.
TEST_F(MenuNavigation, WalksThroughTheSettingsToTheBottomRowAndBack) {
    std::vector<ImGuiID> down;
    // Capped at 200 presses so a navigation that never reaches the bottom row fails instead of
    // looping. Each selection on the way is kept.
    for (int i = 0; i < 200 && nav_id() != menu_item("Reset Display"); ++i) {
        press(SDL_SCANCODE_DOWN);
        down.push_back(nav_id());
    }
    ASSERT_EQ(nav_id(), menu_item("Reset Display"));
    // Rows from across the region must each have been selected on the way down, which shows the
    // region scrolled to them.
    for (const char* label : {"Fullscreen", "Speed %", "Master Volume (%)", "Active Slot", "Reset Controls"}) {
        EXPECT_NE(std::find(down.begin(), down.end(), setting(label)), down.end()) << label;
    }
    // Up is pressed no more times than Down was, stopping as soon as Resume is selected.
    for (size_t i = 0; i < down.size() && nav_id() != menu_item("Resume"); ++i) press(SDL_SCANCODE_UP);
    EXPECT_EQ(nav_id(), menu_item("Resume"));
}

}  // namespace
