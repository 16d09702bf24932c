// Sound unit: record lifecycle, register reads and writes, triggers and the PCM registers.
#include "audio/apu.h"

#include <cstdlib>
#include <cstring>

#include "audio/apu_internal.h"
#include "audio/audio_debug.h"
#include "core/context.h"
#include "core/io_registers.h"

using namespace apu;

namespace {

// Stored in spare_word1 by both create and reset.
constexpr uint32_t kSpareWord1Value = 95;
constexpr uint32_t kFrameSequencerIdle = 7;  // so that the first step taken is step 0

// OR masks of the readable registers FF10-FF26; 0xFF marks write-only and unused addresses.
constexpr uint8_t kReadMask[0x17] = {
    0x80, 0x3F, 0x00, 0xFF, 0xBF,  // NR10-NR14
    0xFF,                          // FF15
    0x3F, 0x00, 0xFF, 0xBF,        // NR21-NR24
    0x7F, 0xFF, 0x9F, 0xFF, 0xBF,  // NR30-NR34
    0xFF,                          // FF1F
    0xFF, 0x00, 0x00, 0xBF,        // NR41-NR44
    0x00, 0x00, 0x00,              // NR50, NR51, NR52 (NR52 is composed separately)
};

// The register byte behind FF10-FF25, or null for an address without one.
const uint8_t* register_byte(const GBAudio* a, uint16_t addr) {
    // The switch compares the offset from GB_IO_BASE with the register indices, so any address
    // outside FF10-FF25's registers falls to null.
    switch (addr - GB_IO_BASE) {
        case GB_IO_NR10: return &a->nr10;
        case GB_IO_NR11: return &a->nr11;
        case GB_IO_NR12: return &a->nr12;
        case GB_IO_NR13: return &a->nr13;
        case GB_IO_NR14: return &a->nr14;
        case GB_IO_NR21: return &a->nr21;
        case GB_IO_NR22: return &a->nr22;
        case GB_IO_NR23: return &a->nr23;
        case GB_IO_NR24: return &a->nr24;
        case GB_IO_NR30: return &a->nr30;
        case GB_IO_NR31: return &a->nr31;
        case GB_IO_NR32: return &a->nr32;
        case GB_IO_NR33: return &a->nr33;
        case GB_IO_NR34: return &a->nr34;
        case GB_IO_NR41: return &a->nr41;
        case GB_IO_NR42: return &a->nr42;
        case GB_IO_NR43: return &a->nr43;
        case GB_IO_NR44: return &a->nr44;
        case GB_IO_NR50: return &a->nr50;
        case GB_IO_NR51: return &a->nr51;
        default: return nullptr;
    }
}

// Bits 0-3 come from the live channel flags, not from the stored low nibble. For example, powered
// with channels 1 and 3 playing: 0x80 | 0x70 | 1 | 4 = 0xF5.
uint8_t read_nr52(const GBAudio* a) {
    return static_cast<uint8_t>((a->nr52 & 0x80) | 0x70 | a->ch1_enabled | a->ch2_enabled << 1 |
                                a->ch3_enabled << 2 | a->ch4_enabled << 3);
}

// Only an expired length reloads to the full 64; a remaining count is kept.
void load_length(int32_t* length) {
    if (*length == 0) *length = 64;
}

// Shared by the three envelope channels: volume and envelope timer from NRx2.
void start_envelope(int32_t* volume, int32_t* timer, uint8_t nrx2) {
    *volume = nrx2 >> 4;
    *timer = (nrx2 & 7) ? (nrx2 & 7) : 8;
}

// NR12 of 8 or more means the DAC is on, since the volume or the up bit is set. A sweep period of
// 0 loads the timer with 8. Example of the overflow check: shadow 0x700 with shift 1 upward gives
// 0x700 + 0x380 = 0xA80, which is 0x800 or more, so the channel stays off.
void trigger_ch1(GBAudio* a) {
    a->ch1_enabled = a->nr12 >= 8;
    load_length(&a->ch1_length);
    a->ch1_timer = 0;
    a->ch1_duty_pos = 0;
    start_envelope(&a->ch1_volume, &a->ch1_envelope_timer, a->nr12);
    a->ch1_shadow_frequency = frequency(a->nr13, a->nr14);
    const uint8_t period = (a->nr10 >> 4) & 7;
    const uint8_t shift = a->nr10 & 7;
    a->ch1_sweep_timer = period ? period : 8;
    a->ch1_sweep_enabled = period != 0 || shift != 0;
    // An upward sweep that would overflow at once silences the channel at the trigger already.
    if (shift != 0 && sweep_target(a->ch1_shadow_frequency, a->nr10) >= 0x800) a->ch1_enabled = 0;
}

void trigger_ch2(GBAudio* a) {
    a->ch2_enabled = a->nr22 >= 8;
    load_length(&a->ch2_length);
    a->ch2_timer = 0;
    a->ch2_duty_pos = 0;
    start_envelope(&a->ch2_volume, &a->ch2_envelope_timer, a->nr22);
}

// The wave channel's length is 8 bits wide, so an expired one reloads to 256; the enable follows
// the DAC bit in NR30.
void trigger_ch3(GBAudio* a) {
    a->ch3_enabled = (a->nr30 & 0x80) ? 1 : 0;
    if (a->ch3_length == 0) a->ch3_length = 256;
    a->ch3_position = 0;
    a->ch3_timer = 0;
}

void trigger_ch4(GBAudio* a) {
    a->ch4_enabled = a->nr42 >= 8;
    load_length(&a->ch4_length);
    a->ch4_timer = 0;
    start_envelope(&a->ch4_volume, &a->ch4_envelope_timer, a->nr42);
    // All 15 LFSR bits are set on every trigger.
    a->ch4_lfsr = 0x7FFF;
}

// A power change restarts the frame sequencer and the sample clock; the DC filter keeps its state.
void restart_timing(GBAudio* a) {
    // The filter history is deliberately left alone; only the sequencer, the counters and the last
    // output are restarted.
    a->spare_word0 = 0;
    a->frame_sequencer_step = kFrameSequencerIdle;
    a->elapsed_cycles = 0;
    a->sample_phase = 0;
    a->last_left = 0;
    a->last_right = 0;
}

// Only bit 7 is taken from the value; the low nibble keeps its stale bits.
void write_nr52(GBContext* ctx, GBAudio* a, uint8_t value) {
    const bool was_on = powered(a);
    a->nr52 = static_cast<uint8_t>((a->nr52 & 0x0F) | (value & 0x80));
    if (!(value & 0x80)) {
        // Power off clears every register, all channel state and the wave RAM.
        std::memset(a, 0, offsetof(GBAudio, nr52));
        restart_timing(a);
        audio_debug_dump_state(ctx, a, "nr52-power-off");
        return;
    }
    // Timing restarts only on an off-to-on change; writing 1 while already powered leaves it
    // running.
    if (!was_on) restart_timing(a);
    audio_debug_dump_state(ctx, a, "nr52-power-on");
}

// The length counts down from 64 minus the load, so a load of 0x3F leaves 1 and a load of 0 leaves
// 64.
void write_length(uint8_t* nrx1, int32_t* length, uint8_t value) {
    *nrx1 = value;
    *length = 64 - (value & 0x3F);
}

// NRx2 with its volume bits and direction all 0 switches the channel's DAC off, and the channel with it.
void write_envelope(uint8_t* nrx2, uint8_t* enabled, uint8_t value) {
    *nrx2 = value;
    // A value of 7 or less has the top five bits clear, meaning volume 0 and direction down.
    if (value <= 7) *enabled = 0;
}

// NRx4: the length enable is taken at every write, the channel restarts on bit 7.
void write_control(GBContext* ctx, GBAudio* a, uint8_t* nrx4, uint8_t* length_enable, uint8_t value,
                   void (*trigger)(GBAudio*), const char* reason) {
    *nrx4 = value;
    *length_enable = (value >> 6) & 1;
    // Without bit 7 only the length enable changes; the channel is neither started nor stopped.
    if (!(value & 0x80)) return;
    trigger(a);
    audio_debug_dump_state(ctx, a, reason);
}

void write_register(GBContext* ctx, GBAudio* a, uint16_t addr, uint8_t value) {
    switch (addr - GB_IO_BASE) {
        case GB_IO_NR10: a->nr10 = value; break;
        case GB_IO_NR11: write_length(&a->nr11, &a->ch1_length, value); break;
        case GB_IO_NR12: write_envelope(&a->nr12, &a->ch1_enabled, value); break;
        case GB_IO_NR13: a->nr13 = value; break;
        case GB_IO_NR14:
            write_control(ctx, a, &a->nr14, &a->ch1_length_enable, value, trigger_ch1, "trigger-ch1");
            break;
        case GB_IO_NR21: write_length(&a->nr21, &a->ch2_length, value); break;
        case GB_IO_NR22: write_envelope(&a->nr22, &a->ch2_enabled, value); break;
        case GB_IO_NR23: a->nr23 = value; break;
        case GB_IO_NR24:
            write_control(ctx, a, &a->nr24, &a->ch2_length_enable, value, trigger_ch2, "trigger-ch2");
            break;
        case GB_IO_NR30:
            a->nr30 = value;
            // Clearing the DAC bit silences channel 3 at once; setting it does not restart the
            // channel.
            if (!(value & 0x80)) a->ch3_enabled = 0;
            break;
        case GB_IO_NR31:
            a->nr31 = value;
            // A load of 0 gives the full 256 and 0xFF gives 1.
            a->ch3_length = 256 - value;
            break;
        case GB_IO_NR32: a->nr32 = value; break;
        case GB_IO_NR33: a->nr33 = value; break;
        case GB_IO_NR34:
            write_control(ctx, a, &a->nr34, &a->ch3_length_enable, value, trigger_ch3, "trigger-ch3");
            break;
        case GB_IO_NR41: write_length(&a->nr41, &a->ch4_length, value); break;
        case GB_IO_NR42: write_envelope(&a->nr42, &a->ch4_enabled, value); break;
        case GB_IO_NR43: a->nr43 = value; break;
        case GB_IO_NR44:
            write_control(ctx, a, &a->nr44, &a->ch4_length_enable, value, trigger_ch4, "trigger-ch4");
            break;
        case GB_IO_NR50: a->nr50 = value; break;
        case GB_IO_NR51: a->nr51 = value; break;
        default: break;  // FF15, FF1F, FF27-FF2F
    }
}

// A square channel's PCM nibble: its volume while the current duty step is high.
uint8_t square_output(uint8_t enabled, uint8_t nrx1, int32_t pos, int32_t volume) {
    // The volume is masked to 4 bits because a loaded state may hold any value.
    return enabled && duty_high(nrx1, pos) ? static_cast<uint8_t>(volume & 0x0F) : 0;
}

}  // namespace

// calloc zeroes every field, frame_sequencer_step included; only gb_audio_reset loads the power-on
// register values. Null is returned if the allocation fails.
GBAudio* gb_audio_create(void) {
    auto* a = static_cast<GBAudio*>(std::calloc(1, sizeof(GBAudio)));
    if (a) a->spare_word1 = kSpareWord1Value;
    return a;
}

// The debug capture is reset even when apu is null.
void gb_audio_destroy(GBAudio* apu) {
    audio_debug_capture_reset();
    std::free(apu);
}

// The debug capture is reset before the null check. NR52 starts at 0xF1, but its low nibble is
// never read, so NR52 reads back 0xF0 until a channel is triggered.
void gb_audio_reset(GBAudio* apu) {
    audio_debug_capture_reset();
    if (!apu) return;
    std::memset(apu, 0, sizeof(GBAudio));
    apu->frame_sequencer_step = kFrameSequencerIdle;
    apu->spare_word1 = kSpareWord1Value;
    apu->nr10 = 0x80;
    apu->nr11 = 0xBF;
    apu->nr12 = 0xF3;
    apu->nr14 = 0xBF;
    apu->nr21 = 0x3F;
    apu->nr24 = 0xBF;
    apu->nr30 = 0x7F;
    apu->nr31 = 0xFF;
    apu->nr32 = 0x9F;
    apu->nr34 = 0xBF;
    apu->nr41 = 0xFF;
    apu->nr44 = 0xBF;
    apu->nr50 = 0x77;
    apu->nr51 = 0xF3;
    apu->nr52 = 0xF1;
    audio_debug_dump_state(nullptr, apu, "reset");
}

uint8_t gb_audio_read(GBContext* ctx, uint16_t addr) {
    if (!ctx || !ctx->apu) return 0xFF;
    const GBAudio* a = ctx->apu;
    // While channel 3 plays, any address in FF30-FF3F returns the byte at its current position.
    if (addr >= gb_io_address(GB_IO_WAVE_RAM) && addr <= gb_io_address(GB_IO_WAVE_RAM_LAST)) {
        // While channel 3 plays, the CPU sees the byte the channel is reading, whatever the address.
        return a->ch3_enabled ? a->wave_ram[(a->ch3_position >> 1) & 0xF] : a->wave_ram[addr & 0xF];
    }
    if (addr == gb_io_address(GB_IO_NR52)) return read_nr52(a);
    const uint8_t* reg = register_byte(a, addr);
    // This covers FF15, FF1F and FF27-FF2F, which read as 0xFF.
    if (!reg) return 0xFF;
    // The mask index runs 0-0x16 from FF10, which stays inside kReadMask. For example, NR11
    // holding 0x80 reads back 0x80 | 0x3F = 0xBF.
    return static_cast<uint8_t>(*reg | kReadMask[addr - gb_io_address(GB_IO_NR10)]);
}

void gb_audio_write(GBContext* ctx, uint16_t addr, uint8_t value) {
    if (!ctx || !ctx->apu) return;
    GBAudio* a = ctx->apu;
    // Every write is logged, including those ignored below.
    audio_debug_log_write(ctx, addr, value);
    if (addr >= gb_io_address(GB_IO_WAVE_RAM) && addr <= gb_io_address(GB_IO_WAVE_RAM_LAST)) {
        // Writes to the wave RAM are dropped while channel 3 plays, whatever the power state.
        if (!a->ch3_enabled) a->wave_ram[addr & 0xF] = value;  // powered or not
        return;
    }
    if (addr == gb_io_address(GB_IO_NR52)) {
        write_nr52(ctx, a, value);
        return;
    }
    // Wave RAM and NR52 are handled above, so they stay writable while powered off; every other
    // register ignores writes then.
    if (!powered(a)) return;
    write_register(ctx, a, addr, value);
}

// Channel 2 goes to the high nibble. For example, channel 1 high at volume 5 and channel 2 high at
// volume 10 read 0xA5.
uint8_t gb_audio_read_pcm12(const GBAudio* apu) {
    if (!apu || !powered(apu)) return 0;
    const uint8_t ch1 = square_output(apu->ch1_enabled, apu->nr11, apu->ch1_duty_pos, apu->ch1_volume);
    const uint8_t ch2 = square_output(apu->ch2_enabled, apu->nr21, apu->ch2_duty_pos, apu->ch2_volume);
    return static_cast<uint8_t>(ch2 << 4 | ch1);
}

uint8_t gb_audio_read_pcm34(const GBAudio* apu) {
    if (!apu || !powered(apu)) return 0;
    uint8_t ch3 = 0;
    if (apu->ch3_enabled) {
        const uint8_t level = (apu->nr32 >> 5) & 3;
        // Output level 1 gives the full sample, 2 gives half (shift by 1) and 3 gives a quarter
        // (shift by 2); level 0 gives 0.
        ch3 = level == 0 ? 0 : static_cast<uint8_t>(wave_sample(apu) >> (level - 1));
    }
    // The noise channel outputs its volume only while LFSR bit 0 is clear.
    const uint8_t ch4 =
        apu->ch4_enabled && !(apu->ch4_lfsr & 1) ? static_cast<uint8_t>(apu->ch4_volume & 0x0F) : 0;
    return static_cast<uint8_t>(ch4 << 4 | ch3);
}

// Returns the last sample produced, or 0 for a null record; either output pointer may be null.
void gb_audio_get_samples(const GBAudio* apu, int16_t* left, int16_t* right) {
    if (left) *left = apu ? apu->last_left : 0;
    if (right) *right = apu ? apu->last_right : 0;
}

size_t gb_audio_state_size(void) { return sizeof(GBAudio); }

// The size must equal the whole record exactly; anything else fails without copying.
bool gb_audio_save_state(const GBAudio* apu, void* dst, size_t size) {
    if (!apu || !dst || size != sizeof(GBAudio)) return false;
    std::memcpy(dst, apu, sizeof(GBAudio));
    return true;
}

// Every byte is taken as given, the reserved ones included. Positions and timers are masked or
// widened on use because of this.
bool gb_audio_load_state(GBAudio* apu, const void* src, size_t size) {
    if (!apu || !src || size != sizeof(GBAudio)) return false;
    std::memcpy(apu, src, sizeof(GBAudio));
    return true;
}
