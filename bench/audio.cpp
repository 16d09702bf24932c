// Cost of the sound unit per emulated second, all four channels playing.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "audio/apu.h"
#include "core/context.h"
#include "core/cycles.h"
#include "core/platform_callbacks.h"

namespace {

// Every sample is summed into this global so the callback's work stays observable to the
// optimizer.
int64_t g_sink = 0;

void sink_sample(GBContext*, int16_t left, int16_t right) { g_sink += left - right; }

// Creates a context whose sample callback feeds g_sink and programs all four channels by writing
// the table through gb_audio_write in array order; the caller destroys the context.
GBContext* make_playing_context() {
    GBContext* ctx = gb_context_create(nullptr);
    GBPlatformCallbacks callbacks{};
    callbacks.audio_sample = sink_sample;
    gb_set_platform_callbacks(ctx, &callbacks);
    const struct {
        uint16_t addr;
        uint8_t value;
    } writes[] = {
        {0xFF24, 0x77}, {0xFF25, 0xFF},                                                   // full volume, both sides
        {0xFF10, 0x00}, {0xFF11, 0x80}, {0xFF12, 0xF3}, {0xFF13, 0x83}, {0xFF14, 0x87},   // 1 kHz square
        {0xFF16, 0x40}, {0xFF17, 0xA5}, {0xFF18, 0xD6}, {0xFF19, 0x86},                   // 650 Hz square
        {0xFF30, 0x01}, {0xFF31, 0x23}, {0xFF32, 0x45}, {0xFF33, 0x67}, {0xFF34, 0x89},   // wave ramp
        {0xFF35, 0xAB}, {0xFF36, 0xCD}, {0xFF37, 0xEF}, {0xFF38, 0xFE}, {0xFF39, 0xDC},
        {0xFF3A, 0xBA}, {0xFF3B, 0x98}, {0xFF3C, 0x76}, {0xFF3D, 0x54}, {0xFF3E, 0x32},
        {0xFF3F, 0x10}, {0xFF1A, 0x80}, {0xFF1C, 0x20}, {0xFF1D, 0x00}, {0xFF1E, 0x86},
        {0xFF21, 0xF0}, {0xFF22, 0x21}, {0xFF23, 0x80},                                   // fast noise
    };
    for (const auto& w : writes) gb_audio_write(ctx, w.addr, w.value);
    return ctx;
}

// Spans as the clock's batch hands them over: up to the next sample each.
void BM_SoundSecondBatched(benchmark::State& state) {
    GBContext* ctx = make_playing_context();
    uint16_t div = 0;
    for (auto _ : state) {
        // Each iteration covers GB_CYCLES_PER_SECOND cycles in spans that end at the next sample,
        // with the last span cut to what remains.
        uint32_t left = GB_CYCLES_PER_SECOND;
        while (left > 0) {
            uint32_t span = gb_audio_cycles_until_sample(ctx->apu);
            if (span > left) span = left;
            gb_audio_step_timed(ctx, div, span, false, 0);
            // div advances with the cycles and wraps at 16 bits.
            div = static_cast<uint16_t>(div + span);
            left -= span;
        }
    }
    benchmark::DoNotOptimize(g_sink);
    // Read after the loop, this shows how many channels were still enabled at the end of the runs.
    state.counters["channels_on"] = ctx->apu->ch1_enabled + ctx->apu->ch2_enabled + ctx->apu->ch3_enabled +
                                    ctx->apu->ch4_enabled;
    // Items are a fixed 44100 per iteration, not a count of callbacks made.
    state.SetItemsProcessed(state.iterations() * 44100);
    gb_context_destroy(ctx);
}
BENCHMARK(BM_SoundSecondBatched)->Unit(benchmark::kMicrosecond);

// One span per 4-cycle tick, as eager stepping does.
void BM_SoundSecondPerTick(benchmark::State& state) {
    GBContext* ctx = make_playing_context();
    uint16_t div = 0;
    for (auto _ : state) {
        // The same cycle total in fixed 4-cycle spans, regardless of where samples fall.
        for (uint32_t t = 0; t < GB_CYCLES_PER_SECOND; t += 4) {
            gb_audio_step_timed(ctx, div, 4, false, 0);
            div = static_cast<uint16_t>(div + 4);
        }
    }
    benchmark::DoNotOptimize(g_sink);
    state.SetItemsProcessed(state.iterations() * 44100);
    gb_context_destroy(ctx);
}
BENCHMARK(BM_SoundSecondPerTick)->Unit(benchmark::kMicrosecond);

}  // namespace
