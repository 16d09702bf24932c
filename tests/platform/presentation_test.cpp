// Presentation: the viewport of each scaling mode, the palettes, pacing arithmetic and frame dumps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/platform_sdl.h"
#include "platform/presentation.h"
#include "ppu/ppu.h"
#include "support/process.h"
#include "support/temp_files.h"

namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// 160 × 144, which is 23040 pixels per frame.
constexpr int kPixels = GB_SCREEN_WIDTH * GB_SCREEN_HEIGHT;

struct ViewportCase {
    GBRenderScalingMode mode;
    int w, h;
    SDL_Rect expected;
};

// Modes past the fourth print as "other", so mode 9 does not index past the name table.
void PrintTo(const ViewportCase& c, std::ostream* os) {
    const int mode = static_cast<int>(c.mode);
    *os << (mode < 4 ? g_render_scaling_mode_names[mode] : "other") << " " << c.w << "x" << c.h;
}

class Viewport : public ::testing::TestWithParam<ViewportCase> {};

TEST_P(Viewport, CentresThePicture) {
    const ViewportCase& c = GetParam();
    const SDL_Rect r = compute_game_viewport(c.w, c.h, c.mode);
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.w, c.expected.w);
    EXPECT_EQ(r.h, c.expected.h);
}

using M = GBRenderScalingMode;
// PixelPerfect takes the largest whole scale that fits, never below 1, and centres the picture.
// For 1000x700 that is min(6, 4) = 4, a 640x576 picture at ((1000-640)/2, (700-576)/2) = (180,
// 62). For 100x100 it stays at scale 1 and goes negative, at (-30, -22). AspectFill covers the
// window: a width of 1000 gives a height of 900 and y = -90. AspectFit in 1001x721 gives a width
// of 801 at x = 100. Stretch fills the window. A non-positive size falls back to 160x144 at the
// origin, and mode 9 fills the window.
INSTANTIATE_TEST_SUITE_P(Presentation, Viewport,
                         ::testing::Values(ViewportCase{M::PixelPerfect, 800, 720, {0, 0, 800, 720}},
                                           ViewportCase{M::PixelPerfect, 1000, 720, {100, 0, 800, 720}},
                                           ViewportCase{M::PixelPerfect, 1000, 700, {180, 62, 640, 576}},
                                           ViewportCase{M::PixelPerfect, 100, 100, {-30, -22, 160, 144}},
                                           ViewportCase{M::AspectFill, 1000, 720, {0, -90, 1000, 900}},
                                           ViewportCase{M::AspectFit, 1000, 720, {100, 0, 800, 720}},
                                           ViewportCase{M::AspectFit, 1001, 721, {100, 0, 801, 721}},
                                           ViewportCase{M::Stretch, 1000, 700, {0, 0, 1000, 700}},
                                           ViewportCase{M::AspectFit, 0, -4, {0, 0, 160, 144}},
                                           ViewportCase{static_cast<M>(9), 333, 222, {0, 0, 333, 222}}));

// setting is the chosen speed percent; effective is what frontend_effective_speed_percent must
// report given the two mode flags.
struct SpeedCase {
    int setting;
    bool fast_forward, max_speed;
    int effective;
};

void PrintTo(const SpeedCase& c, std::ostream* os) {
    *os << c.setting << (c.fast_forward ? " ff" : "") << (c.max_speed ? " max" : "");
}

class PacingSpeed : public ::testing::TestWithParam<SpeedCase> {
protected:
    // The speed settings are global, so each case restores them.
    void TearDown() override {
        frontend_set_speed_percent(100);
        frontend_set_fast_forward_active(false);
        frontend_set_max_speed_mode(false);
    }
};

// The divisor must be the effective speed times 4194304; at 100 % that is 419430400.
TEST_P(PacingSpeed, DivisorFollowsTheEffectiveSpeed) {
    const SpeedCase& c = GetParam();
    frontend_set_speed_percent(c.setting);
    frontend_set_fast_forward_active(c.fast_forward);
    frontend_set_max_speed_mode(c.max_speed);
    EXPECT_EQ(frontend_effective_speed_percent(), c.effective);
    EXPECT_EQ(pacing_divisor(), static_cast<uint64_t>(c.effective) * 4194304);
}

// A setting of 0 or below counts as 100. Fast-forward raises the speed to at least 250: 80 and 249
// both give 250, while 300 stays 300. Max speed gives 500 whatever the setting or fast-forward.
INSTANTIATE_TEST_SUITE_P(Presentation, PacingSpeed,
                         ::testing::Values(SpeedCase{100, false, false, 100}, SpeedCase{0, false, false, 100},
                                           SpeedCase{-5, false, false, 100}, SpeedCase{10, false, false, 10},
                                           SpeedCase{300, true, false, 300}, SpeedCase{80, true, false, 250},
                                           SpeedCase{249, true, false, 250}, SpeedCase{80, false, true, 500},
                                           SpeedCase{1000, true, true, 500}));

TEST(Pacing, RemainderMakesTheLongRunExact) {
    // A nanosecond counter at 100 %: one frame is about 16.74 ms, and sixty frames lose nothing to rounding.
    const uint64_t freq = 1'000'000'000, divisor = 100ull * 4194304;
    uint64_t remainder = 0, total = 0;
    // The exact share is 70224 × 10^9 × 100 / 419430400 = 16742706.3, so 16742706 ticks are
    // returned and 125337600 is left in remainder for the next call.
    EXPECT_EQ(pacing_step_ticks(&remainder, 70224, freq, divisor), 16742706u);
    total = 16742706;
    // Fifty-nine more steps make sixty. The summed ticks and the final remainder must equal the
    // exact 128-bit quotient and remainder.
    for (int i = 1; i < 60; ++i) total += pacing_step_ticks(&remainder, 70224, freq, divisor);
    const unsigned __int128 exact = static_cast<unsigned __int128>(60) * 70224 * freq * 100;
    EXPECT_EQ(total, static_cast<uint64_t>(exact / divisor));
    EXPECT_EQ(remainder, static_cast<uint64_t>(exact % divisor));

    // Below one tick: the target still moves by one and the whole accumulation is kept.
    remainder = 0;
    // The numerator is 1 × 1 × 100 = 100, far below the divisor of 419430400.
    EXPECT_EQ(pacing_step_ticks(&remainder, 1, 1, divisor), 1u);
    EXPECT_EQ(remainder, 100u);

    // A whole LCD-off stretch at a nanosecond counter does not overflow.
    remainder = 0;
    // 0xFFFFFFFF × 10^9 × 100 exceeds 64 bits, so the expected value is worked out in 128-bit
    // arithmetic, while the result itself fits.
    EXPECT_EQ(pacing_step_ticks(&remainder, 0xFFFFFFFFu, freq, divisor),
              static_cast<uint64_t>(static_cast<unsigned __int128>(0xFFFFFFFFu) * freq * 100 / divisor));
}

// With a step of 10, being 30 past next (three steps) changes nothing. At 31 past, next moves to
// the current time and remainder is cleared.
TEST(Pacing, MoreThanThreeStepsLateRestartsFromNow) {
    uint64_t next = 1000, remainder = 55;
    EXPECT_FALSE(pacing_drop_if_late(&next, &remainder, 1030, 10));
    EXPECT_EQ(next, 1000u);
    EXPECT_EQ(remainder, 55u);
    EXPECT_TRUE(pacing_drop_if_late(&next, &remainder, 1031, 10));
    EXPECT_EQ(next, 1031u);
    EXPECT_EQ(remainder, 0u);
}

// A frame as its dump file holds it.
std::vector<uint8_t> ppm(const std::vector<uint32_t>& f) {
    // Binary PPM: this fixed header, then the red, green and blue bytes of each ARGB pixel, with
    // alpha dropped.
    const std::string header = "P6\n160 144\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    for (uint32_t px : f) {
        bytes.push_back(static_cast<uint8_t>(px >> 16));
        bytes.push_back(static_cast<uint8_t>(px >> 8));
        bytes.push_back(static_cast<uint8_t>(px));
    }
    return bytes;
}

// Entry k of each table corresponds to entry k of the others: the remap takes kGreen[k] or
// kPictureUnitShades[k] to kPocket[k] or kAmber[k].
constexpr uint32_t kGreen[4] = {0xFFE0F8D0, 0xFF88C070, 0xFF346856, 0xFF081820};
constexpr uint32_t kPocket[4] = {0xFFFFFFFF, 0xFFAAAAAA, 0xFF555555, 0xFF000000};
constexpr uint32_t kAmber[4] = {0xFFFFB000, 0xFFCB4F0E, 0xFF800000, 0xFF330000};
// What the picture unit draws a DMG game in.
constexpr uint32_t kPictureUnitShades[4] = {0xFFE6F6CD, 0xFF73BD62, 0xFF319C52, 0xFF081010};

// Palette 0 leaves every key as it is, while palettes 1 and 2 replace it. A colour one off a key,
// or a key with a different alpha byte, passes through unchanged.
TEST(Palette, RemapsOnlyTheKeyColours) {
    for (int k = 0; k < 4; ++k) {
        for (const uint32_t key : {kGreen[k], kPictureUnitShades[k]}) {
            EXPECT_EQ(palette_remap_pixel(key, 0), key);
            EXPECT_EQ(palette_remap_pixel(key, 1), kPocket[k]);
            EXPECT_EQ(palette_remap_pixel(key, 2), kAmber[k]);
        }
    }
    EXPECT_EQ(palette_remap_pixel(0xFFE6F6CE, 2), 0xFFE6F6CEu);  // a colour of a CGB game
    EXPECT_EQ(palette_remap_pixel(0x00E0F8D0, 1), 0x00E0F8D0u);  // the whole value is the key
}

// A windowed front end on the dummy drivers at scale 1, so the picture fills the window pixel for pixel.
class PalettePresentation : public ::testing::Test {
protected:
    // Scale 1 makes the window 160x144, so reading back the renderer gives the frame pixel for
    // pixel.
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("CORVALUX_BENCHMARK");
        gb_platform_set_benchmark_mode(false);
        ASSERT_TRUE(gb_platform_init(1));
        ASSERT_NE(frontend_renderer(), nullptr);
    }
    // The palette, dump list and screenshot prefix are global, so they are reset before shutdown.
    void TearDown() override {
        frontend_set_palette_idx(0);
        gb_platform_set_dump_frames("");
        gb_platform_set_screenshot_prefix("screenshot");
        gb_platform_shutdown();
    }
    // Reads the renderer's current output as ARGB8888, with a pitch of one frame row.
    static std::vector<uint32_t> shown() {
        std::vector<uint32_t> px(kPixels);
        EXPECT_EQ(SDL_RenderReadPixels(frontend_renderer(), nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(),
                                       GB_SCREEN_WIDTH * sizeof(uint32_t)),
                  0)
            << SDL_GetError();
        return px;
    }
};

TEST_F(PalettePresentation, ChosenPaletteRecoloursTheGameButNotItsDump) {
    // Four bands of the picture unit's shades, 40 columns each.
    std::vector<uint32_t> frame(kPixels);
    for (int i = 0; i < kPixels; ++i) frame[i] = kPictureUnitShades[(i % GB_SCREEN_WIDTH) / 40];
    const std::string prefix = temp_path("palette") + "/shot";
    // The prefix's folder is created first so that the dump can be written into it.
    fs::create_directories(fs::path(prefix).parent_path());
    gb_platform_set_screenshot_prefix(prefix.c_str());
    gb_platform_set_dump_frames("3");

    const uint32_t* const rows[3] = {kPictureUnitShades, kPocket, kAmber};
    for (int palette = 0; palette < 3; ++palette) {
        frontend_set_palette_idx(palette);
        // Captured so that the dump's hash and save lines stay out of the test output.
        CaptureStdout();
        gb_platform_render_frame(frame.data());
        GetCapturedStdout();
        const std::vector<uint32_t> px = shown();
        for (int k = 0; k < 4; ++k) {
            // Index k * 40 is the first column of band k on the top row. Index kPixels - 1 - (3 -
            // k) * 40 is the last column of band k on the bottom row, for example column 39 when k
            // is 0. Both must show the palette's k-th colour.
            EXPECT_EQ(px[k * 40], rows[palette][k]) << "palette " << palette << " shade " << k;
            EXPECT_EQ(px[kPixels - 1 - (3 - k) * 40], rows[palette][k]) << "palette " << palette << " shade " << k;
        }
    }
    // Frame 3 was shown in amber; its dump holds the picture unit's shades.
    EXPECT_EQ(read_file(prefix + "_00003.ppm"), ppm(frame));
}

// Headless: nothing is drawn, but frames are counted and dumped.
class FrameDump : public ::testing::Test {
protected:
    // Benchmark mode before init gives a headless start. The prefix goes through "./" and "x/..",
    // and the expected messages print plain out_/shot paths.
    void SetUp() override {
        gb_platform_set_benchmark_mode(true);
        ASSERT_TRUE(gb_platform_init(5));
        out_ = temp_path("out");
        fs::create_directories(out_);
        gb_platform_set_screenshot_prefix((out_ + "/./x/../shot").c_str());
    }
    // The dump lists, the prefix and benchmark mode are global, so they are reset for the next
    // test.
    void TearDown() override {
        gb_platform_set_dump_frames("");
        gb_platform_set_dump_present_frames("");
        gb_platform_set_screenshot_prefix("screenshot");
        gb_platform_shutdown();
        gb_platform_set_benchmark_mode(false);
    }
    // Makes an opaque frame whose low 24 bits depend on both the seed and the pixel position, so
    // frames of different seeds differ.
    static std::vector<uint32_t> frame(uint32_t seed) {
        std::vector<uint32_t> f(kPixels);
        for (int i = 0; i < kPixels; ++i) f[i] = 0xFF000000u | ((seed * 0x9E3779B1u + i * 2654435761u) & 0xFFFFFF);
        return f;
    }
    // Builds the expected line: starting from 0, the hash is multiplied by 33 and XORed with each
    // pixel in turn, then printed as eight upper-case hex digits.
    static std::string hash_line(int number, const std::vector<uint32_t>& f) {
        uint32_t hash = 0;
        for (uint32_t px : f) hash = (hash * 33) ^ px;
        char line[64];
        std::snprintf(line, sizeof(line), "[AUTO] Frame %d hash: %08X\n", number, hash);
        return line;
    }
    std::string file(const std::string& name) const { return out_ + "/" + name; }
    std::string out_;
};

TEST_F(FrameDump, ListedGuestFramesAreWrittenWithTheirHash) {
    // Empty entries are skipped, so only guest frames 2 and 3 are dumped.
    gb_platform_set_dump_frames("2,,3,");
    CaptureStdout();
    for (uint32_t i = 1; i <= 3; ++i) gb_platform_render_frame(frame(i).data());
    // A null frame is neither counted nor presented, so both counters stay at 3.
    gb_platform_render_frame(nullptr);  // nothing at all
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(out, hash_line(2, frame(2)) + "[AUTO] Saved screenshot: " + file("shot_00002.ppm") + "\n" +
                       hash_line(3, frame(3)) + "[AUTO] Saved screenshot: " + file("shot_00003.ppm") + "\n");
    EXPECT_EQ(read_file(file("shot_00002.ppm")), ppm(frame(2)));
    EXPECT_EQ(read_file(file("shot_00003.ppm")), ppm(frame(3)));
    EXPECT_FALSE(fs::exists(file("shot_00001.ppm")));
    EXPECT_EQ(presentation_frame_count(), 3);
    EXPECT_EQ(presentation_present_count(), 3u);
}

// Each presentation made while a listed guest frame is current writes a file named by that frame's
// number and by the running presentation count.
TEST_F(FrameDump, EveryPresentationOfAListedFrameGetsItsOwnFile) {
    gb_platform_set_dump_present_frames("2");
    // Frame 1 takes presentation 1, so frame 2's files start at presentation 000002.
    gb_platform_render_frame(frame(1).data());
    CaptureStdout();
    gb_platform_render_frame(frame(2).data());
    // Presentations without a new guest frame show the stored frame, not the one passed in.
    gb_platform_present_framebuffer(frame(9).data());
    gb_platform_render_lcd_off_frame();
    const std::string out = GetCapturedStdout();
    for (const char* name : {"shot_guest_00002_present_000002.ppm", "shot_guest_00002_present_000003.ppm",
                             "shot_guest_00002_present_000004.ppm"}) {
        EXPECT_EQ(read_file(file(name)), ppm(frame(2))) << name;
    }
    EXPECT_EQ(count_of(out, "[AUTO] Frame 2 hash: "), 3u);
    // Once guest frame 3 replaces it, presentation 5 is not dumped.
    gb_platform_render_frame(frame(3).data());
    EXPECT_FALSE(fs::exists(file("shot_guest_00003_present_000005.ppm")));
}

// Before any guest frame the guest number is 0. The LCD-off presentation dumps a solid 0xFFE0F8D0
// frame. A framebuffer presented with no stored guest frame is dumped as passed in.
TEST_F(FrameDump, LcdOffFrameBeforeAnyGuestFrame) {
    gb_platform_set_dump_present_frames("0");
    CaptureStdout();
    gb_platform_render_lcd_off_frame();
    gb_platform_present_framebuffer(frame(4).data());
    GetCapturedStdout();
    EXPECT_EQ(read_file(file("shot_guest_00000_present_000001.ppm")),
              ppm(std::vector<uint32_t>(kPixels, 0xFFE0F8D0)));
    EXPECT_EQ(read_file(file("shot_guest_00000_present_000002.ppm")), ppm(frame(4)));
    EXPECT_EQ(presentation_frame_count(), 0);
}

// Only the first hundred entries are kept, so the trailing 1 is dropped and frame 1 prints
// nothing.
TEST_F(FrameDump, ListKeepsTheFirstHundredAndUnwritableFilesOnlyHash) {
    std::string list;
    for (int i = 0; i < 100; ++i) list += "1000,";
    gb_platform_set_dump_frames((list + "1").c_str());
    CaptureStdout();
    gb_platform_render_frame(frame(1).data());
    EXPECT_EQ(GetCapturedStdout(), "");

    // Passing null to either setter keeps the value set before it, so frame 2 is listed while the
    // prefix points into a missing folder. The hash line is still printed, but no save line.
    gb_platform_set_dump_frames("2");
    gb_platform_set_dump_frames(nullptr);  // unchanged
    gb_platform_set_screenshot_prefix((out_ + "/missing/shot").c_str());
    gb_platform_set_screenshot_prefix(nullptr);
    CaptureStdout();
    gb_platform_render_frame(frame(2).data());
    EXPECT_EQ(GetCapturedStdout(), hash_line(2, frame(2)));
}

// Headless vsync records cycles without waiting. A count of 0 is recorded as 70224 cycles,
// vsync_ms stays 0 and the step total does not move. A nonzero count is recorded as given, and a
// null info pointer is accepted.
TEST_F(FrameDump, HeadlessPacingRecordsCyclesWithoutWaiting) {
    const uint32_t steps = presentation_timing_totals().steps;
    gb_platform_vsync(0);
    GBTimingInfo t = {};
    gb_platform_get_timing_info(&t);
    EXPECT_EQ(t.vsync_cycles, 70224u);
    EXPECT_EQ(t.vsync_ms, 0.0);
    EXPECT_EQ(presentation_timing_totals().steps, steps);
    gb_platform_vsync(1234);
    gb_platform_get_timing_info(&t);
    EXPECT_EQ(t.vsync_cycles, 1234u);
    gb_platform_get_timing_info(nullptr);
}

}  // namespace
