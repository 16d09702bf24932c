// Front-end start-up and shutdown on SDL's dummy drivers: the window size preset and safe repeated shutdowns.
#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>

#include "platform/frontend.h"
#include "platform/platform_sdl.h"
#include "platform/presentation.h"

namespace {

// Each test starts on SDL's dummy video and audio drivers with benchmark mode cleared in both the
// environment and the flag. TearDown shuts down and clears the flag again, so a test that goes
// headless or fails to start leaves nothing for the next one.
class Platform : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("CORVALUX_BENCHMARK");
        gb_platform_set_benchmark_mode(false);
    }
    void TearDown() override {
        gb_platform_shutdown();
        gb_platform_set_benchmark_mode(false);
    }
};

// scale is what gb_platform_init receives; width and height are the window size it must produce.
struct ScaleCase {
    int scale;
    int width, height;
};

// Names the case in test listings.
void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.scale; }

class PlatformScale : public Platform, public ::testing::WithParamInterface<ScaleCase> {};

// Init must create the window, renderer and streaming texture, and both the window and the game
// viewport must match the case's size.
TEST_P(PlatformScale, WindowFollowsTheClampedScale) {
    ASSERT_TRUE(gb_platform_init(GetParam().scale));
    ASSERT_NE(frontend_window(), nullptr);
    ASSERT_NE(frontend_renderer(), nullptr);
    ASSERT_NE(streaming_texture(), nullptr);
    int w = 0, h = 0;
    SDL_GetWindowSize(frontend_window(), &w, &h);
    EXPECT_EQ(w, GetParam().width);
    EXPECT_EQ(h, GetParam().height);
    EXPECT_EQ(frontend_game_viewport().w, GetParam().width);
    EXPECT_EQ(frontend_game_viewport().h, GetParam().height);
    EXPECT_TRUE(frontend_gui_active());
    EXPECT_FALSE(gb_platform_is_headless());
}

// Scales 0 and -3 both give 160x144, as scale 1 would; 5 gives 800x720 (5 × 160 by 5 × 144); 12
// gives 1280x1152, the size of scale 8.
INSTANTIATE_TEST_SUITE_P(Platform, PlatformScale,
                         ::testing::Values(ScaleCase{0, 160, 144}, ScaleCase{-3, 160, 144}, ScaleCase{5, 800, 720},
                                           ScaleCase{12, 1280, 1152}));

// Benchmark mode set before init makes the start headless, even though a scale is passed.
TEST_F(Platform, HeadlessStartHasNoWindowAndShutsDownTwice) {
    gb_platform_set_benchmark_mode(true);
    ASSERT_TRUE(gb_platform_init(5));
    EXPECT_TRUE(gb_platform_is_headless());
    EXPECT_EQ(frontend_window(), nullptr);
    EXPECT_EQ(frontend_renderer(), nullptr);
    EXPECT_EQ(streaming_texture(), nullptr);
    EXPECT_FALSE(frontend_gui_active());
    gb_platform_shutdown();
    gb_platform_shutdown();
}

// An unknown video driver makes init fail. Shutting down after that, even twice, must be harmless,
// and the next init with the dummy driver must succeed.
TEST_F(Platform, FailedStartLeavesNothingToRelease) {
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    EXPECT_FALSE(gb_platform_init(5));
    EXPECT_EQ(frontend_window(), nullptr);
    EXPECT_EQ(frontend_renderer(), nullptr);
    EXPECT_FALSE(frontend_gui_active());
    gb_platform_shutdown();
    gb_platform_shutdown();
    // A later start works again.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    EXPECT_TRUE(gb_platform_init(1));
}

// After one shutdown every handle reads null, the registered context included, so the second call
// has nothing left to release.
TEST_F(Platform, WindowedShutdownReleasesEverythingOnce) {
    ASSERT_TRUE(gb_platform_init(2));
    gb_platform_shutdown();
    EXPECT_EQ(frontend_window(), nullptr);
    EXPECT_EQ(frontend_renderer(), nullptr);
    EXPECT_EQ(streaming_texture(), nullptr);
    EXPECT_EQ(frontend_registered_context(), nullptr);
    EXPECT_FALSE(frontend_gui_active());
    gb_platform_shutdown();
}

// The smooth-transition setting chosen before init is still in force after it, and it can be
// changed while running.
TEST_F(Platform, SmoothSettingIsKeptAcrossStarts) {
    gb_platform_set_smooth_lcd_transitions(false);
    gb_platform_set_benchmark_mode(true);
    ASSERT_TRUE(gb_platform_init(5));
    EXPECT_FALSE(gb_platform_get_smooth_lcd_transitions());
    gb_platform_set_smooth_lcd_transitions(true);
    EXPECT_TRUE(gb_platform_get_smooth_lcd_transitions());
    EXPECT_EQ(gb_platform_get_exit_action(), 0);
}

}  // namespace
