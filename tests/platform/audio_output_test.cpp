// The audio output ring between the emulation and SDL's audio thread, its gate and the device it feeds.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ostream>
#include <thread>
#include <vector>

#include "audio/audio_stats.h"
#include "platform/audio_output.h"
#include "platform/frontend.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

constexpr uint32_t kCapacity = GB_AUDIO_RING_FRAMES - 1;  // one slot always stays free

// The push results are ignored. Frames become visible to the consumer only when a batch is
// published, not on each push.
void push_frames(uint32_t n, int16_t left = 0, int16_t right = 0) {
    for (uint32_t i = 0; i < n; ++i) audio_ring_push(left, right);
}

// The ring with no device open: the producer and consumer sides are driven directly.
class AudioRing : public ::testing::Test {
protected:
    // With the device closed, only the test pulls from the ring. Resetting with false also clears
    // the underrun counter left by an earlier test.
    void SetUp() override {
        close_audio_output_device();
        audio_stats_init();
        reset_audio_output_buffer(false);
    }
    void TearDown() override { reset_audio_output_buffer(false); }
};

// threshold and low_watermark are the expected start threshold and low watermark for the given
// latency, device rate and device buffer.
struct ThresholdCase {
    uint32_t latency_ms, rate, buffer;
    uint32_t threshold, low_watermark;
};

void PrintTo(const ThresholdCase& c, std::ostream* os) { *os << c.latency_ms << "ms@" << c.rate << "/" << c.buffer; }

class AudioThreshold : public ::testing::TestWithParam<ThresholdCase> {};

// As the cases show, the threshold is latency × rate / 1000, raised to at least the device buffer
// and capped at 8192, and the low watermark is half of it. For example, 80 ms at 44100 Hz gives
// 3528 and 1764. 20 ms gives 882, which is raised to 2048. 250 ms gives 11025, which is capped at
// 8192.
TEST_P(AudioThreshold, FollowsLatencyDeviceBufferAndCap) {
    const ThresholdCase& c = GetParam();
    set_audio_latency_ms(c.latency_ms);
    set_audio_device_format(c.rate, c.buffer);
    apply_audio_latency();
    EXPECT_EQ(audio_device_info().start_threshold, c.threshold);
    EXPECT_EQ(audio_device_info().low_watermark, c.low_watermark);
    close_audio_output_device();
    // Later tests rely on the default latency, so it is restored here.
    set_audio_latency_ms(GB_AUDIO_DEFAULT_LATENCY_MS);
}

INSTANTIATE_TEST_SUITE_P(Audio, AudioThreshold,
                         ::testing::Values(ThresholdCase{80, 44100, 2048, 3528, 1764},
                                           ThresholdCase{20, 44100, 2048, 2048, 1024},
                                           ThresholdCase{250, 44100, 2048, 8192, 4096},
                                           ThresholdCase{1000, 44100, 2048, 8192, 4096},
                                           // No device values yet: 44100 Hz and 512 frames stand in.
                                           ThresholdCase{80, 0, 0, 3528, 1764},
                                           ThresholdCase{1, 0, 0, 512, 256},
                                           ThresholdCase{1, 8000, 1, 8, 4}));

struct VolumeCase {
    int volume;
    bool muted;
    // in is the left input sample, and out is the expected left output for the given volume
    // percent and mute flag.
    int16_t in, out;
};

void PrintTo(const VolumeCase& c, std::ostream* os) { *os << c.volume << (c.muted ? " muted " : " ") << c.in; }

class AudioVolume : public AudioRing, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(AudioVolume, ScalesTruncatesAndClamps) {
    const VolumeCase& c = GetParam();
    // The right channel gets the negated sample, but only the left output is checked.
    push_frames(1, c.in, static_cast<int16_t>(-c.in));
    publish_audio_write_batch();
    int16_t out[2] = {1, 1};
    ASSERT_EQ(audio_ring_pull(out, 1, c.muted, c.volume), 1u);
    EXPECT_EQ(out[0], c.out);
    EXPECT_EQ(audio_queued_frames(), 0u);  // muted or silent, the frame is still consumed
}

// Output is in × volume / 100, truncated toward zero and clamped to int16. So −3 at 50 % gives −1,
// 30000 at 150 % gives 45000, which clamps to 32767, and −30000 at 150 % clamps to −32768. Volume
// 0 and mute both give silence.
INSTANTIATE_TEST_SUITE_P(Audio, AudioVolume,
                         ::testing::Values(VolumeCase{150, false, 30000, 32767}, VolumeCase{150, false, -30000, -32768},
                                           VolumeCase{50, false, -3, -1}, VolumeCase{50, false, 3, 1},
                                           VolumeCase{100, false, -32768, -32768}, VolumeCase{200, false, 100, 200},
                                           VolumeCase{0, false, 1234, 0}, VolumeCase{100, true, 1234, 0}));

// The 32nd push publishes the whole batch and counts it in the statistics in one step. The five
// extra frames stay invisible until they are published explicitly.
TEST_F(AudioRing, PublishesInBatchesOf32) {
    push_frames(31);
    EXPECT_EQ(audio_queued_frames(), 0u);
    EXPECT_EQ(g_audio_stats.total_queued, 0u);
    push_frames(1);
    EXPECT_EQ(audio_queued_frames(), 32u);
    EXPECT_EQ(g_audio_stats.window_queued, 32u);
    push_frames(5);
    publish_audio_write_batch();
    EXPECT_EQ(audio_queued_frames(), 37u);
    EXPECT_EQ(g_audio_stats.total_queued, 37u);
}

// A pull asking for 2048 frames returns the 100 frames it really took and zero-fills the rest.
// Index 199 is the right sample of frame 99, and index 200 is the first silent one, so 2048 − 100
// = 1948 frames count as underrun.
TEST_F(AudioRing, UnderrunPlaysSilenceAndIsFoldedIntoTheStatistics) {
    push_frames(100, 7, 7);
    publish_audio_write_batch();
    std::vector<int16_t> out(2048 * 2, 99);
    EXPECT_EQ(audio_ring_pull(out.data(), 2048, false, 100), 100u);
    EXPECT_EQ(out[199], 7);
    EXPECT_EQ(out[200], 0);
    EXPECT_EQ(out.back(), 0);
    EXPECT_EQ(audio_underrun_frames(), 1948u);

    update_audio_stats_from_ring();
    EXPECT_EQ(g_audio_stats.window_underruns, 1948u);
    // The fold adds only what is new since the last fold, so calling it again leaves the total at
    // 1948.
    update_audio_stats_from_ring();  // folded once only
    EXPECT_EQ(g_audio_stats.total_underruns, 1948u);

    // Resetting with true keeps the underrun count; resetting with false zeroes it.
    reset_audio_output_buffer(true);
    EXPECT_EQ(audio_underrun_frames(), 1948u);
    reset_audio_output_buffer(false);
    EXPECT_EQ(audio_underrun_frames(), 0u);
}

// kCapacity pushes fill the ring and the next push fails. The failed push still publishes the
// frames that were pending but not yet published.
TEST_F(AudioRing, FullRingDropsAndCounts) {
    push_frames(kCapacity);
    EXPECT_EQ(g_audio_stats.total_dropped, 0u);
    EXPECT_FALSE(audio_ring_push(1, 1));
    // The frames pending before the drop are published with it.
    EXPECT_EQ(audio_queued_frames(), kCapacity);
    EXPECT_EQ(g_audio_stats.window_dropped, 1u);
    EXPECT_EQ(g_audio_stats.total_queued, kCapacity);

    int16_t out[2];
    audio_ring_pull(out, 1, false, 100);
    // Consuming one frame frees a slot, so pushing succeeds again.
    EXPECT_TRUE(audio_ring_push(1, 1));
}

TEST_F(AudioRing, CountersStayWhileStatisticsAreOff) {
    g_audio_stats.enabled = 0;
    // One more than capacity forces a drop, but with statistics off neither the queued count nor
    // the dropped count moves.
    push_frames(kCapacity + 1);
    EXPECT_EQ(g_audio_stats.total_queued, 0u);
    EXPECT_EQ(g_audio_stats.total_dropped, 0u);
    update_audio_stats_from_ring();
    EXPECT_EQ(g_audio_stats.buffer_fill, kCapacity);  // the fill is reported regardless
}

TEST_F(AudioRing, WrapsAroundTheEnd) {
    // Move both positions near the end, then read a run that crosses it.
    push_frames(GB_AUDIO_RING_FRAMES - 40);
    publish_audio_write_batch();
    std::vector<int16_t> sink((GB_AUDIO_RING_FRAMES - 40) * 2);
    audio_ring_pull(sink.data(), GB_AUDIO_RING_FRAMES - 40, false, 100);
    for (int16_t i = 0; i < 100; ++i) audio_ring_push(i, static_cast<int16_t>(-i));
    publish_audio_write_batch();
    std::vector<int16_t> out(200);
    ASSERT_EQ(audio_ring_pull(out.data(), 100, false, 100), 100u);
    for (int16_t i = 0; i < 100; ++i) {
        ASSERT_EQ(out[i * 2], i);
        ASSERT_EQ(out[i * 2 + 1], -i);
    }
}

// Producer and consumer on two threads: every frame is seen once, in order, whole, or was counted as dropped.
TEST_F(AudioRing, ThreadedProducerAndConsumerLoseNothingUncounted) {
    // Frame i carries i's low 16 bits in the left sample. The right sample carries i's bits 16–23
    // in its high byte and a copy of the left sample's high byte in its low byte. Two million fits
    // in 24 bits.
    constexpr uint32_t kFrames = 2'000'000;
    std::atomic<bool> produced{false};
    std::vector<uint32_t> seen;
    seen.reserve(kFrames);
    uint64_t torn = 0;

    std::thread consumer([&] {
        std::vector<int16_t> out(4096 * 2);
        uint32_t chunk = 1;
        for (;;) {
            // done is read before the pull. If it was already set, an empty pull with an empty
            // queue means every published frame has been seen. Reading it after the pull could
            // stop while frames published in between were still queued.
            const bool done = produced.load(std::memory_order_acquire);
            const uint32_t n = audio_ring_pull(out.data(), chunk, false, 100);
            for (uint32_t i = 0; i < n; ++i) {
                const auto lo = static_cast<uint16_t>(out[i * 2]);
                const auto hi = static_cast<uint16_t>(out[i * 2 + 1]);
                // The high half repeats the low half's top bits, so a torn frame shows.
                if ((hi & 0xFF) != (lo >> 8)) ++torn;
                // The frame number is rebuilt as (hi >> 8) << 16 | lo, the inverse of the
                // producer's encoding.
                seen.push_back((static_cast<uint32_t>(hi >> 8) << 16) | lo);
            }
            if (done && n == 0 && audio_queued_frames() == 0) break;
            // Varies the pull size between 1 and 4093 (1, 8, 57, 400, …), so pulls hit many
            // positions relative to batches and the wrap.
            chunk = chunk * 7 % 4093 + 1;
        }
    });
    // Numbering starts at 1, so the sequence strictly increases from the first frame.
    for (uint32_t i = 1; i <= kFrames; ++i) {
        const auto lo = static_cast<uint16_t>(i);
        const auto hi = static_cast<uint16_t>(((i >> 16) << 8) | (lo >> 8));
        audio_ring_push(static_cast<int16_t>(lo), static_cast<int16_t>(hi));
    }
    // Publishes any partial batch before done is set, so the consumer's empty-queue test sees
    // every frame.
    publish_audio_write_batch();
    // The release store pairs with the consumer's acquire load, so the final publish is visible
    // once done reads true.
    produced.store(true, std::memory_order_release);
    consumer.join();

    EXPECT_EQ(torn, 0u);
    // Statistics are on from SetUp, so each frame is either seen or counted as dropped, and the
    // queued count matches exactly what was consumed.
    EXPECT_EQ(seen.size() + g_audio_stats.total_dropped, kFrames);
    EXPECT_EQ(g_audio_stats.total_queued, seen.size());
    bool ordered = true;
    // Strictly increasing values rule out both repeats and reordering.
    for (size_t i = 1; i < seen.size(); ++i) ordered = ordered && seen[i] > seen[i - 1];
    EXPECT_TRUE(ordered);
    ASSERT_FALSE(seen.empty());
    EXPECT_LE(seen.back(), kFrames);
}

// A long run against a simulated device that pulls 2048 frames per callback at `rate_permille` of the rate the
// emulation produces at. The frames carry their sequence number, so every one left out shows.
struct DrainCase {
    const char* name;
    uint32_t rate_permille;
    uint32_t latency_ms;
};

void PrintTo(const DrainCase& c, std::ostream* os) { *os << c.name; }

// This fixture also opens latency settings, so its teardown closes the device and restores the
// default latency.
class AudioDrain : public AudioRing, public ::testing::WithParamInterface<DrainCase> {
protected:
    void TearDown() override {
        AudioRing::TearDown();
        close_audio_output_device();
        set_audio_latency_ms(GB_AUDIO_DEFAULT_LATENCY_MS);
    }
};

// One frame is produced per loop step. At 997 ‰ the device pulls 2048 frames every 2048 × 1000 /
// 997 ≈ 2054.2 produced frames. The producer therefore gains about 6 frames per pull, and the ring
// has to drop them.
TEST_P(AudioDrain, QueueStaysNearTheTargetLatency) {
    const DrainCase& c = GetParam();
    constexpr uint32_t kPull = 2048;
    constexpr uint64_t kFrames = 5ull * 60 * 44100;  // five minutes
    set_audio_latency_ms(c.latency_ms);
    set_audio_device_format(44100, kPull);
    apply_audio_latency();
    reset_audio_output_buffer(false);
    const uint32_t threshold = audio_device_info().start_threshold;

    std::vector<int16_t> out(GB_AUDIO_RING_FRAMES * 2);
    uint64_t next = 0, left_out = 0, longer_gaps = 0, last_gap = 0, closest_gaps = UINT64_MAX;
    const auto play = [&](uint32_t frames) {
        const uint32_t n = audio_ring_pull(out.data(), frames, false, 100);
        for (uint32_t i = 0; i < n; ++i) {
            // The sequence number comes back from the left sample (low 16 bits) and the right
            // sample (high bits). Five minutes is 13,230,000 frames, so the high part never
            // exceeds 201.
            const uint64_t seq =
                static_cast<uint16_t>(out[i * 2]) | uint64_t{static_cast<uint16_t>(out[i * 2 + 1])} << 16;
            // Any frame skipped before seq was dropped. longer_gaps counts skips of more than one
            // frame, left_out totals the skipped frames, and closest_gaps keeps the smallest
            // distance between two skips.
            if (seq != next) {
                longer_gaps += seq != next + 1;
                left_out += seq - next;
                if (last_gap != 0) closest_gaps = std::min(closest_gaps, seq - last_gap);
                last_gap = seq;
            }
            next = seq + 1;
        }
    };
    uint32_t max_fill = 0, max_fill_late = 0;
    double next_pull = -1;  // the device starts once the threshold is queued
    for (uint64_t produced = 0; produced < kFrames; ++produced) {
        audio_ring_push(static_cast<int16_t>(produced & 0xFFFF), static_cast<int16_t>(produced >> 16));
        // The simulated device starts on the frame where the queue first reaches the threshold,
        // matching a real device's unpause.
        if (next_pull < 0 && audio_queued_frames() >= threshold) next_pull = static_cast<double>(produced);
        if (next_pull < 0 || static_cast<double>(produced) < next_pull) continue;
        next_pull += kPull * 1000.0 / c.rate_permille;
        const uint32_t fill = audio_queued_frames();
        max_fill = std::max(max_fill, fill);
        // The late maximum is taken only in the second half, once the queue has settled. It must
        // stay above the threshold, showing that dropping didn't drain the queue below the target.
        if (produced > kFrames / 2) max_fill_late = std::max(max_fill_late, fill);
        play(kPull);
    }
    // The device never asked for more than was queued.
    EXPECT_EQ(audio_underrun_frames(), 0u);
    publish_audio_write_batch();
    // The remaining frames are drained so that kFrames − next counts only frames dropped after the
    // last one played.
    play(audio_queued_frames());
    // Every frame was played or counted as dropped.
    EXPECT_EQ(g_audio_stats.total_dropped, left_out + (kFrames - next));
    // At the exact rate nothing is dropped, and the queue never exceeds the threshold plus one
    // pull.
    if (c.rate_permille >= 1000) {
        EXPECT_EQ(g_audio_stats.total_dropped, 0u);
        EXPECT_LE(max_fill, threshold + kPull);
        return;
    }
    // The drift is taken out one frame at a time, far apart, and the queue stays near the target: at most the
    // device's pull on top of the threshold, and never far below it.
    EXPECT_GT(left_out, 0u);
    EXPECT_EQ(longer_gaps, 0u);
    EXPECT_GE(closest_gaps, 128u);
    EXPECT_LE(max_fill, threshold + kPull + 128);
    EXPECT_GT(max_fill_late, threshold);
}

INSTANTIATE_TEST_SUITE_P(Audio, AudioDrain,
                         ::testing::Values(DrainCase{"rightRate", 1000, 80}, DrainCase{"slowBy3Permille", 997, 80},
                                           DrainCase{"slowBy6Permille", 994, 80},
                                           DrainCase{"slowAtShortLatency", 997, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

// With SDL's dummy driver a real device opens; its pause state follows the gate.
class AudioDevice : public ::testing::Test {
protected:
    // The dummy driver is chosen through the environment before the subsystem starts, so a device
    // opens without sound hardware. An empty target name selects the system default.
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0);
        audio_stats_init();
        set_audio_target_device_name("");
    }
    // Every gate input goes back to its default, and the subsystem is shut so the next SetUp
    // starts it cleanly.
    void TearDown() override {
        close_audio_output_device();
        reset_audio_output_buffer(false);
        frontend_set_speed_percent(100);
        frontend_set_fast_forward_active(false);
        frontend_set_max_speed_mode(false);
        set_app_suspended(false);
        set_audio_output_enabled(true);
        set_audio_target_device_name("");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    static bool paused() { return SDL_GetAudioDeviceStatus(audio_output_device()) == SDL_AUDIO_PAUSED; }
};

TEST_F(AudioDevice, OpensPausedAndPlaysOnceTheThresholdIsQueued) {
    CaptureStderr();
    reopen_audio_output_device(false);
    const std::string err = GetCapturedStderr();
    ASSERT_NE(audio_output_device(), 0u);
    // 80 ms at 44100 Hz gives the 3528-frame threshold checked next.
    EXPECT_NE(err.find("[SDL] Audio initialized: 44100 Hz, 2 channels, device 'System Default', buffer 2048 samples, "
                       "target latency 80 ms\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(audio_device_info().start_threshold, 3528u);
    EXPECT_TRUE(paused());

    // Frames arrive in batches of 32. After 3520 samples (110 batches) the queue is just below
    // 3528. The next batch brings it to 3552 and unpauses the device.
    for (uint32_t i = 0; i < 3520; ++i) on_audio_sample(nullptr, 1, 1);
    EXPECT_TRUE(paused());
    for (uint32_t i = 0; i < 32; ++i) on_audio_sample(nullptr, 1, 1);
    EXPECT_FALSE(paused());

    // Leaving 100 % pauses the device at once and the producer throws samples away uncounted.
    frontend_set_speed_percent(99);
    refresh_audio_device_pause_state();
    EXPECT_TRUE(paused());
    // Once the gate closes, the statistics must not move at all: the samples are neither queued
    // nor counted as dropped.
    const uint64_t queued = g_audio_stats.total_queued, dropped = g_audio_stats.total_dropped;
    for (int i = 0; i < 64; ++i) on_audio_sample(nullptr, 1, 1);
    EXPECT_EQ(g_audio_stats.total_queued, queued);
    EXPECT_EQ(g_audio_stats.total_dropped, dropped);
}

TEST_F(AudioDevice, RingResetPausesUntilTheThresholdAgain) {
    reopen_audio_output_device(false);
    ASSERT_NE(audio_output_device(), 0u);
    // 4096 frames exceed the 3528 threshold, so the device is playing before the reset.
    for (uint32_t i = 0; i < 4096; ++i) on_audio_sample(nullptr, 1, 1);
    EXPECT_FALSE(paused());
    reset_audio_output_buffer(true);
    EXPECT_TRUE(paused());
    EXPECT_EQ(audio_queued_frames(), 0u);
}

struct GateCase {
    const char* name;
    int speed;
    bool fast_forward, max_speed, enabled, suspended;
    bool runs;
};

void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class AudioGate : public AudioDevice, public ::testing::WithParamInterface<GateCase> {};

// Thirty-two samples make exactly one batch, so the queue holds 32 when the gate is open and 0
// when it is closed.
TEST_P(AudioGate, SoundOnlyAtExactly100Percent) {
    reopen_audio_output_device(false);
    ASSERT_NE(audio_output_device(), 0u);
    const GateCase& c = GetParam();
    frontend_set_speed_percent(c.speed);
    frontend_set_fast_forward_active(c.fast_forward);
    frontend_set_max_speed_mode(c.max_speed);
    set_audio_output_enabled(c.enabled);
    set_app_suspended(c.suspended);
    EXPECT_EQ(audio_output_should_run(), c.runs);
    for (int i = 0; i < 32; ++i) on_audio_sample(nullptr, 1, 1);
    EXPECT_EQ(audio_queued_frames(), c.runs ? 32u : 0u);
}

// Speeds 0 and −5 let sound run like 100; 99 and 101 do not. Any one of fast-forward, max speed,
// disabled output or suspension closes the gate.
INSTANTIATE_TEST_SUITE_P(Audio, AudioGate,
                         ::testing::Values(GateCase{"speed100", 100, false, false, true, false, true},
                                           GateCase{"speed0", 0, false, false, true, false, true},
                                           GateCase{"speedMinus5", -5, false, false, true, false, true},
                                           GateCase{"speed99", 99, false, false, true, false, false},
                                           GateCase{"speed101", 101, false, false, true, false, false},
                                           GateCase{"fastForward", 100, true, false, true, false, false},
                                           GateCase{"maxSpeed", 100, false, true, true, false, false},
                                           GateCase{"disabled", 100, false, false, false, false, false},
                                           GateCase{"suspended", 100, false, false, true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioDevice, MissingRequestedDeviceFallsBackToTheDefault) {
    set_audio_target_device_name("No Such Output");
    CaptureStderr();
    // The missing device's name is logged, and the default output opens instead of leaving no
    // device.
    reopen_audio_output_device(true);
    const std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("[SDL] Failed to open requested audio device 'No Such Output': "), std::string::npos) << err;
    EXPECT_NE(err.find(". Falling back to default output.\n"), std::string::npos) << err;
    ASSERT_NE(audio_output_device(), 0u);
    EXPECT_EQ(audio_active_device_name(), "System Default");

    close_audio_output_device();
    EXPECT_EQ(audio_output_device(), 0u);
    // A closed device reports the standard sample rate, a zero buffer and threshold, and an empty
    // name.
    const GBAudioDeviceInfo closed = audio_device_info();
    EXPECT_EQ(closed.sample_rate, GB_AUDIO_SAMPLE_RATE);
    EXPECT_EQ(closed.buffer_samples, 0u);
    EXPECT_EQ(closed.start_threshold, 0u);
    EXPECT_TRUE(audio_active_device_name().empty());
}

TEST_F(AudioDevice, DeviceListHoldsOnlyNamedDevicesAndNeedsTheSubsystem) {
    refresh_audio_output_devices();
    ASSERT_FALSE(audio_output_devices().empty()) << "the dummy driver lists its one device";
    for (const std::string& name : audio_output_devices()) EXPECT_FALSE(name.empty());
    // With the subsystem stopped, both the list and the open attempt come up empty.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    refresh_audio_output_devices();
    EXPECT_TRUE(audio_output_devices().empty());
    reopen_audio_output_device(false);  // nothing to open without the subsystem
    EXPECT_EQ(audio_output_device(), 0u);
    // Restarted so that TearDown's SDL_QuitSubSystem has a running subsystem to stop.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0);
}

}  // namespace
