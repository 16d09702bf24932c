// Channel behaviour: DACs, triggers, length counters, sweep, envelope, noise and wave RAM access.
#include <gtest/gtest.h>

#include "audio/apu.h"
#include "audio_rig.h"

namespace {

struct ChannelRegs {
    uint16_t length_reg, dac_reg, nrx4;
    uint8_t dac_on;
    uint8_t GBAudio::*enabled;
    int32_t GBAudio::*length;
};

const ChannelRegs kChannels[4] = {
    {0xFF11, 0xFF12, 0xFF14, 0xF0, &GBAudio::ch1_enabled, &GBAudio::ch1_length},
    {0xFF16, 0xFF17, 0xFF19, 0xF0, &GBAudio::ch2_enabled, &GBAudio::ch2_length},
    {0xFF1B, 0xFF1A, 0xFF1E, 0x80, &GBAudio::ch3_enabled, &GBAudio::ch3_length},
    {0xFF20, 0xFF21, 0xFF23, 0xF0, &GBAudio::ch4_enabled, &GBAudio::ch4_length},
};

TEST(AudioChannels, DacSwitchKeepsOrStopsTheChannel) {
    struct Case {
        int ch;
        uint8_t dac_value;
        bool stays_on;
    };
    constexpr Case kCases[] = {
        {0, 0x08, true}, {0, 0x07, false}, {1, 0x08, true}, {1, 0x00, false},
        {2, 0x80, true}, {2, 0x7F, false}, {3, 0xF7, true}, {3, 0x07, false},
    };
    for (const auto& c : kCases) {
        AudioRig rig;
        const ChannelRegs& r = kChannels[c.ch];
        rig.write(r.dac_reg, r.dac_on);
        rig.write(r.nrx4, 0x80);
        ASSERT_EQ(rig.apu().*r.enabled, 1) << c.ch;
        rig.write(r.dac_reg, c.dac_value);
        EXPECT_EQ(rig.apu().*r.enabled, c.stays_on ? 1 : 0) << c.ch << " " << int{c.dac_value};
    }
}

TEST(AudioChannels, TriggerWithDacOffStaysOffButReloads) {
    AudioRig rig;
    GBAudio& a = rig.apu();
    a.ch1_timer = 99;
    a.ch1_duty_pos = 5;
    a.ch1_volume = 9;
    rig.write(0xFF12, 0x07);  // volume 0, period 7, DAC off
    rig.write(0xFF14, 0x80);
    EXPECT_EQ(a.ch1_enabled, 0);
    EXPECT_EQ(a.ch1_length, 64);
    EXPECT_EQ(a.ch1_volume, 0);
    EXPECT_EQ(a.ch1_envelope_timer, 7);
    EXPECT_EQ(a.ch1_timer, 0u);
    EXPECT_EQ(a.ch1_duty_pos, 0);

    a.ch4_lfsr = 0x1234;
    rig.write(0xFF21, 0x00);  // period 0 loads the envelope timer with 8
    rig.write(0xFF23, 0x80);
    EXPECT_EQ(a.ch4_enabled, 0);
    EXPECT_EQ(a.ch4_envelope_timer, 8);
    EXPECT_EQ(a.ch4_lfsr, 0x7FFF);
}

// Length clocks fall on even frame-sequencer steps; power-on leaves step 7, so the first step is one.
TEST(AudioChannels, LengthCountersSwitchChannelsOffOnTime) {
    struct Case {
        int ch;
        uint8_t load;
        int length_clocks;
    };
    constexpr Case kCases[] = {
        {0, 0x3F, 1}, {0, 0x30, 16}, {1, 0xFF, 1}, {1, 0x00, 64},
        {2, 0xFF, 1}, {2, 0x00, 256}, {3, 0x3E, 2}, {3, 0xC0, 64},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "ch" << c.ch + 1 << " load " << int{c.load});
        AudioRig rig;
        const ChannelRegs& r = kChannels[c.ch];
        rig.write(r.dac_reg, r.dac_on);
        rig.write(r.length_reg, c.load);
        rig.write(r.nrx4, 0xC0);
        ASSERT_EQ(rig.apu().*r.enabled, 1);
        // Step k (1-based) is a length clock when k is odd.
        const uint32_t last_step = 2 * static_cast<uint32_t>(c.length_clocks) - 1;
        rig.run_steps(last_step - 1);
        EXPECT_EQ(rig.apu().*r.enabled, 1);
        rig.run_steps(1);
        EXPECT_EQ(rig.apu().*r.enabled, 0);
        EXPECT_EQ(rig.apu().*r.length, 0);

        // An expired counter reloads the full length at the next trigger.
        rig.write(r.nrx4, 0x80);
        EXPECT_EQ(rig.apu().*r.length, c.ch == 2 ? 256 : 64);
        rig.run_steps(600);
        EXPECT_EQ(rig.apu().*r.enabled, 1) << "length disabled";
    }
}

TEST(AudioChannels, SweepOverflowAtTrigger) {
    struct Case {
        uint8_t nr10;
        uint16_t freq;
        bool on;
    };
    constexpr Case kCases[] = {
        {0x11, 0x7FF, false},  // 0x7FF + 0x3FF
        {0x19, 0x7FF, true},   // downward never overflows
        {0x10, 0x7FF, true},   // shift 0: no check
        {0x01, 0x555, true},   // 0x555 + 0x2AA = 0x7FF
        {0x01, 0x556, false},  // 0x556 + 0x2AB = 0x801
        {0x07, 0x7FF, false},  // 0x7FF + 0x0F
    };
    for (const auto& c : kCases) {
        AudioRig rig;
        rig.write(0xFF10, c.nr10);
        rig.write(0xFF12, 0xF0);
        rig.write(0xFF13, static_cast<uint8_t>(c.freq));
        rig.write(0xFF14, static_cast<uint8_t>(0x80 | c.freq >> 8));
        EXPECT_EQ(rig.apu().ch1_enabled, c.on ? 1 : 0) << std::hex << int{c.nr10} << " " << c.freq;
        EXPECT_EQ(rig.apu().ch1_shadow_frequency, c.freq);
    }
}

// Sweep clocks fall on steps 2 and 6, the third and seventh steps after power-on.
TEST(AudioChannels, SweepUpdatesFrequencyAndStopsBeforeOverflow) {
    struct Case {
        uint8_t nr10;
        uint16_t freq;
        uint32_t steps;
        uint16_t shadow;
        bool on;
    };
    constexpr Case kCases[] = {
        {0x11, 0x100, 3, 0x180, true},
        {0x11, 0x100, 7, 0x240, true},
        {0x19, 0x100, 3, 0x080, true},
        {0x21, 0x100, 3, 0x100, true},   // period 2: the first clock only counts down
        {0x21, 0x100, 7, 0x180, true},
        {0x11, 0x500, 3, 0x780, false},  // 0x780 + 0x3C0 would overflow: off after the update
        {0x09, 0x400, 30, 0x400, true},  // period 0 never changes the frequency
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << int{c.nr10} << " " << c.freq << std::dec << " " << c.steps);
        AudioRig rig;
        rig.write(0xFF10, c.nr10);
        rig.write(0xFF12, 0xF0);
        rig.write(0xFF13, static_cast<uint8_t>(c.freq));
        rig.write(0xFF14, static_cast<uint8_t>(0x80 | c.freq >> 8));
        rig.run_steps(c.steps);
        const GBAudio& a = rig.apu();
        EXPECT_EQ(a.ch1_shadow_frequency, c.shadow);
        EXPECT_EQ((a.nr14 & 7) << 8 | a.nr13, c.shadow);
        EXPECT_EQ(a.ch1_enabled, c.on ? 1 : 0);
    }
}

TEST(AudioChannels, Nr14WithoutTriggerLeavesTheShadowFrequency) {
    AudioRig rig;
    rig.write(0xFF12, 0xF0);
    rig.write(0xFF13, 0x34);
    rig.write(0xFF14, 0x82);
    rig.write(0xFF14, 0x45);
    const GBAudio& a = rig.apu();
    EXPECT_EQ(a.ch1_shadow_frequency, 0x234);
    EXPECT_EQ(a.ch1_length_enable, 1);
    EXPECT_EQ(a.nr14, 0x45);
    EXPECT_EQ(a.ch1_enabled, 1);
}

// Envelope clocks fall on step 7: every eighth step, the first one eight steps after power-on.
TEST(AudioChannels, EnvelopeMovesVolumeWithinRange) {
    struct Case {
        uint16_t dac_reg, nrx4;
        uint8_t nrx2;
        uint32_t clocks;
        int32_t volume;
    };
    constexpr Case kCases[] = {
        {0xFF12, 0xFF14, 0xF1, 3, 12},  // down every clock
        {0xFF12, 0xFF14, 0xF3, 5, 14},  // down every third clock
        {0xFF17, 0xFF19, 0x0F, 7, 1},   // silent start, up every seventh clock: audible
        {0xFF17, 0xFF19, 0x0F, 13, 1},
        {0xFF17, 0xFF19, 0x0F, 14, 2},
        {0xFF21, 0xFF23, 0xE9, 4, 15},  // capped at 15
        {0xFF21, 0xFF23, 0x21, 6, 0},   // floored at 0
        {0xFF12, 0xFF14, 0xF8, 20, 15}, // period 0 never changes it
        {0xFF21, 0xFF23, 0x50, 20, 5},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.dac_reg << " " << int{c.nrx2} << std::dec << " x"
                                        << c.clocks);
        AudioRig rig;
        rig.write(c.dac_reg, c.nrx2);
        rig.write(c.nrx4, 0x80);
        rig.run_steps(8 * c.clocks);
        const GBAudio& a = rig.apu();
        const int32_t volume = c.nrx4 == 0xFF14 ? a.ch1_volume : c.nrx4 == 0xFF19 ? a.ch2_volume : a.ch4_volume;
        EXPECT_EQ(volume, c.volume);
        EXPECT_EQ(rig.read(0xFF26) & 0x0B, c.nrx4 == 0xFF14 ? 1 : c.nrx4 == 0xFF19 ? 2 : 8);
    }
}

TEST(AudioChannels, NoiseClocksItsShiftRegisterPerDivisorPeriod) {
    struct Case {
        uint8_t nr43;
        uint32_t cycles;
        uint16_t lfsr;
    };
    constexpr Case kCases[] = {
        {0x00, 7, 0x7FFF},  {0x00, 8, 0x3FFF},  {0x00, 16, 0x1FFF},
        {0x01, 15, 0x7FFF}, {0x01, 16, 0x3FFF}, {0x10, 16, 0x3FFF},
        {0x12, 63, 0x7FFF}, {0x12, 64, 0x3FFF}, {0x08, 8, 0x3FBF},  // 7-bit mode copies the new bit to bit 6
        {0x08, 16, 0x1F9F},
    };
    for (const auto& c : kCases) {
        AudioRig rig;
        rig.write(0xFF21, 0xF0);
        rig.write(0xFF22, c.nr43);
        rig.write(0xFF23, 0x80);
        rig.run(c.cycles);
        EXPECT_EQ(rig.apu().ch4_lfsr, c.lfsr) << std::hex << int{c.nr43} << std::dec << " " << c.cycles;
    }
}

TEST(AudioChannels, WaveRamWhilePlayingShowsTheCurrentByteAndDropsWrites) {
    AudioRig rig;
    for (uint16_t i = 0; i < 16; ++i) rig.write(static_cast<uint16_t>(0xFF30 + i), static_cast<uint8_t>(0x10 * i + i));
    rig.write(0xFF1A, 0x80);
    rig.write(0xFF1D, 0x00);  // frequency 0x700: one position every 512 cycles
    rig.write(0xFF1E, 0x87);
    ASSERT_EQ(rig.apu().ch3_enabled, 1);
    for (const uint32_t position : {0u, 1u, 2u, 7u, 31u}) {
        rig.run(position * 512 - (rig.apu().ch3_position * 512 + rig.apu().ch3_timer));
        ASSERT_EQ(rig.apu().ch3_position, static_cast<int32_t>(position));
        const uint8_t current = static_cast<uint8_t>(0x11 * (position / 2));
        for (const uint16_t addr : {0xFF30, 0xFF35, 0xFF3F}) EXPECT_EQ(rig.read(addr), current) << position;
    }
    rig.write(0xFF30, 0xEE);
    rig.write(0xFF1A, 0x00);  // channel off: address-indexed access again
    EXPECT_EQ(rig.read(0xFF30), 0x00);
    EXPECT_EQ(rig.read(0xFF35), 0x55);
    rig.write(0xFF30, 0xEE);
    EXPECT_EQ(rig.read(0xFF30), 0xEE);
}

}  // namespace
