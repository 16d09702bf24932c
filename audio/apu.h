// Sound unit: the flat GBAudio record (stored raw in savestates) and its entry points.
#pragma once

#include <cstddef>
#include <cstdint>

struct GBContext;

// The whole sound-unit state. Savestates store these 192 bytes verbatim, so every offset, the reserved
// bytes included, is a file format. The reserved bytes stay 0; only a savestate load writes them.
struct GBAudio {
    // Channel 1: square with frequency sweep.
    uint8_t nr10;  // bits 4-6 sweep period, bit 3 down, bits 0-2 shift
    uint8_t nr11;  // bits 6-7 duty, bits 0-5 length load
    uint8_t nr12;  // bits 4-7 initial volume, bit 3 up, bits 0-2 period
    uint8_t nr13;
    uint8_t nr14;  // bit 7 trigger, bit 6 length enable, bits 0-2 frequency high
    uint8_t reserved_05[3];
    int32_t ch1_length;
    uint8_t ch1_length_enable;
    uint8_t reserved_0d[3];
    int32_t ch1_volume;
    int32_t ch1_envelope_timer;
    uint8_t ch1_enabled;
    uint8_t reserved_19[3];
    int32_t ch1_sweep_timer;
    uint16_t ch1_shadow_frequency;
    uint8_t ch1_sweep_enabled;
    uint8_t reserved_23;
    uint32_t ch1_timer;  // cycles toward the next duty step
    int32_t ch1_duty_pos;

    // Channel 2: square.
    uint8_t nr21;
    uint8_t nr22;
    uint8_t nr23;
    uint8_t nr24;
    uint8_t reserved_30[4];
    int32_t ch2_length;
    uint8_t ch2_length_enable;
    uint8_t reserved_39[3];
    int32_t ch2_volume;
    int32_t ch2_envelope_timer;
    uint8_t ch2_enabled;
    uint8_t reserved_45[3];
    uint32_t ch2_timer;
    int32_t ch2_duty_pos;

    // Channel 3: wave.
    uint8_t nr30;  // bit 7 DAC on
    uint8_t nr31;
    uint8_t nr32;  // bits 5-6 output level
    uint8_t nr33;
    uint8_t nr34;
    uint8_t wave_ram[16];  // 32 four-bit samples, high nibble first
    uint8_t reserved_65[3];
    int32_t ch3_length;
    uint8_t ch3_length_enable;
    uint8_t ch3_enabled;
    uint8_t reserved_6e[2];
    int32_t ch3_position;  // 0-31
    uint32_t ch3_timer;

    // Channel 4: noise.
    uint8_t nr41;
    uint8_t nr42;
    uint8_t nr43;  // bits 4-7 clock shift, bit 3 7-bit mode, bits 0-2 divisor code
    uint8_t nr44;
    int32_t ch4_length;
    uint8_t ch4_length_enable;
    uint8_t reserved_81[3];
    int32_t ch4_volume;
    int32_t ch4_envelope_timer;
    uint16_t ch4_lfsr;
    uint8_t ch4_enabled;
    uint8_t reserved_8f;
    uint32_t ch4_timer;

    // Control, timing and output.
    uint8_t nr50;  // bits 4-6 left volume, bits 0-2 right volume
    uint8_t nr51;  // bits 4-7 channels to the left, bits 0-3 to the right
    uint8_t nr52;  // bit 7 power; bits 0-3 are stale and never read
    uint8_t reserved_97;
    uint32_t spare_word0;
    uint32_t frame_sequencer_step;  // the step last taken, 0-7
    uint32_t elapsed_cycles;
    uint32_t spare_word1;
    uint32_t sample_phase;  // sample clock, in 1/44100 sound cycles
    int32_t filter_in_left;
    int32_t filter_in_right;
    int32_t filter_out_left;  // unclamped
    int32_t filter_out_right;
    int16_t last_left;
    int16_t last_right;
};

static_assert(sizeof(GBAudio) == 0xC0);
static_assert(offsetof(GBAudio, nr10) == 0x00);
static_assert(offsetof(GBAudio, nr14) == 0x04);
static_assert(offsetof(GBAudio, ch1_length) == 0x08);
static_assert(offsetof(GBAudio, ch1_length_enable) == 0x0C);
static_assert(offsetof(GBAudio, ch1_volume) == 0x10);
static_assert(offsetof(GBAudio, ch1_envelope_timer) == 0x14);
static_assert(offsetof(GBAudio, ch1_enabled) == 0x18);
static_assert(offsetof(GBAudio, ch1_sweep_timer) == 0x1C);
static_assert(offsetof(GBAudio, ch1_shadow_frequency) == 0x20);
static_assert(offsetof(GBAudio, ch1_sweep_enabled) == 0x22);
static_assert(offsetof(GBAudio, ch1_timer) == 0x24);
static_assert(offsetof(GBAudio, ch1_duty_pos) == 0x28);
static_assert(offsetof(GBAudio, nr21) == 0x2C);
static_assert(offsetof(GBAudio, nr24) == 0x2F);
static_assert(offsetof(GBAudio, reserved_30) == 0x30);
static_assert(offsetof(GBAudio, ch2_length) == 0x34);
static_assert(offsetof(GBAudio, ch2_length_enable) == 0x38);
static_assert(offsetof(GBAudio, ch2_volume) == 0x3C);
static_assert(offsetof(GBAudio, ch2_envelope_timer) == 0x40);
static_assert(offsetof(GBAudio, ch2_enabled) == 0x44);
static_assert(offsetof(GBAudio, ch2_timer) == 0x48);
static_assert(offsetof(GBAudio, ch2_duty_pos) == 0x4C);
static_assert(offsetof(GBAudio, nr30) == 0x50);
static_assert(offsetof(GBAudio, nr34) == 0x54);
static_assert(offsetof(GBAudio, wave_ram) == 0x55);
static_assert(offsetof(GBAudio, ch3_length) == 0x68);
static_assert(offsetof(GBAudio, ch3_length_enable) == 0x6C);
static_assert(offsetof(GBAudio, ch3_enabled) == 0x6D);
static_assert(offsetof(GBAudio, ch3_position) == 0x70);
static_assert(offsetof(GBAudio, ch3_timer) == 0x74);
static_assert(offsetof(GBAudio, nr41) == 0x78);
static_assert(offsetof(GBAudio, nr44) == 0x7B);
static_assert(offsetof(GBAudio, ch4_length) == 0x7C);
static_assert(offsetof(GBAudio, ch4_length_enable) == 0x80);
static_assert(offsetof(GBAudio, ch4_volume) == 0x84);
static_assert(offsetof(GBAudio, ch4_envelope_timer) == 0x88);
static_assert(offsetof(GBAudio, ch4_lfsr) == 0x8C);
static_assert(offsetof(GBAudio, ch4_enabled) == 0x8E);
static_assert(offsetof(GBAudio, ch4_timer) == 0x90);
static_assert(offsetof(GBAudio, nr50) == 0x94);
static_assert(offsetof(GBAudio, nr51) == 0x95);
static_assert(offsetof(GBAudio, nr52) == 0x96);
static_assert(offsetof(GBAudio, spare_word0) == 0x98);
static_assert(offsetof(GBAudio, frame_sequencer_step) == 0x9C);
static_assert(offsetof(GBAudio, elapsed_cycles) == 0xA0);
static_assert(offsetof(GBAudio, spare_word1) == 0xA4);
static_assert(offsetof(GBAudio, sample_phase) == 0xA8);
static_assert(offsetof(GBAudio, filter_in_left) == 0xAC);
static_assert(offsetof(GBAudio, filter_in_right) == 0xB0);
static_assert(offsetof(GBAudio, filter_out_left) == 0xB4);
static_assert(offsetof(GBAudio, filter_out_right) == 0xB8);
static_assert(offsetof(GBAudio, last_left) == 0xBC);
static_assert(offsetof(GBAudio, last_right) == 0xBE);

// Record lifecycle and register access (FF10-FF3F, PCM12/PCM34).
GBAudio* gb_audio_create(void);
void gb_audio_destroy(GBAudio* apu);
void gb_audio_reset(GBAudio* apu);
uint8_t gb_audio_read(GBContext* ctx, uint16_t addr);
void gb_audio_write(GBContext* ctx, uint16_t addr, uint8_t value);
uint8_t gb_audio_read_pcm12(const GBAudio* apu);
uint8_t gb_audio_read_pcm34(const GBAudio* apu);
void gb_audio_get_samples(const GBAudio* apu, int16_t* left, int16_t* right);
size_t gb_audio_state_size(void);
bool gb_audio_save_state(const GBAudio* apu, void* dst, size_t size);
bool gb_audio_load_state(GBAudio* apu, const void* src, size_t size);

// Timing: the clock replays CPU cycles from the divider state at which a span began.
void gb_audio_step_timed(GBContext* ctx, uint16_t div_start, uint32_t cpu_cycles, bool double_speed, uint8_t phase);
void gb_audio_div_reset(GBAudio* apu, uint16_t old_div, bool double_speed);
uint32_t gb_audio_cycles_until_sample(const GBAudio* apu);
