// Register reads and writes, NR52 power, PCM registers and the state blob.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "audio/apu.h"
#include "audio_rig.h"
#include "core/bus.h"
#include "core/context.h"

namespace {

// One row per register: the value it reads straight after reset and the value a written 0x00 reads
// back as. The test also expects 0xFF to read back whole.
struct RegisterCase {
    uint16_t addr;
    uint8_t after_reset;
    uint8_t mask;  // what a written 0x00 reads back as
};

// FF10-FF2F except NR52, which is composed from the power bit and the channel flags.
constexpr RegisterCase kRegisters[] = {
    {0xFF10, 0x80, 0x80}, {0xFF11, 0xBF, 0x3F}, {0xFF12, 0xF3, 0x00}, {0xFF13, 0xFF, 0xFF},
    {0xFF14, 0xBF, 0xBF}, {0xFF15, 0xFF, 0xFF}, {0xFF16, 0x3F, 0x3F}, {0xFF17, 0x00, 0x00},
    {0xFF18, 0xFF, 0xFF}, {0xFF19, 0xBF, 0xBF}, {0xFF1A, 0x7F, 0x7F}, {0xFF1B, 0xFF, 0xFF},
    {0xFF1C, 0x9F, 0x9F}, {0xFF1D, 0xFF, 0xFF}, {0xFF1E, 0xBF, 0xBF}, {0xFF1F, 0xFF, 0xFF},
    {0xFF20, 0xFF, 0xFF}, {0xFF21, 0x00, 0x00}, {0xFF22, 0x00, 0x00}, {0xFF23, 0xBF, 0xBF},
    {0xFF24, 0x77, 0x00}, {0xFF25, 0xF3, 0x00}, {0xFF27, 0xFF, 0xFF}, {0xFF28, 0xFF, 0xFF},
    {0xFF2F, 0xFF, 0xFF},
};

TEST(AudioRegisters, ReadMasksAfterResetAndAfterWrites) {
    AudioRig rig;
    EXPECT_EQ(rig.apu().spare_word1, 95u);
    // 0xF0 is power bit 7 plus bits 4-6, which read as 1; bits 0-3 are the channel flags, as the
    // next test confirms.
    EXPECT_EQ(rig.read(0xFF26), 0xF0);  // powered, no channel on
    // For each register, check the reset value, then that the mask bits read as 1 over a written
    // 0x00, then that 0xFF reads back unchanged.
    for (const auto& c : kRegisters) {
        SCOPED_TRACE(testing::Message() << std::hex << c.addr);
        EXPECT_EQ(rig.read(c.addr), c.after_reset);
        rig.write(c.addr, 0x00);
        EXPECT_EQ(rig.read(c.addr), c.mask);
        rig.write(c.addr, 0xFF);
        EXPECT_EQ(rig.read(c.addr), 0xFF);
    }
}

TEST(AudioRegisters, Nr52ShowsPowerAndEachRunningChannel) {
    struct Trigger {
        uint16_t dac, dac_value, nrx4;
    };
    // Each entry writes a channel's DAC register with a value that turns the channel on, then sets
    // bit 7 of NRx4 to trigger it.
    constexpr Trigger kTriggers[4] = {
        {0xFF12, 0xF0, 0xFF14}, {0xFF17, 0xF0, 0xFF19}, {0xFF1A, 0x80, 0xFF1E}, {0xFF21, 0xF0, 0xFF23}};
    // Every combination of the four channels, as a bit mask that must come back in NR52 bits 0-3.
    // For example, channels = 5 starts channels 1 and 3 and expects 0xF5.
    for (int channels = 0; channels < 16; ++channels) {
        AudioRig rig;
        for (int ch = 0; ch < 4; ++ch) {
            if (!(channels & (1 << ch))) continue;
            rig.write(kTriggers[ch].dac, static_cast<uint8_t>(kTriggers[ch].dac_value));
            rig.write(kTriggers[ch].nrx4, 0x80);
        }
        EXPECT_EQ(rig.read(0xFF26), 0xF0 | channels) << channels;
        // Power-off stops every channel, which leaves only bits 4-6 set (0x70).
        rig.write(0xFF26, 0x00);
        EXPECT_EQ(rig.read(0xFF26), 0x70) << channels;
    }
}

TEST(AudioRegisters, PowerOffClearsEverythingAndOnlyWaveAndNr52StillLand) {
    AudioRig rig;
    for (uint16_t a = 0xFF30; a <= 0xFF3F; ++a) rig.write(a, 0xA5);
    hold_channel1_high(rig);
    // 200 cycles give two samples, so the DC filter has state to carry across the power cycle.
    rig.run(200);
    ASSERT_EQ(rig.samples().size(), 2u);
    const GBAudio before = rig.apu();

    rig.write(0xFF26, 0x00);
    // Power-off clears every register, so each one reads exactly its mask, the same as after
    // writing 0x00.
    for (const auto& c : kRegisters) EXPECT_EQ(rig.read(c.addr), c.mask) << std::hex << c.addr;
    // Wave RAM is cleared too, even though it can still be written while the unit is off.
    for (uint16_t a = 0xFF30; a <= 0xFF3F; ++a) EXPECT_EQ(rig.read(a), 0x00);
    EXPECT_EQ(rig.read(0xFF26), 0x70);
    // Seeding the outputs with 1 shows that get_samples really writes zeros.
    int16_t left = 1, right = 1;
    gb_audio_get_samples(&rig.apu(), &left, &right);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 0);
    // The DC filter survives a power cycle.
    EXPECT_EQ(rig.apu().filter_out_left, before.filter_out_left);
    EXPECT_EQ(rig.apu().filter_in_right, before.filter_in_right);

    // While the unit is off, the NR50, NR11, NR12 and NR14 writes are dropped: NR50 stays 0, no
    // channel triggers and the NR11 length is not loaded. Only the wave write at 0xFF31 lands.
    rig.write(0xFF24, 0x77);
    rig.write(0xFF11, 0x3F);
    rig.write(0xFF12, 0xF0);
    rig.write(0xFF14, 0x80);
    rig.write(0xFF31, 0x5A);
    EXPECT_EQ(rig.read(0xFF24), 0x00);
    EXPECT_EQ(rig.read(0xFF26), 0x70);
    EXPECT_EQ(rig.apu().ch1_length, 0);
    EXPECT_EQ(rig.read(0xFF31), 0x5A);

    // Power-on sets the sequencer to step 7, so its first step wraps to 0. It also zeroes the
    // sample phase, putting the first sample 96 cycles away.
    rig.write(0xFF26, 0x80);
    EXPECT_EQ(rig.read(0xFF26), 0xF0);
    EXPECT_EQ(rig.apu().frame_sequencer_step, 7u);
    EXPECT_EQ(rig.apu().sample_phase, 0u);
    EXPECT_EQ(gb_audio_cycles_until_sample(&rig.apu()), 96u);
    // Registers take writes again once power is back.
    rig.write(0xFF24, 0x35);
    EXPECT_EQ(rig.read(0xFF24), 0x35);
}

TEST(AudioRegisters, PowerOnWhileOnKeepsTiming) {
    AudioRig rig;
    rig.run(1000);
    const uint32_t phase = rig.apu().sample_phase;
    // Writing NR52 with bit 7 set while already on must not reset the sample phase.
    rig.write(0xFF26, 0xFF);
    EXPECT_EQ(rig.apu().sample_phase, phase);
    EXPECT_EQ(rig.apu().nr52 & 0x80, 0x80);
}

TEST(AudioRegisters, WithoutSoundUnitRegistersReadFfAndPcmReadsZero) {
    GBConfig config{};
    config.audio_enabled = 0;
    config.model = GB_MODEL_CGB;
    GBContext* ctx = gb_context_create(&config);
    ASSERT_NE(ctx, nullptr);
    // With audio disabled the context has no sound unit at all, so the bus answers the sound
    // addresses itself.
    ASSERT_EQ(ctx->apu, nullptr);
    gb_write8(ctx, 0xFF26, 0x80);
    // NR52 and wave RAM read 0xFF here, while the CGB PCM registers at 0xFF76 and 0xFF77 read
    // 0x00.
    EXPECT_EQ(gb_read8(ctx, 0xFF26), 0xFF);
    EXPECT_EQ(gb_read8(ctx, 0xFF30), 0xFF);
    EXPECT_EQ(gb_read8(ctx, 0xFF76), 0x00);
    EXPECT_EQ(gb_read8(ctx, 0xFF77), 0x00);
    gb_context_destroy(ctx);

    // The API accepts a null unit. PCM reads give 0, cycles_until_sample gives the same 0xFFFFFFFF
    // a powered-off unit reports, and get_samples zeroes its outputs; null output pointers are
    // accepted too.
    EXPECT_EQ(gb_audio_read_pcm12(nullptr), 0);
    EXPECT_EQ(gb_audio_read_pcm34(nullptr), 0);
    EXPECT_EQ(gb_audio_cycles_until_sample(nullptr), 0xFFFFFFFFu);
    int16_t left = 7, right = 7;
    gb_audio_get_samples(nullptr, &left, &right);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 0);
    gb_audio_get_samples(nullptr, nullptr, nullptr);
}

// Channel 1 is the low nibble and channel 2 the high nibble of PCM12; channel 3 is the low nibble
// and channel 4 the high nibble of PCM34. A channel shows its volume on a high step and 0
// otherwise.
TEST(AudioRegisters, PcmRegistersShowEachChannelsCurrentOutput) {
    struct Case {
        const char* name;
        void (*setup)(GBAudio&);
        uint8_t pcm12, pcm34;
    };
    // Wave cases: position 4 takes the high nibble of wave_ram[2], 0xC = 12, at level 1 unshifted,
    // giving 0x0C. Position 5 takes the low nibble 3, halved at level 2 to 1. 0xF0 at position 0
    // is 15, shifted by 2 at level 3 to 3, and level 0 mutes. For noise, a clear LFSR bit 0 gives
    // volume 12 (0xC0) and a set bit gives 0.
    const Case cases[] = {
        {"ch1 high step", [](GBAudio& a) { a.ch1_enabled = 1, a.nr11 = 0x80, a.ch1_duty_pos = 0, a.ch1_volume = 9; },
         0x09, 0x00},
        {"ch1 low step", [](GBAudio& a) { a.ch1_enabled = 1, a.nr11 = 0x80, a.ch1_duty_pos = 1, a.ch1_volume = 9; },
         0x00, 0x00},
        {"ch2 high step", [](GBAudio& a) { a.ch2_enabled = 1, a.nr21 = 0xC0, a.ch2_duty_pos = 3, a.ch2_volume = 5; },
         0x50, 0x00},
        {"ch2 off", [](GBAudio& a) { a.ch2_enabled = 0, a.nr21 = 0xC0, a.ch2_duty_pos = 3, a.ch2_volume = 5; },
         0x00, 0x00},
        {"ch3 level 1", [](GBAudio& a) { a.ch3_enabled = 1, a.nr32 = 0x20, a.wave_ram[2] = 0xC3, a.ch3_position = 4; },
         0x00, 0x0C},
        {"ch3 level 2 odd",
         [](GBAudio& a) { a.ch3_enabled = 1, a.nr32 = 0x40, a.wave_ram[2] = 0xC3, a.ch3_position = 5; }, 0x00, 0x01},
        {"ch3 level 3", [](GBAudio& a) { a.ch3_enabled = 1, a.nr32 = 0x60, a.wave_ram[0] = 0xF0; }, 0x00, 0x03},
        {"ch3 level 0", [](GBAudio& a) { a.ch3_enabled = 1, a.nr32 = 0x00, a.wave_ram[0] = 0xF0; }, 0x00, 0x00},
        {"ch4 lfsr low", [](GBAudio& a) { a.ch4_enabled = 1, a.ch4_lfsr = 0x7FFE, a.ch4_volume = 12; }, 0x00, 0xC0},
        {"ch4 lfsr high", [](GBAudio& a) { a.ch4_enabled = 1, a.ch4_lfsr = 0x7FFF, a.ch4_volume = 12; }, 0x00, 0x00},
        {"powered off", [](GBAudio& a) { a.ch1_enabled = 1, a.nr11 = 0x80, a.ch1_volume = 9, a.nr52 = 0; }, 0x00,
         0x00},
    };
    for (const auto& c : cases) {
        AudioRig rig;
        // Fields are set straight on the unit without register writes, so only the PCM read logic
        // is tested.
        c.setup(rig.apu());
        EXPECT_EQ(gb_audio_read_pcm12(&rig.apu()), c.pcm12) << c.name;
        EXPECT_EQ(gb_audio_read_pcm34(&rig.apu()), c.pcm34) << c.name;
    }
}

TEST(AudioRegisters, PcmRegistersThroughTheBusOnCgbOnly) {
    for (const uint32_t model : {GB_MODEL_DMG, GB_MODEL_CGB}) {
        GBConfig config{};
        config.audio_enabled = 1;
        config.model = model;
        AudioRig rig(&config);
        rig.apu().ch1_enabled = 1;
        rig.apu().nr11 = 0x80;
        rig.apu().ch1_volume = 6;
        // DMG has no PCM registers, so both addresses read 0xFF there; CGB shows channel 1's
        // volume 6 in the low nibble.
        EXPECT_EQ(gb_read8(rig.ctx(), 0xFF76), model == GB_MODEL_CGB ? 0x06 : 0xFF);
        EXPECT_EQ(gb_read8(rig.ctx(), 0xFF77), model == GB_MODEL_CGB ? 0x00 : 0xFF);
    }
}

TEST(AudioRegisters, StateBlobIsExactlyTheRecord) {
    AudioRig rig;
    hold_channel1_high(rig);
    rig.run(5000);
    // The save-state record is the first 192 bytes of the GBAudio object, copied as-is.
    ASSERT_EQ(gb_audio_state_size(), 192u);

    // 194 bytes make room for the 193-byte attempt, and the 0xEE fill works as a guard for any
    // byte written by mistake.
    std::array<uint8_t, 194> blob;
    blob.fill(0xEE);
    // Sizes one short, one over and zero are all rejected, by both save and load.
    for (const size_t size : {size_t{191}, size_t{193}, size_t{0}}) {
        EXPECT_FALSE(gb_audio_save_state(&rig.apu(), blob.data(), size));
        EXPECT_FALSE(gb_audio_load_state(&rig.apu(), blob.data(), size));
    }
    EXPECT_FALSE(gb_audio_save_state(nullptr, blob.data(), 192));
    EXPECT_FALSE(gb_audio_save_state(&rig.apu(), nullptr, 192));
    EXPECT_FALSE(gb_audio_load_state(&rig.apu(), nullptr, 192));
    // Failed calls must leave the buffer untouched.
    for (uint8_t b : blob) ASSERT_EQ(b, 0xEE);

    ASSERT_TRUE(gb_audio_save_state(&rig.apu(), blob.data(), 192));
    EXPECT_EQ(std::memcmp(blob.data(), &rig.apu(), 192), 0);
    // The byte after the record is not written.
    EXPECT_EQ(blob[192], 0xEE);

    AudioRig other;
    ASSERT_TRUE(gb_audio_load_state(&other.apu(), blob.data(), 192));
    EXPECT_EQ(std::memcmp(&other.apu(), &rig.apu(), 192), 0);
    // The divider is copied separately so both frame sequencers see the same divider edges, which
    // keeps the two sample streams equal.
    other.set_div(rig.div());
    // Drop the first rig's earlier samples so both lists cover only the next 3000 cycles.
    rig.clear_samples();
    rig.run(3000);
    other.run(3000);
    EXPECT_FALSE(rig.samples().empty());
    EXPECT_EQ(other.samples(), rig.samples());
}

}  // namespace

namespace {

// A savestate may carry any bytes: positions, volumes and timers out of range must not reach outside the
// tables or overflow (the sanitizer build checks the arithmetic).
TEST(AudioRegisters, AnyLoadedStateStaysWithinBounds) {
    // The four fill bytes drive every field to all-ones, to either side of the sign boundary, and
    // to an alternating pattern.
    for (const uint8_t fill : {uint8_t{0xFF}, uint8_t{0x80}, uint8_t{0x7F}, uint8_t{0x55}}) {
        AudioRig rig;
        std::array<uint8_t, 192> blob;
        blob.fill(fill);
        ASSERT_TRUE(gb_audio_load_state(&rig.apu(), blob.data(), blob.size()));
        // Turn power on so run_steps really steps the unit; a powered-off unit stays frozen.
        rig.apu().nr52 = 0x80;
        uint32_t sum = 0;
        for (int pass = 0; pass < 2; ++pass) {
            // Summing keeps the read results in use; the real check is that no read or step
            // indexes outside a table with these values.
            sum += gb_audio_read_pcm12(&rig.apu()) + gb_audio_read_pcm34(&rig.apu());
            for (uint16_t addr = 0xFF10; addr <= 0xFF3F; ++addr) sum += rig.read(addr);
            rig.run_steps(16);
        }
        // With power on, NR52 alone reads non-zero, so the sum is positive whatever was loaded.
        EXPECT_GT(sum, 0u);
        EXPECT_FALSE(rig.samples().empty()) << int{fill};
    }
}

}  // namespace
