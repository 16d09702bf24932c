// Sound unit through time: the frame sequencer on the divider's falling edges, the channel timers, and one
// mixed, filtered stereo sample every 4194304/44100 sound cycles.
#include <algorithm>

#include "audio/apu.h"
#include "audio/apu_internal.h"
#include "audio/audio_debug.h"
#include "audio/audio_stats.h"
#include "core/context.h"
#include "core/platform_callbacks.h"

using namespace apu;

namespace {

constexpr int64_t kFilterFactor = 0x7F80;  // 0.99609375 in 1/0x8000
constexpr int kFilterShift = 15;

// Whole sound cycles until the next sample is due, rounded up; never 0.
uint32_t cycles_to_next_sample(const GBAudio* a) {
    const uint32_t distance = kPhaseCeiling - a->sample_phase;
    return distance < kSampleRate ? 1 : distance / kSampleRate;
}

// Divider increments to sound cycles: in double speed two increments make one cycle, with the odd one
// carried over.
struct SoundClock {
    bool double_speed;
    uint32_t half;  // 0 or 1

    uint32_t take(uint32_t increments) {
        if (!double_speed) return increments;
        const uint64_t total = uint64_t{half} + increments;
        half = static_cast<uint32_t>(total & 1);
        return static_cast<uint32_t>(total >> 1);
    }
};

// Moves a channel's frequency timer on by `cycles` and returns the whole periods that elapsed.
uint32_t run_timer(uint32_t* timer, uint32_t period, uint32_t cycles) {
    const uint32_t t = *timer + cycles;
    if (t < cycles) {  // only a loaded state gets here
        const uint64_t wide = uint64_t{*timer} + cycles;
        *timer = static_cast<uint32_t>(wide % period);
        return static_cast<uint32_t>(wide / period);
    }
    if (t < period) {
        *timer = t;
        return 0;
    }
    *timer = t % period;
    return t / period;
}

int32_t step_position(int32_t pos, uint32_t steps, uint32_t wrap_mask) {
    return static_cast<int32_t>((static_cast<uint32_t>(pos) + steps) & wrap_mask);
}

void clock_noise(GBAudio* a, uint32_t clocks) {
    uint32_t x = a->ch4_lfsr;
    const bool short_mode = (a->nr43 & 0x08) != 0;
    for (uint32_t i = 0; i < clocks; ++i) {
        const uint32_t bit = (x ^ (x >> 1)) & 1;
        x = (x >> 1) | (bit << 14);
        if (short_mode) x = (x & ~0x40u) | (bit << 6);
    }
    a->ch4_lfsr = static_cast<uint16_t>(x);
}

void advance_channels(GBAudio* a, uint32_t cycles) {
    if (a->ch1_enabled) {
        const uint32_t period = (2048u - frequency(a->nr13, a->nr14)) * 4;
        a->ch1_duty_pos = step_position(a->ch1_duty_pos, run_timer(&a->ch1_timer, period, cycles), 7);
    }
    if (a->ch2_enabled) {
        const uint32_t period = (2048u - frequency(a->nr23, a->nr24)) * 4;
        a->ch2_duty_pos = step_position(a->ch2_duty_pos, run_timer(&a->ch2_timer, period, cycles), 7);
    }
    if (a->ch3_enabled) {
        const uint32_t period = (2048u - frequency(a->nr33, a->nr34)) * 2;
        a->ch3_position = step_position(a->ch3_position, run_timer(&a->ch3_timer, period, cycles), 31);
    }
    if (a->ch4_enabled) {
        const uint32_t divisor = std::max<uint32_t>(8, kNoiseDivisors[a->nr43 & 7] << (a->nr43 >> 4));
        clock_noise(a, run_timer(&a->ch4_timer, divisor, cycles));
    }
}

int32_t dc_filter(int32_t in, int32_t* prev_in, int32_t* prev_out) {
    const int64_t decay = (int64_t{*prev_out} * kFilterFactor) >> kFilterShift;
    const int32_t out = static_cast<int32_t>(int64_t{in} - *prev_in + decay);
    *prev_in = in;
    *prev_out = out;
    return out;
}

int16_t clamp16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

// One side's filter input: the routed channels' sum, as 16 bits, scaled by the NR50 volume (0-7).
int32_t mix_side(const int32_t amplitudes[4], uint8_t routing, uint8_t volume) {
    uint32_t sum = 0;  // unsigned: a loaded state may hold any volume, and only the low 16 bits count
    for (int ch = 0; ch < 4; ++ch) {
        if (routing & (1u << ch)) sum += static_cast<uint32_t>(amplitudes[ch]);
    }
    return int32_t{static_cast<int16_t>(sum)} * (volume + 1) * 64;
}

void produce_sample(GBContext* ctx, GBAudio* a) {
    if (g_audio_stats.enabled == 1) {
        ++g_audio_stats.window_generated;
        ++g_audio_stats.total_generated;
    }
    int32_t amplitudes[4];
    channel_amplitudes(a, amplitudes);
    const int32_t in_left = mix_side(amplitudes, a->nr51 >> 4, (a->nr50 >> 4) & 7);
    const int32_t in_right = mix_side(amplitudes, a->nr51 & 0x0F, a->nr50 & 7);
    const int32_t out_left = dc_filter(in_left, &a->filter_in_left, &a->filter_out_left);
    const int32_t out_right = dc_filter(in_right, &a->filter_in_right, &a->filter_out_right);
    const int16_t left = clamp16(out_left);
    const int16_t right = clamp16(out_right);
    a->last_left = left;
    a->last_right = right;
    audio_debug_on_sample(ctx, a, left, right, out_left, out_right, amplitudes);
    gb_audio_callback(ctx, left, right);
}

// +volume or -volume, negated in unsigned arithmetic so that no loaded value can overflow.
int32_t signed_volume(int32_t volume, bool positive) {
    return positive ? volume : static_cast<int32_t>(0u - static_cast<uint32_t>(volume));
}

void clock_length(uint8_t length_enable, int32_t* length, uint8_t* enabled) {
    if (!length_enable || *length <= 0) return;
    if (--*length == 0) *enabled = 0;
}

void clock_sweep(GBAudio* a) {
    if (!a->ch1_sweep_enabled || !a->ch1_enabled) return;
    a->ch1_sweep_timer = static_cast<int32_t>(static_cast<uint32_t>(a->ch1_sweep_timer) - 1);  // any loaded value
    if (a->ch1_sweep_timer > 0) return;
    const uint8_t period = (a->nr10 >> 4) & 7;
    a->ch1_sweep_timer = period ? period : 8;
    if (period == 0 || (a->nr10 & 7) == 0) return;
    const uint16_t next = sweep_target(a->ch1_shadow_frequency, a->nr10);
    if (next > 0x7FF) {
        a->ch1_enabled = 0;
        return;
    }
    a->ch1_shadow_frequency = next;
    a->nr13 = static_cast<uint8_t>(next & 0xFF);
    a->nr14 = static_cast<uint8_t>((a->nr14 & 0xF8) | (next >> 8));
    // The unit checks the following step at once and silences the channel before it can overflow.
    if (sweep_target(next, a->nr10) >= 0x800) a->ch1_enabled = 0;
}

}  // namespace

void apu::channel_amplitudes(const GBAudio* a, int32_t out[4]) {
    out[0] = a->ch1_enabled ? signed_volume(a->ch1_volume, duty_high(a->nr11, a->ch1_duty_pos)) : 0;
    out[1] = a->ch2_enabled ? signed_volume(a->ch2_volume, duty_high(a->nr21, a->ch2_duty_pos)) : 0;
    out[2] = 0;
    if (a->ch3_enabled && (a->nr30 & 0x80)) {
        const uint8_t level = (a->nr32 >> 5) & 3;
        const int32_t shaped = level == 0 ? 8 : wave_sample(a) >> (level - 1);
        out[2] = shaped - 8;
    }
    out[3] = a->ch4_enabled ? signed_volume(a->ch4_volume, (a->ch4_lfsr & 1) == 0) : 0;
}

void step_envelope(int32_t* timer, int32_t* volume, uint8_t nrx2) {
    if (*timer <= 0) return;
    if (--*timer != 0) return;
    const uint8_t period = nrx2 & 7;
    if (period == 0) {
        *timer = 8;
        return;
    }
    *timer = period;
    if (nrx2 & 0x08) {
        if (*volume < 15) ++*volume;
    } else if (*volume > 0) {
        --*volume;
    }
}

void audio_clock_frame_sequencer(GBAudio* a) {
    const uint32_t step = (a->frame_sequencer_step + 1) & 7;
    a->frame_sequencer_step = step;
    if ((step & 1) == 0) {
        clock_length(a->ch1_length_enable, &a->ch1_length, &a->ch1_enabled);
        clock_length(a->ch2_length_enable, &a->ch2_length, &a->ch2_enabled);
        clock_length(a->ch3_length_enable, &a->ch3_length, &a->ch3_enabled);
        clock_length(a->ch4_length_enable, &a->ch4_length, &a->ch4_enabled);
    }
    if (step == 2 || step == 6) clock_sweep(a);
    if (step == 7) {
        if (a->ch1_enabled) step_envelope(&a->ch1_envelope_timer, &a->ch1_volume, a->nr12);
        if (a->ch2_enabled) step_envelope(&a->ch2_envelope_timer, &a->ch2_volume, a->nr22);
        if (a->ch4_enabled) step_envelope(&a->ch4_envelope_timer, &a->ch4_volume, a->nr42);
    }
}

void audio_advance(GBContext* ctx, GBAudio* a, uint32_t cycles) {
    // One pass per sample: each pass runs the channels up to the next sample, or to the end.
    while (cycles > 0) {
        const uint32_t span = std::min(cycles_to_next_sample(a), cycles);
        advance_channels(a, span);
        a->elapsed_cycles += span;
        a->sample_phase += span * kSampleRate;
        if (a->sample_phase >= GB_CYCLES_PER_SECOND) {
            a->sample_phase -= GB_CYCLES_PER_SECOND;
            produce_sample(ctx, a);
        }
        cycles -= span;
    }
}

void gb_audio_step_timed(GBContext* ctx, uint16_t div_start, uint32_t cpu_cycles, bool double_speed,
                         uint8_t phase) {
    if (!ctx || !ctx->apu || cpu_cycles == 0) return;
    GBAudio* a = ctx->apu;
    if (!powered(a)) return;
    // The frame sequencer runs on the falling edge of divider bit 12 (bit 13 in double speed).
    const uint32_t mask = double_speed ? 0x3FFF : 0x1FFF;
    SoundClock clock{double_speed, phase & 1u};
    uint16_t div = div_start;
    uint32_t left = cpu_cycles;
    for (;;) {
        const uint32_t to_edge = (div | mask) + 1 - div;  // increments until the bit falls
        if (to_edge > left) {
            audio_advance(ctx, a, clock.take(left));
            return;
        }
        if (to_edge >= 2) {
            audio_advance(ctx, a, clock.take(to_edge - 1));
            div = static_cast<uint16_t>(div + to_edge - 1);
            left -= to_edge - 1;
        }
        // The step comes before the sound cycle of the falling increment itself.
        audio_clock_frame_sequencer(a);
        audio_advance(ctx, a, clock.take(1));
        div = static_cast<uint16_t>(div + 1);
        if (--left == 0) return;
    }
}

void gb_audio_div_reset(GBAudio* apu, uint16_t old_div, bool double_speed) {
    if (!apu || !powered(apu)) return;
    // Clearing the divider makes the watched bit fall when it was set.
    if (old_div & (double_speed ? 0x2000 : 0x1000)) audio_clock_frame_sequencer(apu);
}

uint32_t gb_audio_cycles_until_sample(const GBAudio* apu) {
    if (!apu || !powered(apu)) return 0xFFFFFFFFu;
    return cycles_to_next_sample(apu);
}
