/*
 * Checks vexa_note_lcd_transition and vexa_report_performance_counters by capturing stderr. The
 * fixture turns the process-wide vexa_log_lcd_transitions switch on for each test and off again
 * afterwards. at() places the context at a given cycle count and frame offset before each call. A
 * switch-off records where the LCD went dark; a later switch-on closes that span, updates the
 * per-frame and total counters, and prints the span lengths.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "core/switches.h"
#include "diag/lcd_log.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

class LcdLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = gb_context_create(nullptr);
        // The switch is process-wide, so TearDown sets it back to 0.
        vexa_log_lcd_transitions = 1;
    }
    void TearDown() override {
        vexa_log_lcd_transitions = 0;
        gb_context_destroy(ctx);
    }
    void at(uint32_t cycles, uint32_t frame_cycles) {
        ctx->cycles = cycles;
        ctx->frame_cycles = frame_cycles;
    }
    GBContext* ctx = nullptr;
};

TEST_F(LcdLogTest, OffThenOnInOneFrame) {
    CaptureStderr();
    at(1000, 500);
    vexa_note_lcd_transition(ctx, false, 0x91, 0x11, 0, 0);
    ctx->frame_lcd_off_cycles = 300;
    at(1300, 800);
    vexa_note_lcd_transition(ctx, true, 0x11, 0x91, 0, 0);
    // span_cycles is 1300-1000 and span_frame_cycles is 800-500, both 300; span_index is the span
    // count after this close, here 1.
    EXPECT_EQ(GetCapturedStderr(),
              "[LCD] OFF cyc=1000 frame_cycles=500 ly=0 mode=HBLANK old=91 new=11 transition=1\n"
              "[LCD] ON cyc=1300 frame_cycles=800 ly=0 mode=HBLANK old=11 new=91 span_cycles=300 "
              "span_frame_cycles=300 frame_lcd_off_cycles=300 span_index=1\n");
    EXPECT_EQ(ctx->lcd_transitions, 2u);
    EXPECT_EQ(ctx->total_lcd_transitions, 2u);
    EXPECT_EQ(ctx->lcd_spans, 1u);
    EXPECT_EQ(ctx->total_lcd_spans, 1u);
    EXPECT_EQ(ctx->last_lcd_off_span, 300u);
    EXPECT_EQ(ctx->lcd_off, 0);
}

TEST_F(LcdLogTest, SpanAcrossFrameStartAndCycleWrap) {
    at(0xFFFFFF00u, 70000);
    vexa_note_lcd_transition(ctx, false, 0x91, 0x11, 0, 1);
    EXPECT_EQ(ctx->lcd_off, 1);
    EXPECT_EQ(ctx->lcd_off_start_cycles, 0xFFFFFF00u);
    EXPECT_EQ(ctx->lcd_off_start_frame_cycles, 70000u);
    at(0x44, 100);  // the 32-bit cycle counter wrapped and a new frame began
    CaptureStderr();
    vexa_note_lcd_transition(ctx, true, 0x11, 0x91, 0, 1);
    const std::string out = GetCapturedStderr();
    // Both spans use 32-bit unsigned arithmetic: 0x44 - 0xFFFFFF00 wraps to 324, and 100 - 70000
    // wraps to 4294897396.
    EXPECT_NE(out.find(" span_cycles=324 span_frame_cycles=4294897396 "), std::string::npos) << out;
    EXPECT_EQ(ctx->last_lcd_off_span, 324u);
}

TEST_F(LcdLogTest, SwitchOnWithoutSwitchOffClosesNoSpan) {
    ctx->frame_lcd_off_cycles = 12;
    at(5, 5);
    CaptureStderr();
    // With no switch-off recorded, the switch-on still prints and counts a transition, but it
    // reports zero-length spans and leaves the span counters and last_lcd_off_span alone.
    vexa_note_lcd_transition(ctx, true, 0x11, 0x91, 0, 2);
    EXPECT_EQ(GetCapturedStderr(),
              "[LCD] ON cyc=5 frame_cycles=5 ly=0 mode=OAM old=11 new=91 span_cycles=0 span_frame_cycles=0 "
              "frame_lcd_off_cycles=12 span_index=0\n");
    EXPECT_EQ(ctx->lcd_transitions, 1u);
    EXPECT_EQ(ctx->lcd_spans, 0u);
    EXPECT_EQ(ctx->last_lcd_off_span, 0u);
}

TEST_F(LcdLogTest, ModeNames) {
    // Modes 0-3 have names; any other value prints UNKNOWN.
    const std::vector<std::pair<uint8_t, std::string>> cases = {
        {0, "HBLANK"}, {1, "VBLANK"}, {2, "OAM"}, {3, "DRAW"}, {4, "UNKNOWN"}, {255, "UNKNOWN"},
    };
    for (const auto& [mode, name] : cases) {
        CaptureStderr();
        vexa_note_lcd_transition(ctx, false, 0x91, 0x11, 7, mode);
        EXPECT_NE(GetCapturedStderr().find(" ly=7 mode=" + name + " "), std::string::npos) << int{mode};
    }
}

TEST_F(LcdLogTest, SilentWithoutLoggingButStillCounted) {
    // With the switch off nothing is printed, yet the totals and last_lcd_off_span (100 - 0) are
    // still updated.
    vexa_log_lcd_transitions = 0;
    CaptureStderr();
    vexa_note_lcd_transition(ctx, false, 0x91, 0x11, 0, 0);
    at(100, 100);
    vexa_note_lcd_transition(ctx, true, 0x11, 0x91, 0, 0);
    // A null context returns without touching anything.
    vexa_note_lcd_transition(nullptr, true, 0, 0, 0, 0);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(ctx->total_lcd_transitions, 2u);
    EXPECT_EQ(ctx->total_lcd_spans, 1u);
    EXPECT_EQ(ctx->last_lcd_off_span, 100u);
}

TEST_F(LcdLogTest, PerformanceCounterReport) {
    CaptureStderr();
    // A fresh context reports every counter as zero with available=0, and a null context prints
    // nothing, so exactly one line is captured.
    vexa_report_performance_counters(ctx);
    vexa_report_performance_counters(nullptr);
    EXPECT_EQ(GetCapturedStderr(),
              "[PERF-COUNTERS] available=0 tick_commits=0 tick_cycles=0 generated_safepoints=0 direct_transitions=0 "
              "indirect_dispatches=0 generic_reads=0 specialized_reads=0 generic_writes=0 specialized_writes=0 "
              "interpreter_fallbacks=0 ppu_tick_calls=0 ppu_dots=0 ppu_draw_dots=0 ppu_rendered_pixels=0 "
              "ppu_stable_spans=0 ppu_stable_span_dots=0 audio_samples=0\n");
}

}  // namespace
