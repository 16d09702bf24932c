// The differential runner: translated code against the interpreter, one guest instruction at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diag/diff_compare.h"
#include "diag/diff_input.h"

struct GBContext;

struct GBDiffOptions {
    uint64_t step_limit;  // 0: none when frame_limit is set; both 0 means 10000 steps
    uint64_t frame_limit;
    uint64_t progress_interval;
    uint8_t compare_memory;
    uint8_t log_fallbacks;
    uint8_t fail_on_fallback;
    uint64_t inject_mismatch_step;  // 0: never
    const char* input_script;       // null or empty: no script
};

struct GBDiffResult {
    uint8_t matched;
    uint64_t steps;
    uint64_t frames;
    uint64_t failing_step;
    uint16_t pc;
    uint16_t bank;
    char message[256];
};

// True when the run reached its step or frame limit without a difference. Both contexts must exist. The run
// suspends the instruction limit and the benchmark's fast clock paths, and restores both when it returns.
bool gb_run_differential(GBContext* generated, GBContext* interpreted, const GBDiffOptions* options,
                         GBDiffResult* result);
