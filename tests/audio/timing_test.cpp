// Time: frame-sequencer edges, the sample clock, batching, the mixer, the DC filter and clamping.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "audio/apu.h"
#include "audio_rig.h"
#include "core/bus.h"
#include "core/clock.h"
#include "core/switches.h"

namespace {

TEST(AudioTiming, OneSecondGives44100SamplesAnd512Steps) {
    for (const bool double_speed : {false, true}) {
        SCOPED_TRACE(double_speed ? "double speed" : "normal speed");
        AudioRig rig;
        rig.set_double_speed(double_speed);
        // In double speed the rig needs twice as many cycles per sample, so the first sample comes
        // after 192 cycles instead of 96.
        const uint32_t first = double_speed ? 192 : 96;
        rig.run(first - 1);
        EXPECT_TRUE(rig.samples().empty());
        rig.run(1);
        EXPECT_EQ(rig.samples().size(), 1u);

        AudioRig second;
        second.set_double_speed(double_speed);
        // 512 frame-sequencer steps make one second: the step counter wraps through 0-7, and the
        // sound clock advances 4194304 cycles at either speed.
        for (uint32_t step = 0; step < 512; ++step) {
            const uint32_t before = second.apu().frame_sequencer_step;
            second.run_steps(1);
            ASSERT_EQ(second.apu().frame_sequencer_step, (before + 1) & 7) << step;
        }
        EXPECT_EQ(second.samples().size(), 44100u);
        EXPECT_EQ(second.apu().elapsed_cycles, 4194304u);
    }
}

TEST(AudioTiming, CyclesUntilSampleIsTheExactDistance) {
    AudioRig rig;
    EXPECT_EQ(gb_audio_cycles_until_sample(&rig.apu()), 96u);
    for (size_t n = 0; n < 2000; ++n) {
        const uint32_t due = gb_audio_cycles_until_sample(&rig.apu());
        // 4194304 / 44100 is about 95.1, so after the first 96-cycle wait the distance is always
        // 95 or 96.
        ASSERT_TRUE(n == 0 || due == 95 || due == 96) << due;
        // Running one cycle short must not produce the sample, and the last cycle must.
        rig.run(due - 1);
        ASSERT_EQ(rig.samples().size(), n);
        rig.run(1);
        ASSERT_EQ(rig.samples().size(), n + 1);
    }
}

TEST(AudioTiming, FrameSequencerStepsOnTheFallingDividerBit) {
    struct Case {
        bool double_speed;
        uint16_t div;
        uint32_t increments;
        uint32_t steps;
    };
    // A step happens when divider bit 12 falls from 1 to 0, or bit 13 in double speed. For
    // example, 0x1234 + 0xA000 = 0xB234 passes 0x2000, 0x4000, 0x6000, 0x8000 and 0xA000, which is
    // 5 steps. 0xFFFF + 1 wraps to 0 and also falls. In double speed, 0x1FFF to 0x2000 drops only
    // bit 12, so no step, while 0x1C000 increments give 0x1C000 / 0x4000 = 7 steps.
    constexpr Case kCases[] = {
        {false, 0x0000, 0x1FFF, 0}, {false, 0x0000, 0x2000, 1}, {false, 0x1FFF, 1, 1},
        {false, 0x2000, 0x1FFF, 0}, {false, 0xFFFF, 1, 1},      {false, 0x1234, 0xA000, 5},
        {true, 0x0000, 0x3FFF, 0},  {true, 0x0000, 0x4000, 1},  {true, 0x3FFF, 1, 1},
        {true, 0x1FFF, 1, 0},       {true, 0x0000, 0x1C000, 7},
    };
    for (const auto& c : kCases) {
        AudioRig rig;
        rig.set_double_speed(c.double_speed);
        rig.set_div(c.div);
        rig.run(c.increments);
        // The unit powers on at step 7, so (step + 1) mod 8 counts the steps taken; this works for
        // up to 7.
        EXPECT_EQ((rig.apu().frame_sequencer_step + 1) & 7, c.steps)
            << c.double_speed << std::hex << " " << c.div << " " << c.increments;
    }
}

// A sample due on the very increment at which the bit falls already sees that step's length clock.
TEST(AudioTiming, StepComesBeforeTheSoundCycleOfItsIncrement) {
    for (const uint16_t div : {uint16_t{0x1FFF}, uint16_t{0x1FFE}}) {
        AudioRig rig;
        hold_channel1_high(rig);
        rig.write(0xFF11, 0xFF);  // length 1
        rig.write(0xFF14, 0x40);
        rig.set_div(div);
        // The phase sits one increment before the next sample, so the single run(1) makes a sample
        // and, for 0x1FFF, also makes bit 12 fall.
        rig.apu().sample_phase = 0x400000 - 44100;
        rig.run(1);
        ASSERT_EQ(rig.samples().size(), 1u);
        // With 0x1FFE the bit does not fall, the length is kept, and the sample is the full 15 * 8
        // * 64. With 0x1FFF the length clock disables channel 1 first, so the sample is 0.
        const bool stepped = div == 0x1FFF;
        EXPECT_EQ(rig.apu().ch1_enabled, stepped ? 0 : 1);
        EXPECT_EQ(rig.samples()[0].left, stepped ? 0 : 15 * 8 * 64);
    }
}

TEST(AudioTiming, DivWriteStepsWhenTheWatchedBitWasSet) {
    struct Case {
        uint16_t old_div;
        bool double_speed, powered, steps;
    };
    // Resetting DIV drops the watched bit to 0, so a step happens only if that bit was set. 0x1000
    // and 0xF000 have bit 12 set and 0x0FFF does not. In double speed 0x2000 has bit 13 set and
    // 0x1000 does not. A powered-off unit does not step.
    constexpr Case kCases[] = {
        {0x1000, false, true, true},  {0x0FFF, false, true, false}, {0xF000, false, true, true},
        {0x2000, true, true, true},   {0x1000, true, true, false},  {0x1000, false, false, false},
    };
    for (const auto& c : kCases) {
        AudioRig rig;
        if (!c.powered) rig.write(0xFF26, 0x00);
        rig.apu().frame_sequencer_step = 3;
        gb_audio_div_reset(&rig.apu(), c.old_div, c.double_speed);
        EXPECT_EQ(rig.apu().frame_sequencer_step, c.steps ? 4u : 3u) << std::hex << c.old_div;
    }
    // A null unit is accepted and ignored.
    gb_audio_div_reset(nullptr, 0x1000, false);
}

TEST(AudioTiming, PoweredOffUnitIsFrozenAndSilent) {
    AudioRig rig;
    rig.write(0xFF26, 0x00);
    const GBAudio before = rig.apu();
    rig.run(4194304);
    EXPECT_TRUE(rig.samples().empty());
    EXPECT_EQ(rig.apu().elapsed_cycles, before.elapsed_cycles);
    EXPECT_EQ(rig.apu().frame_sequencer_step, before.frame_sequencer_step);
    // A powered-off unit reports 0xFFFFFFFF cycles until the next sample.
    EXPECT_EQ(gb_audio_cycles_until_sample(&rig.apu()), 0xFFFFFFFFu);
    // Stepping a null unit is accepted as well.
    gb_audio_step_timed(nullptr, 0, 1000, false, 0);
}

// The machine's clock steps the unit in batches unless eager stepping is forced; both must hand out the
// same samples for the same program of ticks, register writes, DIV writes and speed switches.
TEST(AudioTiming, BatchedAndEagerClockGiveIdenticalSamples) {
    GBConfig config{};
    config.audio_enabled = 1;
    config.serial_enabled = 1;
    config.model = GB_MODEL_CGB;
    AudioRig eager(&config), lazy(&config);
    // A fixed seed makes the million-operation program the same on every run.
    std::mt19937 rng(20240611);
    constexpr uint16_t kRegisters[] = {0xFF10, 0xFF11, 0xFF12, 0xFF13, 0xFF14, 0xFF16, 0xFF17, 0xFF18, 0xFF19,
                                       0xFF1A, 0xFF1B, 0xFF1C, 0xFF1D, 0xFF1E, 0xFF20, 0xFF21, 0xFF22, 0xFF23,
                                       0xFF24, 0xFF25, 0xFF30, 0xFF37, 0xFF3F};
    // The global flag is set only while the eager rig acts, so the lazy rig goes through the
    // batched path.
    const auto both = [&](auto&& action) {
        vexa_force_eager_audio = 1;
        action(eager.ctx());
        vexa_force_eager_audio = 0;
        action(lazy.ctx());
    };
    for (int op = 0; op < 1000000; ++op) {
        // Roughly 94% ticks, 5.5% register writes, 0.2% DIV resets, 0.1% speed switches and 0.2%
        // NR52 writes, a quarter of which power the unit off.
        const uint32_t roll = rng() % 1000;
        if (roll < 940) {
            // One tick in eight is 1 to 3 cycles, which is not a multiple of 4; the rest are
            // multiples of 4 from 4 to 24.
            const uint32_t n = (rng() % 8 == 0) ? 1 + rng() % 3 : 4 * (1 + rng() % 6);
            both([n](GBContext* ctx) { gb_tick(ctx, n); });
        } else if (roll < 995) {
            const uint16_t addr = kRegisters[rng() % std::size(kRegisters)];
            uint8_t value = static_cast<uint8_t>(rng());
            const uint8_t reg = addr & 0xFF;
            if (reg == 0x12 || reg == 0x17 || reg == 0x21) value |= 0x08;  // mostly audible
            both([addr, value](GBContext* ctx) { gb_write8(ctx, addr, value); });
        } else if (roll < 997) {
            both([](GBContext* ctx) { gb_write8(ctx, 0xFF04, 0); });
        } else if (roll < 998) {
            // What a speed switch does to the sound unit: settle the batch at the old speed.
            both([](GBContext* ctx) {
                vexa_audio_sync(ctx);
                ctx->cgb_double_speed ^= 1;
            });
        } else {
            const uint8_t power = (rng() % 4 == 0) ? 0x00 : 0x80;
            both([power](GBContext* ctx) { gb_write8(ctx, 0xFF26, power); });
        }
    }
    // Settle any pending batch before comparing; otherwise the lazy rig could still owe the cycles
    // it has not stepped.
    both([](GBContext* ctx) { vexa_audio_sync(ctx); });
    ASSERT_GT(eager.samples().size(), 50000u);
    size_t audible = 0;
    for (const auto& s : eager.samples()) audible += s.left != 0 || s.right != 0;
    // More than half the samples must be audible, so the check is not comparing two silent
    // streams.
    EXPECT_GT(audible, eager.samples().size() / 2);
    ASSERT_EQ(lazy.samples().size(), eager.samples().size());
    EXPECT_TRUE(lazy.samples() == eager.samples());
    // Beyond the samples, the whole unit state must match byte for byte.
    EXPECT_EQ(std::memcmp(&lazy.apu(), &eager.apu(), sizeof(GBAudio)), 0);
}

// Channel 1 held high gives a constant +15 to the mixer; the first sample is the filter input itself.
TEST(AudioMixer, RoutingAndVolumeScaleTheFirstSample) {
    struct Case {
        uint8_t nr51, nr50;
        int16_t left, right;
    };
    // NR51 bit 4 routes channel 1 left and bit 0 routes it right. NR50's upper nibble sets the
    // left level and the lower nibble the right, each as a (level + 1) multiplier. So 15 * 8 * 64
    // = 7680, right level 0 gives 15 * 1 * 64 = 960, left level 3 gives 15 * 4 * 64 = 3840, and
    // 0xEE leaves both channel 1 bits clear.
    constexpr Case kCases[] = {
        {0x11, 0x77, 7680, 7680}, {0x10, 0x77, 7680, 0}, {0x01, 0x70, 0, 960},
        {0x11, 0x30, 3840, 960},  {0x00, 0x77, 0, 0},    {0xEE, 0x77, 0, 0},
    };
    for (const auto& c : kCases) {
        AudioRig rig;
        hold_channel1_high(rig);
        rig.write(0xFF25, c.nr51);
        rig.write(0xFF24, c.nr50);
        rig.run(96);
        ASSERT_EQ(rig.samples().size(), 1u);
        EXPECT_EQ(rig.samples()[0], (StereoFrame{c.left, c.right})) << std::hex << int{c.nr51} << " " << int{c.nr50};
    }
}

// Fills all 16 wave bytes with one value, turns the wave DAC on, sets the output level and
// triggers channel 3 with both frequency registers at 0.
void start_wave(AudioRig& rig, uint8_t byte, uint8_t nr32) {
    for (uint16_t a = 0xFF30; a <= 0xFF3F; ++a) rig.write(a, byte);
    rig.write(0xFF1A, 0x80);
    rig.write(0xFF1C, nr32);
    rig.write(0xFF1D, 0x00);
    rig.write(0xFF1E, 0x80);
}

TEST(AudioMixer, WaveOutputLevels) {
    struct Case {
        uint8_t nr32, byte;
        int amplitude;
    };
    // The output is the 4-bit sample shifted right by (level - 1), minus 8. Level 1 gives 15 - 8 =
    // 7, level 2 gives (15 >> 1) - 8 = -1, level 3 with 0x88 gives (8 >> 2) - 8 = -6, and level 0
    // gives 0 rather than -8.
    constexpr Case kCases[] = {
        {0x00, 0xFF, 0}, {0x20, 0xFF, 7}, {0x20, 0x00, -8}, {0x40, 0xFF, -1},
        {0x40, 0x00, -8}, {0x60, 0xFF, -5}, {0x60, 0x88, -6},
    };
    for (const auto& c : kCases) {
        AudioRig rig;
        // 0x44 routes channel 3 to both sides, and master level 0 is a multiplier of 1, so the
        // sample is amplitude * 64.
        rig.write(0xFF25, 0x44);
        rig.write(0xFF24, 0x00);
        start_wave(rig, c.byte, c.nr32);
        rig.run(96);
        ASSERT_EQ(rig.samples().size(), 1u);
        EXPECT_EQ(rig.samples()[0].left, c.amplitude * 64) << std::hex << int{c.nr32} << " " << int{c.byte};
    }
}

// The filter passes a step and then decays by 0x7F80/0x8000 per sample, rounding down: a positive
// level falls to exactly 0, while rounding down holds a negative one once it is above -256.
TEST(AudioMixer, DcFilterResponseToAConstantInput) {
    struct Case {
        uint8_t byte;
        int16_t first, second, third, settled;
    };
    // First row: 7 * 8 * 64 = 3584, then 3584 * 0x7F80 / 0x8000 = 3570, and 3570 * 0x7F80 / 0x8000
    // = 3556.05, rounded down to 3556. In the negative row, -4080 becomes -4064.06, rounded down
    // to -4065. At -255 the product -254.004 rounds back down to -255, where it stays.
    constexpr Case kCases[] = {
        {0xFF, 3584, 3570, 3556, 0},
        {0x00, -4096, -4080, -4065, -255},
    };
    for (const auto& c : kCases) {
        AudioRig rig;
        // NR50 keeps its reset value 0x77, a multiplier of 8.
        rig.write(0xFF25, 0x44);
        start_wave(rig, c.byte, 0x20);
        rig.run(4194304 / 10);
        const auto& s = rig.samples();
        ASSERT_GT(s.size(), 4000u);
        EXPECT_EQ(s[0].left, c.first);
        EXPECT_EQ(s[1].left, c.second);
        EXPECT_EQ(s[2].left, c.third);
        // The magnitude never grows, and left equals right because 0x44 feeds channel 3 to both
        // sides at the same level.
        for (size_t i = 1; i < s.size(); ++i) {
            ASSERT_LE(std::abs(s[i].left), std::abs(s[i - 1].left)) << i;
            ASSERT_EQ(s[i].left, s[i].right);
        }
        EXPECT_EQ(s[3000].left, c.settled);
        EXPECT_EQ(s.back().left, c.settled);
    }
}

TEST(AudioMixer, OutputIsClampedWhileTheFilterKeepsTheFullValue) {
    AudioRig rig;
    hold_channel1_high(rig);
    rig.write(0xFF21, 0xF0);
    rig.write(0xFF22, 0xF7);  // the slowest noise clock
    rig.write(0xFF23, 0x80);
    // A clear LFSR bit 0 makes channel 4 output its full volume, as the PCM register test shows.
    rig.apu().ch4_lfsr = 0x7FFE;
    rig.write(0xFF16, 0xC0);
    rig.write(0xFF17, 0xF0);
    rig.write(0xFF19, 0x80);
    rig.apu().ch2_duty_pos = 1;
    start_wave(rig, 0xFF, 0x20);
    rig.write(0xFF25, 0xF0);  // 15 + 15 + 7 + 15 to the left only
    GBAudio& a = rig.apu();
    // Preset the previous filter inputs. The first output is the input minus the previous input,
    // so left is 52 * 8 * 64 + 30000 = 56624, and right, which gets no channel, is 0 - 40000.
    a.filter_in_left = -30000;
    a.filter_in_right = 40000;
    rig.run(96);
    ASSERT_EQ(rig.samples().size(), 1u);
    // The sample handed out is clamped to int16, while filter_out keeps the unclamped values for
    // the next step.
    EXPECT_EQ(rig.samples()[0], (StereoFrame{32767, -32768}));
    EXPECT_EQ(a.filter_out_left, 52 * 8 * 64 + 30000);
    EXPECT_EQ(a.filter_out_right, -40000);
    EXPECT_EQ(a.last_left, 32767);
    EXPECT_EQ(a.last_right, -32768);
}

}  // namespace
