// Cost of the differential runner's per-step comparison of two equal contexts, with and without memories.
#include <benchmark/benchmark.h>

#include "core/context.h"
#include "diag/diff_compare.h"

namespace {

void run_compare(benchmark::State& state, bool memory) {
    GBContext* gen = gb_context_create(nullptr);
    GBContext* interp = gb_context_create(nullptr);
    char message[GB_DIFF_MESSAGE_SIZE];
    for (auto _ : state) benchmark::DoNotOptimize(gb_diff_compare_contexts(gen, interp, memory, message));
    gb_context_destroy(gen);
    gb_context_destroy(interp);
}

void BM_CompareFields(benchmark::State& state) { run_compare(state, false); }
void BM_CompareWithMemory(benchmark::State& state) { run_compare(state, true); }

}  // namespace

BENCHMARK(BM_CompareFields);
BENCHMARK(BM_CompareWithMemory);
