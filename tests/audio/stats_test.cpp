// The process-wide audio statistics: windows, console lines and the overlay summary.
#include <gtest/gtest.h>

#include <string>

#include "audio/audio_stats.h"
#include "audio_rig.h"

namespace {

// g_audio_stats is a single process-wide record that rig creation also touches, so it is reset
// before and after each test.
class AudioStats : public testing::Test {
protected:
    void SetUp() override { audio_stats_init(); }
    void TearDown() override { audio_stats_init(); }
};

TEST_F(AudioStats, InitClearsEverythingAndEnables) {
    g_audio_stats.total_dropped = 5;
    g_audio_stats.log_to_console = 1;
    audio_stats_init();
    EXPECT_EQ(g_audio_stats.total_dropped, 0u);
    // Init also turns console logging off; set_log_to_console turns it back on.
    EXPECT_EQ(g_audio_stats.log_to_console, 0);
    EXPECT_EQ(g_audio_stats.enabled, 1);
    audio_stats_set_log_to_console(true);
    EXPECT_EQ(g_audio_stats.log_to_console, 1);
}

TEST_F(AudioStats, WindowOpensOnFirstTickAndClosesAfterOneSecond) {
    // The first tick after init only records where the window starts.
    audio_stats_tick(5000);
    EXPECT_EQ(g_audio_stats.window_start_ms, 5000u);
    g_audio_stats.window_generated = 44100;
    g_audio_stats.window_queued = 44000;
    g_audio_stats.window_dropped = 3;
    g_audio_stats.window_underruns = 2;
    // At 999 ms into the window nothing has closed yet: last_generated stays 0 and the window
    // counters keep their values.
    audio_stats_tick(5999);
    EXPECT_EQ(g_audio_stats.last_generated, 0u);
    EXPECT_EQ(g_audio_stats.window_start_ms, 5000u);

    // At exactly 1000 ms the window closes. The rate is generated per second, here 44100 over 1 s.
    // Counts move to last_*, the window counters reset, and the new window starts at this tick.
    audio_stats_tick(6000);
    EXPECT_FLOAT_EQ(g_audio_stats.measured_rate, 44100.0f);
    EXPECT_EQ(g_audio_stats.last_generated, 44100u);
    EXPECT_EQ(g_audio_stats.last_queued, 44000u);
    EXPECT_EQ(g_audio_stats.last_dropped, 3u);
    EXPECT_EQ(g_audio_stats.window_generated, 0u);
    EXPECT_EQ(g_audio_stats.window_queued, 0u);
    EXPECT_EQ(g_audio_stats.window_dropped, 0u);
    EXPECT_EQ(g_audio_stats.window_underruns, 0u);
    EXPECT_EQ(g_audio_stats.window_start_ms, 6000u);

    g_audio_stats.enabled = 0;
    g_audio_stats.window_generated = 9;
    // With enabled cleared, ticks do nothing, so even a tick 3 s later leaves the window counter
    // alone.
    audio_stats_tick(9000);
    EXPECT_EQ(g_audio_stats.window_generated, 9u);
}

TEST_F(AudioStats, ClosingWindowPrintsTheLineAndWarnings) {
    struct Case {
        uint32_t generated, dropped, underruns, fill;
        const char* expected;
    };
    // The buffer time is fill / rate: 4410 / 44100 = 100.0 ms, and 300 / 44100 = 6.8 ms, which is
    // low enough to warn. 441 dropped of 44099 generated is 1.0%, which also warns.
    const Case kCases[] = {
        {44100, 0, 0, 4410,
         "[AUDIO] Rate: 44100 Hz (expected: 44100) | Generated: 44100 | Queued: 7 | Dropped: 0 | Buffer: "
         "4410/16384 samples (100.0 ms) | Underruns: 0\n"},
        {44099, 441, 4, 4410,
         "[AUDIO] Rate: 44099 Hz (expected: 44100) | Generated: 44099 | Queued: 7 | Dropped: 441 | Buffer: "
         "4410/16384 samples (100.0 ms) | Underruns: 4\n"
         "[AUDIO] WARNING: 1.0% samples dropped!\n"},
        {44100, 0, 0, 300,
         "[AUDIO] Rate: 44100 Hz (expected: 44100) | Generated: 44100 | Queued: 7 | Dropped: 0 | Buffer: "
         "300/16384 samples (6.8 ms) | Underruns: 0\n"
         "[AUDIO] WARNING: Low buffer (6.8 ms) - risk of underrun!\n"},
    };
    for (const auto& c : kCases) {
        audio_stats_init();
        audio_stats_set_log_to_console(true);
        audio_stats_update_buffer(c.fill, 16384, 44100);
        // Opening the window at 100 ms lets the tick at 1100 ms close it exactly one second later.
        audio_stats_tick(100);
        g_audio_stats.window_generated = c.generated;
        g_audio_stats.window_queued = 7;
        g_audio_stats.window_dropped = c.dropped;
        g_audio_stats.window_underruns = c.underruns;
        testing::internal::CaptureStdout();
        audio_stats_tick(1100);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
    }
    // With console logging off, closing a window prints nothing.
    audio_stats_set_log_to_console(false);
    testing::internal::CaptureStdout();
    audio_stats_tick(2100);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(AudioStats, BufferUpdateIsUngatedAndKeepsMillisecondsWithoutARate) {
    g_audio_stats.enabled = 0;
    // 882 / 44100 = 20 ms, and the update runs even with statistics disabled.
    audio_stats_update_buffer(882, 16384, 44100);
    EXPECT_FLOAT_EQ(g_audio_stats.buffer_ms, 20.0f);
    EXPECT_EQ(g_audio_stats.peak_fill, 882u);
    // A device rate of 0 cannot give a duration, so buffer_ms keeps its 20 ms while fill, capacity
    // and rate still update. peak_fill keeps the larger 882.
    audio_stats_update_buffer(100, 8192, 0);
    EXPECT_FLOAT_EQ(g_audio_stats.buffer_ms, 20.0f);
    EXPECT_EQ(g_audio_stats.buffer_fill, 100u);
    EXPECT_EQ(g_audio_stats.buffer_capacity, 8192u);
    EXPECT_EQ(g_audio_stats.device_sample_rate, 0u);
    EXPECT_EQ(g_audio_stats.peak_fill, 882u);
}

TEST_F(AudioStats, SummaryStatusAndText) {
    // After init every value is zero, and a 0 ms buffer already counts as low.
    EXPECT_STREQ(audio_stats_get_summary(),
                 "Audio: 0 Hz | Buf: 0 ms | Fill: 0/0 | LOW BUF\nDropped: 0 | Underruns: 0 | Drop Rate: 0.00%");
    struct Case {
        uint32_t last_dropped, window_underruns;
        float buffer_ms;
        const char* status;
    };
    // Status order: drops in the last window win over underruns, and underruns win over a buffer
    // under 15 ms. 14.9 ms is LOW BUF and 15.0 ms is OK.
    constexpr Case kCases[] = {
        {5, 3, 40.0f, "DROPS!"}, {0, 3, 40.0f, "XRUN"}, {0, 0, 14.9f, "LOW BUF"}, {0, 0, 15.0f, "OK"},
    };
    for (const auto& c : kCases) {
        g_audio_stats.last_dropped = c.last_dropped;
        g_audio_stats.window_underruns = c.window_underruns;
        g_audio_stats.buffer_ms = c.buffer_ms;
        const std::string text = audio_stats_get_summary();
        EXPECT_NE(text.find(std::string("| ") + c.status + "\n"), std::string::npos) << text;
    }
    // Rate and buffer are rounded to whole numbers (44098.6 to 44099, 23.4 to 23). Dropped and
    // Underruns show totals, while the drop rate uses the last window: 100 / 40000 = 0.25%.
    g_audio_stats.measured_rate = 44098.6f;
    g_audio_stats.buffer_ms = 23.4f;
    g_audio_stats.buffer_fill = 1032;
    g_audio_stats.buffer_capacity = 16384;
    g_audio_stats.last_generated = 40000;
    g_audio_stats.last_dropped = 100;
    g_audio_stats.total_dropped = 1234;
    g_audio_stats.total_underruns = 56;
    EXPECT_STREQ(audio_stats_get_summary(),
                 "Audio: 44099 Hz | Buf: 23 ms | Fill: 1032/16384 | DROPS!\nDropped: 1234 | Underruns: 56 | Drop "
                 "Rate: 0.25%");
}

TEST_F(AudioStats, SoundUnitCountsEverySampleWhileEnabled) {
    AudioRig rig;  // creating a context with sound re-initialises the statistics
    // One second of cycles makes 44100 samples, each counted once in the window and once in the
    // total.
    rig.run(4194304);
    EXPECT_EQ(g_audio_stats.window_generated, 44100u);
    EXPECT_EQ(g_audio_stats.total_generated, 44100u);
    // Setting enabled to 2 stops the counting, but the unit still produces its next 44100 samples.
    g_audio_stats.enabled = 2;
    rig.run(4194304);
    EXPECT_EQ(g_audio_stats.total_generated, 44100u);
    EXPECT_EQ(rig.samples().size(), 88200u);
}

}  // namespace
