// Sound unit: the flat GBAudio record (stored raw in savestates) and its entry points.
#pragma once

#include <cstddef>
#include <cstdint>

struct GBContext;
struct GBAudio;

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
