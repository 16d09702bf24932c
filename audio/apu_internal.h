// Pieces of the sound unit shared by its register path, its timing and its debug trace.
#pragma once

#include <cstdint>

#include "audio/apu.h"
#include "core/cycles.h"

struct GBContext;

namespace apu {

inline constexpr uint32_t kSampleRate = 44100;
// Dividing (kPhaseCeiling - sample_phase) by kSampleRate rounds the cycles to the next sample up.
inline constexpr uint32_t kPhaseCeiling = GB_CYCLES_PER_SECOND + kSampleRate - 1;

inline constexpr uint8_t kDutyCycles[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 0},
};

inline constexpr uint32_t kNoiseDivisors[8] = {8, 16, 32, 48, 64, 80, 96, 112};

inline bool powered(const GBAudio* a) { return (a->nr52 & 0x80) != 0; }

// The 11-bit frequency of NRx3/NRx4.
inline uint16_t frequency(uint8_t nrx3, uint8_t nrx4) { return static_cast<uint16_t>((nrx4 & 7) << 8 | nrx3); }

// Positions are masked on every use: a savestate may carry any value.
inline bool duty_high(uint8_t nrx1, int32_t pos) { return kDutyCycles[nrx1 >> 6][pos & 7] != 0; }

// The current 4-bit wave sample: high nibble at even positions.
inline uint8_t wave_sample(const GBAudio* a) {
    const uint8_t byte = a->wave_ram[(a->ch3_position >> 1) & 0xF];
    return (a->ch3_position & 1) ? (byte & 0x0F) : (byte >> 4);
}

// The sweep's next frequency from `shadow`, in 16 bits as the hardware adder wraps.
inline uint16_t sweep_target(uint16_t shadow, uint8_t nr10) {
    const uint16_t delta = static_cast<uint16_t>(shadow >> (nr10 & 7));
    return static_cast<uint16_t>((nr10 & 0x08) ? shadow - delta : shadow + delta);
}

// Signed output of each channel as the mixer sees it (0 for a channel that is off).
void channel_amplitudes(const GBAudio* a, int32_t out[4]);

}  // namespace apu

// Moves the channels and the sample clock on by `cycles` sound cycles, producing samples on the way.
void audio_advance(GBContext* ctx, GBAudio* apu, uint32_t cycles);
void audio_clock_frame_sequencer(GBAudio* apu);
void step_envelope(int32_t* timer, int32_t* volume, uint8_t nrx2);
