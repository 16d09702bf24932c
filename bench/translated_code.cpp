// The same guest loop run by the translated code and by the interpreter: emulated cycles per second of each path.
// The LCD is off and the clock takes its benchmark paths, so that the cost measured is the code path's own.
#include <benchmark/benchmark.h>

#include "core/bus.h"
#include "core/context.h"
#include "core/cycles.h"
#include "core/scheduler.h"
#include "core/switches.h"
#include "fallback/interpreter.h"
#include "generated/exports.h"
#include "translator/fixture_layout.h"

namespace {

constexpr uint32_t kSlice = GB_FRAME_CYCLES;

GBContext* make_ctx() {
    GBConfig config = *Orlenvale_default_config();
    config.audio_enabled = 0;
    GBContext* ctx = gb_context_create(&config);
    Orlenvale_init(ctx);
    gb_write8(ctx, 0xFF40, 0x00);
    ctx->io[GB_IO_IE] = 0;
    ctx->pc = fixture::kWorkLoop;
    return ctx;
}

void run(benchmark::State& state, bool interpret) {
    GBContext* ctx = make_ctx();
    vexa_benchmark_fast_tick_enabled = 1;
    const uint64_t start = ctx->total_cycles;
    for (auto _ : state) {
        if (!interpret) {
            gb_run_cycles(ctx, kSlice);
            continue;
        }
        ctx->run_budget = kSlice;
        ctx->run_start_cycles = ctx->cycles;
        ctx->stopped = 0;
        while (!ctx->stopped) gb_interpret(ctx, ctx->pc);
        ctx->run_budget = 0;
    }
    vexa_benchmark_fast_tick_enabled = 0;
    const double cycles = static_cast<double>(ctx->total_cycles - start);
    state.SetItemsProcessed(static_cast<int64_t>(cycles));
    state.counters["realtime"] =
        benchmark::Counter(cycles / static_cast<double>(GB_CYCLES_PER_SECOND), benchmark::Counter::kIsRate);
    gb_context_destroy(ctx);
}

void BM_TranslatedLoop(benchmark::State& state) { run(state, false); }
void BM_InterpretedLoop(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_TranslatedLoop);
BENCHMARK(BM_InterpretedLoop);

}  // namespace
