// The raw sample capture and the sound trace, written into a scratch directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "audio/audio_debug.h"
#include "audio_rig.h"
#include "support/temp_files.h"

namespace fs = std::filesystem;

namespace {

// Fixture that runs each test inside its own scratch directory and puts the debug switches back
// afterwards, because those switches are set through free functions with no rig argument and so
// carry over between tests.
class AudioDebug : public testing::Test {
protected:
    void SetUp() override {
        // The capture files have fixed names in the working directory.
        previous_ = fs::current_path();
        dir_ = temp_path("cwd");
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    void TearDown() override {
        // Turning capture or trace off can print a status line; capturing stdout here keeps that
        // line out of the test log.
        testing::internal::CaptureStdout();
        gb_audio_set_debug(false);
        gb_audio_set_debug_trace(false);
        // Ten seconds gives the same 441000-frame limit as 0 does, so this puts the limit back to
        // that value.
        gb_audio_set_debug_capture_seconds(10);
        testing::internal::GetCapturedStdout();
        // The working directory is restored only after both debug switches are off.
        fs::current_path(previous_);
    }

    // Size of the capture so far, or 0 when the file has not been created yet, which is also how a
    // still-buffered capture looks.
    static uintmax_t raw_size() { return fs::exists("debug_audio.raw") ? fs::file_size("debug_audio.raw") : 0; }

    fs::path previous_, dir_;
};

TEST_F(AudioDebug, CaptureSecondsGiveTheFrameLimit) {
    struct Case {
        uint32_t seconds;
        int32_t frames;
    };
    // The limit is seconds times 44100 frames, and 0 gives the same limit as 10. 48695 * 44100 =
    // 2147449500 still fits in int32, while 48696 * 44100 = 2147493600 passes 2147483647 and
    // clamps to 0x7FFFFFFF.
    constexpr Case kCases[] = {
        {0, 441000}, {10, 441000}, {1, 44100}, {48695, 48695 * 44100}, {48696, 0x7FFFFFFF}, {50000, 0x7FFFFFFF},
    };
    for (const auto& c : kCases) {
        gb_audio_set_debug_capture_seconds(c.seconds);
        EXPECT_EQ(audio_debug_capture_limit(), c.frames) << c.seconds;
    }
}

TEST_F(AudioDebug, OneSecondCaptureWritesExactlyItsFrames) {
    AudioRig rig;
    hold_channel1_high(rig);
    gb_audio_set_debug_capture_seconds(1);
    testing::internal::CaptureStdout();
    gb_audio_set_debug(true);
    // One and a half seconds of cycles. The 44100-frame limit is reached after the first second,
    // and that prints the completion line.
    rig.run(4194304 * 3 / 2);
    gb_audio_set_debug(true);  // already on: nothing restarts
    rig.run(4194304 / 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[AUDIO] Debug audio capture enabled\n"
              "[AUDIO] Debug capture complete. Wrote 44100 samples to debug_audio.raw\n"
              "[AUDIO] Debug audio capture enabled\n");

    const std::string raw = read_text("debug_audio.raw");
    // Each stereo frame is two int16 values, so 44100 frames make 176400 bytes; the extra half
    // second run after the limit added nothing.
    ASSERT_EQ(raw.size(), 176400u);
    // Spot-check every 997th frame against the rig's own samples, reading the interleaved
    // left/right pair at byte offset 4 * i.
    for (size_t i = 0; i < 44100; i += 997) {
        int16_t frame[2];
        std::memcpy(frame, raw.data() + 4 * i, 4);
        ASSERT_EQ((StereoFrame{frame[0], frame[1]}), rig.samples()[i]) << i;
    }

    // Off and on again starts a new file with the next sample.
    testing::internal::CaptureStdout();
    gb_audio_set_debug(false);
    gb_audio_set_debug(true);
    testing::internal::GetCapturedStdout();
    const size_t before = rig.samples().size();
    rig.run(4194304 / 4);
    // Push buffered samples to the file before measuring; without this the size would lag behind
    // the samples produced.
    audio_debug_capture_flush();
    // The new file holds only the samples produced after the restart, at 4 bytes each.
    EXPECT_EQ(raw_size(), 4 * (rig.samples().size() - before));
}

TEST_F(AudioDebug, ResetEndsTheCaptureAndPowerOffPausesIt) {
    AudioRig rig;
    testing::internal::CaptureStdout();
    gb_audio_set_debug(true);
    testing::internal::GetCapturedStdout();
    rig.run(100000);
    const size_t produced = rig.samples().size();
    // Samples stay in memory until a flush point, so nothing has reached the file yet.
    EXPECT_EQ(raw_size(), 0u);  // still buffered
    // Resetting the context flushes and ends the capture, so every sample produced so far is
    // written.
    gb_context_reset(rig.ctx(), true);
    EXPECT_EQ(raw_size(), 4 * produced);

    // With NR52 cleared the unit produces no samples, so the file keeps its size.
    rig.write(0xFF26, 0x00);
    rig.run(100000);
    EXPECT_EQ(raw_size(), 4 * produced);
    rig.write(0xFF26, 0x80);
    rig.run(96);  // the first sample after the reset truncates the file
    audio_debug_capture_flush();
    // Only the one frame produced after power-on is left, which shows the file was rewritten from
    // the start rather than appended to.
    EXPECT_EQ(raw_size(), 4u);
}

TEST_F(AudioDebug, TraceLogsWritesStatesAndSampleSummaries) {
    AudioRig rig;
    testing::internal::CaptureStdout();
    gb_audio_set_debug_trace(true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[AUDIO] Debug audio trace enabled\n");

    rig.write(0xFF26, 0x80);
    // These go to unused register slots and wave RAM; as the expectations below show, addresses
    // with no register name of their own are logged with the WAVE label.
    for (const uint16_t addr : {0xFF10, 0xFF15, 0xFF1F, 0xFF23, 0xFF27, 0xFF3A}) rig.write(addr, 0x00);
    hold_channel1_high(rig);
    rig.run(4194304 + 100);

    std::istringstream log(read_text("debug_audio_trace.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 16u);
    EXPECT_EQ(lines[0], "[WRITE] cyc=0 addr=FF26 NR52 <= 80");
    EXPECT_EQ(lines[1],
              "[STATE] cyc=0 reason=nr52-power-on nr50=77 nr51=F3 nr52=81 | ch1 en=0 len=0 vol=0 duty=2 freq=1792 "
              "pos=0 | ch2 en=0 len=0 vol=0 duty=0 freq=1792 pos=0 | ch3 en=0 len=0 level=0 freq=1792 pos=0 | ch4 "
              "en=0 len=0 vol=0 poly=00 lfsr=0000");
    EXPECT_EQ(lines[2], "[WRITE] cyc=0 addr=FF10 NR10 <= 00");
    EXPECT_EQ(lines[3], "[WRITE] cyc=0 addr=FF15 WAVE <= 00");
    EXPECT_EQ(lines[4], "[WRITE] cyc=0 addr=FF1F WAVE <= 00");
    EXPECT_EQ(lines[5], "[WRITE] cyc=0 addr=FF23 NR44 <= 00");
    EXPECT_EQ(lines[6], "[WRITE] cyc=0 addr=FF27 WAVE <= 00");
    EXPECT_EQ(lines[7], "[WRITE] cyc=0 addr=FF3A WAVE <= 00");
    // The entries between the wave writes and this one come from hold_channel1_high and are not
    // checked one by one; its NR14 write triggers channel 1.
    EXPECT_EQ(lines[13], "[WRITE] cyc=0 addr=FF14 NR14 <= 80");
    // rfind(prefix, 0) == 0 is a prefix test, so only the front of the state line is fixed and the
    // later channel fields can be anything.
    EXPECT_EQ(lines[14].rfind("[STATE] cyc=0 reason=trigger-ch1 nr50=77 nr51=11 nr52=81 | ch1 en=1 len=64 vol=15 "
                              "duty=3 freq=0 pos=0 |",
                              0),
              0u)
        << lines[14];
    // Sample 1 arrives after one sample period, about 0.02 ms. Its value 7680 is 15 * 8 * 64, the
    // level the mixer tests expect from channel 1 at master volume 0x77.
    EXPECT_EQ(lines[15], "[FIRST-NONZERO] sample=1 time_ms=0.02 cyc=0 left=7680 right=7680 ch=[15,0,0,0]");
    EXPECT_NE(lines[16].find("reason=first-nonzero"), std::string::npos);

    size_t nonzero = 0;
    int peak = 0;
    // Work out the one-second summary from the rig's own samples: the count of non-zero left
    // values and the largest absolute left value among the first 44100.
    for (size_t i = 0; i < 44100; ++i) {
        nonzero += rig.samples()[i].left != 0;
        peak = std::max(peak, std::abs(int{rig.samples()[i].left}));
    }
    // 4194304 + 100 cycles cover exactly one per-second summary, so the log ends with that line
    // and the state line that follows it.
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_EQ(lines[17], "[SECOND 1] cyc=0 nonzero=" + std::to_string(nonzero) +
                             "/44100 peak=" + std::to_string(peak) +
                             " ch1=44100 ch2=0 ch3=0 ch4=0");
    EXPECT_NE(lines[18].find("reason=second-summary"), std::string::npos);

    // A reset closes the trace; its own state line starts the file afresh.
    gb_context_reset(rig.ctx(), true);
    std::istringstream after(read_text("debug_audio_trace.log"));
    std::string first;
    std::getline(after, first);
    EXPECT_EQ(first.rfind("[STATE] cyc=0 reason=reset ", 0), 0u) << first;
    // The reset state line must be the only line in the file.
    EXPECT_FALSE(std::getline(after, first));

    gb_audio_set_debug_trace(false);
    fs::remove("debug_audio_trace.log");
    rig.write(0xFF26, 0x80);
    // With tracing off, a register write no longer creates the log file.
    EXPECT_FALSE(fs::exists("debug_audio_trace.log"));
}

}  // namespace
