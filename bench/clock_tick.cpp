// Cost of the clock's paths and of the two timer forms, per 4-cycle tick.
#include <benchmark/benchmark.h>

#include "core/clock.h"
#include "core/context.h"
#include "core/switches.h"
#include "core/timer.h"

namespace {

// The timer control value is stored at io offset 0x07 before any tick.
GBContext* make_ctx(uint8_t tac) {
    GBContext* ctx = gb_context_create(nullptr);
    ctx->io[0x07] = tac;
    return ctx;
}

// Sets the fast-tick switch for the run and sets it back to 0 afterwards, not to its earlier
// value.
void run_ticks(benchmark::State& state, uint8_t fast, uint8_t tac) {
    GBContext* ctx = make_ctx(tac);
    vexa_benchmark_fast_tick_enabled = fast;
    for (auto _ : state) {
        gb_tick(ctx, 4);
        // Cleared after every tick so a stopped state set by gb_tick does not carry into the next
        // iteration.
        ctx->stopped = 0;
    }
    vexa_benchmark_fast_tick_enabled = 0;
    gb_context_destroy(ctx);
}

void BM_TickPlain(benchmark::State& state) { run_ticks(state, 0, 0x00); }
void BM_TickPlainTimerOn(benchmark::State& state) { run_ticks(state, 0, 0x05); }
void BM_TickFast(benchmark::State& state) { run_ticks(state, 1, 0x00); }
void BM_TickBatched(benchmark::State& state) { run_ticks(state, 1, 0x05); }

// Calls one timer function directly, four cycles per iteration; io offset 0x05 is read afterwards
// so the updates are kept.
void run_timer(benchmark::State& state, void (*tick)(GBContext*, uint32_t)) {
    GBContext* ctx = make_ctx(0x05);
    for (auto _ : state) tick(ctx, 4);
    benchmark::DoNotOptimize(ctx->io[0x05]);
    gb_context_destroy(ctx);
}

void BM_TimerClosedForm(benchmark::State& state) { run_timer(state, gb_timer_tick); }
void BM_TimerPerCycle(benchmark::State& state) { run_timer(state, gb_timer_tick_scalar); }

}  // namespace

BENCHMARK(BM_TickPlain);
BENCHMARK(BM_TickPlainTimerOn);
BENCHMARK(BM_TickFast);
BENCHMARK(BM_TickBatched);
BENCHMARK(BM_TimerClosedForm);
BENCHMARK(BM_TimerPerCycle);
