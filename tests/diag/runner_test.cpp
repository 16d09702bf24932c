#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/scheduler.h"
#include "core/switches.h"
#include "diag/differential.h"
#include "fallback/dispatch_fallback.h"
#include "fallback/interpreter.h"
#include "generated/dispatch.h"
#include "support/rom_builder.h"
#include "support/temp_files.h"

// The diag tests link this dispatcher in place of the translated code (only the runner's tests dispatch): the
// "generated" side runs the interpreter too, with code outside the cartridge going through the dispatch fallback,
// and a hook lets a test make that side go wrong.
namespace {
std::function<void(GBContext*)> g_after_generated_instruction;
}

void gb_dispatch(GBContext* ctx, uint16_t pc) {
    ctx->pc = pc;
    while (!ctx->stopped && !ctx->halted) {
        if (ctx->pc >= 0x8000) {
            vexa_execute_dispatch_fallback(ctx, 0, ctx->pc, GB_FALLBACK_PAGE_NOT_COMPILED, 0);
        } else {
            gb_interpret(ctx, ctx->pc);
        }
        if (g_after_generated_instruction) g_after_generated_instruction(ctx);
        if (ctx->single_step) return;
    }
}

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

size_t count_prefixed(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t n = 0;
    for (const auto& line : lines) n += line.rfind(prefix, 0) == 0;
    return n;
}

// 0100: NOP; JP 0150, then the program at 0150.
std::vector<uint8_t> rom_with(const std::vector<uint8_t>& program) {
    auto rom = make_test_rom(0x00, 2);
    const uint8_t start[] = {0x00, 0xC3, 0x50, 0x01};
    std::memcpy(&rom[0x100], start, sizeof(start));
    std::memcpy(&rom[0x150], program.data(), program.size());
    fix_header_checksum(rom);
    return rom;
}

// LD A,0; loop: INC A; LD (C000),A; JR loop.
const std::vector<uint8_t> kCounter = {0x3E, 0x00, 0x3C, 0xEA, 0x00, 0xC0, 0x18, 0xFA};
// LD A,0x20 (select the d-pad); LDH (00),A; loop: LDH A,(00); LD (C000),A; JR loop.
const std::vector<uint8_t> kReadPad = {0x3E, 0x20, 0xE0, 0x00, 0xF0, 0x00, 0xEA, 0x00, 0xC0, 0x18, 0xF9};
// JP C100, where both contexts hold JP 0150: a loop through work RAM.
const std::vector<uint8_t> kThroughRam = {0xC3, 0x00, 0xC1};

class DiffRunner : public ::testing::Test {
protected:
    void SetUp() override { use(kCounter); }
    void TearDown() override {
        g_after_generated_instruction = nullptr;
        vexa_dispatch_fallback_tracking_enabled = 0;
        gb_context_destroy(gen);
        gb_context_destroy(interp);
    }
    void use(const std::vector<uint8_t>& program) {
        gb_context_destroy(gen);
        gb_context_destroy(interp);
        const auto rom = rom_with(program);
        gen = make_context_with_rom(rom);
        interp = make_context_with_rom(rom);
        ASSERT_TRUE(gen && interp);
        const uint8_t ram_code[] = {0xC3, 0x50, 0x01};
        std::memcpy(&gen->wram[0x100], ram_code, sizeof(ram_code));
        std::memcpy(&interp->wram[0x100], ram_code, sizeof(ram_code));
    }
    bool run(const GBDiffOptions* options) {
        CaptureStderr();
        std::memset(&result, 0x5A, sizeof(result));
        const bool matched = gb_run_differential(gen, interp, options, &result);
        lines = lines_of(GetCapturedStderr());
        return matched;
    }
    static GBDiffOptions options(uint64_t steps, uint64_t frames = 0) {
        GBDiffOptions o = {};
        o.step_limit = steps;
        o.frame_limit = frames;
        o.compare_memory = 1;
        return o;
    }
    GBContext* gen = nullptr;
    GBContext* interp = nullptr;
    GBDiffResult result;
    std::vector<std::string> lines;
};

TEST_F(DiffRunner, WithoutOptionsRuns10000StepsWithProgressLines) {
    ASSERT_TRUE(run(nullptr));
    EXPECT_EQ(result.matched, 1);
    EXPECT_EQ(result.steps, 10000u);
    EXPECT_EQ(result.failing_step, 0u);
    EXPECT_STREQ(result.message, "matched");
    EXPECT_EQ(result.pc, gen->pc);
    EXPECT_EQ(result.bank, 0);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0].rfind("[DIFF] Matched 1000/10000 steps at 000:01", 0), 0u) << lines[0];
    EXPECT_EQ(count_prefixed(lines, "[DIFF] Matched "), 11u);
    EXPECT_EQ(lines.back(), "[DIFF] Matched generated and interpreter execution for 10000 steps / " +
                                std::to_string(result.frames) + " frames");
    EXPECT_GE(result.frames, 1u);  // a frame is about 6600 steps of this loop
    EXPECT_EQ(gen->wram[0], interp->wram[0]);
}

TEST_F(DiffRunner, StepAndFrameLimits) {
    // The step at which the first frame ends, found on a third context stepping alone.
    GBContext* probe = make_context_with_rom(rom_with(kCounter));
    uint64_t frame_end = 0;
    while (!probe->frame_done) {
        gb_debug_step(probe, 1);
        ++frame_end;
    }
    gb_context_destroy(probe);

    struct Case {
        uint64_t steps, frames;
        uint64_t want_steps, want_frames;
    };
    const Case cases[] = {
        {0, 0, 10000, 1}, {50, 3, 50, 0}, {0, 1, frame_end, 1}, {frame_end, 5, frame_end, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        GBDiffOptions o = options(c.steps, c.frames);
        ASSERT_TRUE(run(&o)) << c.steps << "/" << c.frames;
        EXPECT_EQ(result.steps, c.want_steps) << c.steps << "/" << c.frames;
        EXPECT_EQ(result.frames, c.want_frames) << c.steps << "/" << c.frames;
        EXPECT_EQ(lines.back(), "[DIFF] Matched generated and interpreter execution for " +
                                    std::to_string(c.want_steps) + " steps / " + std::to_string(c.want_frames) +
                                    " frames");
        EXPECT_EQ(gen->frame_cycles, interp->frame_cycles);
    }
}

TEST_F(DiffRunner, FrameLimitAloneRunsUntilThreeFramesWithUnboundedProgressLines) {
    GBDiffOptions o = options(0, 3);
    o.progress_interval = 5000;
    ASSERT_TRUE(run(&o));
    EXPECT_EQ(result.frames, 3u);
    EXPECT_EQ(gen->completed_frames, 3u);
    EXPECT_EQ(interp->completed_frames, 3u);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("[DIFF] Matched 5000 steps at 000:01", 0), 0u) << lines[0];
    EXPECT_EQ(count_prefixed(lines, "[DIFF] Matched ") - 1, result.steps / 5000);
}

TEST_F(DiffRunner, InjectedMismatchIsReportedAtItsStep) {
    GBDiffOptions o = options(100);
    o.inject_mismatch_step = 5;
    ASSERT_FALSE(run(&o));
    EXPECT_EQ(result.matched, 0);
    EXPECT_EQ(result.failing_step, 5u);
    EXPECT_EQ(result.steps, 4u);
    // Steps 1-4 are NOP, JP, LD A,0, INC A: step 5 starts at the store.
    EXPECT_EQ(result.pc, 0x0153);
    EXPECT_EQ(result.bank, 0);
    EXPECT_EQ(std::string(result.message), "a mismatch: 1 != 0");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "[DIFF] Injected mismatch at step 5");
    EXPECT_EQ(lines[1], "[DIFF] Mismatch at step 5 before 000:0153 opcode=EA 00 C0");
    EXPECT_EQ(lines[2], "[DIFF] a mismatch: 1 != 0");
    EXPECT_EQ(lines[3].rfind("[DIFF] Generated PC=000:0156 SP=FFFE A=01 ", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4].rfind("[DIFF] Interpreter PC=000:0156 SP=FFFE A=00 ", 0), 0u) << lines[4];

    SetUp();
    o.inject_mismatch_step = 0;
    EXPECT_TRUE(run(&o));
}

TEST_F(DiffRunner, DifferencesInMemoryNeedTheMemoryComparison) {
    // The generated side writes one stray byte at its 20th instruction.
    int count = 0;
    g_after_generated_instruction = [&](GBContext* ctx) {
        if (++count == 20) ctx->wram[0x1234] = 0x77;
    };
    GBDiffOptions o = options(40);
    ASSERT_FALSE(run(&o));
    EXPECT_EQ(result.failing_step, 20u);
    EXPECT_STREQ(result.message, "WRAM mismatch at offset 0x1234: 77 != 00");

    SetUp();
    count = 0;
    o.compare_memory = 0;
    EXPECT_TRUE(run(&o));
    EXPECT_EQ(gen->wram[0x1234], 0x77);
}

TEST_F(DiffRunner, ProcessWideValuesAndOverridesComeBack) {
    // A limit this low would end the process inside the interpreter if the run kept it; the benchmark's fast
    // clock paths are off while the two sides run in lock step.
    const uint8_t outside[2] = {0xFF, 0xFF};
    for (const uint64_t inject : {0, 7}) {
        SetUp();
        vexa_instruction_limit = 5;
        vexa_instruction_count = 3;
        vexa_benchmark_fast_tick_enabled = 1;
        uint8_t fast_tick_seen = 0;
        g_after_generated_instruction = [&](GBContext*) { fast_tick_seen |= vexa_benchmark_fast_tick_enabled; };
        gen->joypad_override = outside;
        interp->joypad_override = nullptr;
        GBDiffOptions o = options(50);
        o.inject_mismatch_step = inject;
        o.input_script = "F0:A:1";
        EXPECT_EQ(run(&o), inject == 0);
        EXPECT_EQ(vexa_instruction_limit, 5u);
        EXPECT_EQ(vexa_instruction_count, 3u);
        EXPECT_EQ(fast_tick_seen, 0);
        EXPECT_EQ(vexa_benchmark_fast_tick_enabled, 1);
        EXPECT_EQ(gen->joypad_override, outside);
        EXPECT_EQ(interp->joypad_override, nullptr);
        vexa_instruction_limit = 0;
        vexa_instruction_count = 0;
        vexa_benchmark_fast_tick_enabled = 0;
        g_after_generated_instruction = nullptr;
    }
}

TEST_F(DiffRunner, ScriptErrorsStopBeforeAnythingRuns) {
    vexa_instruction_limit = 9;
    const uint32_t cycles = gen->cycles;
    GBDiffOptions o = options(50);
    o.input_script = "F0:A:1, F5:A:0";
    EXPECT_FALSE(run(&o));
    EXPECT_STREQ(result.message, "invalid input script token:  F5");
    EXPECT_EQ(result.failing_step, 0u);
    EXPECT_EQ(result.steps, 0u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[DIFF] invalid input script token:  F5");
    EXPECT_EQ(gen->cycles, cycles);
    EXPECT_EQ(interp->cycles, cycles);
    EXPECT_EQ(gen->joypad_override, nullptr);
    EXPECT_EQ(vexa_instruction_limit, 9u);
    vexa_instruction_limit = 0;
}

TEST_F(DiffRunner, ScriptedInputReachesBothContexts) {
    use(kReadPad);
    GBDiffOptions o = options(200);
    o.input_script = "C0:R:100000";
    ASSERT_TRUE(run(&o));
    EXPECT_EQ(gen->wram[0], 0xEE);  // d-pad selected, Right pressed
    EXPECT_EQ(interp->wram[0], 0xEE);
    EXPECT_EQ(gen->last_joypad, 0xFE);
    // P1 selected both groups at power-on, so the first press raised the joypad interrupt on both sides.
    EXPECT_NE(gen->io[0x0F] & 0x10, 0);
    EXPECT_NE(interp->io[0x0F] & 0x10, 0);
    EXPECT_EQ(gen->joypad_override, nullptr);
}

TEST_F(DiffRunner, FrameEntriesCountTheRunsFrames) {
    struct Case {
        const char* script;
        uint64_t frames;
        uint8_t last_joypad;  // after the last frame boundary's application
    };
    const Case cases[] = {
        {"F0:R:1", 1, 0xFF}, {"F1:R:1", 1, 0xFE}, {"F1:R:1", 2, 0xFF}, {"F0:R:2,F2:A:1", 2, 0xFE},
    };
    for (const Case& c : cases) {
        SetUp();
        GBDiffOptions o = options(0, c.frames);
        o.input_script = c.script;
        ASSERT_TRUE(run(&o)) << c.script;
        EXPECT_EQ(gen->last_joypad, c.last_joypad) << c.script << " " << c.frames;
        EXPECT_EQ(interp->last_joypad, c.last_joypad) << c.script << " " << c.frames;
    }
}

TEST_F(DiffRunner, FallbacksAreLoggedOncePerSiteAndCanEndTheRun) {
    use(kThroughRam);
    vexa_dispatch_fallback_tracking_enabled = 1;
    GBDiffOptions o = options(60);
    o.log_fallbacks = 1;
    ASSERT_TRUE(run(&o));
    EXPECT_EQ(count_prefixed(lines, "[DIFF] Generated fallback to interpreter at 000:C100"), 1u);
    EXPECT_EQ(count_prefixed(lines, "[DIFF] Generated fallback bytes at 000:C100: C3 50 01 00"), 1u);

    use(kThroughRam);
    o.log_fallbacks = 0;
    o.fail_on_fallback = 1;
    ASSERT_FALSE(run(&o));
    // NOP, JP 0150, JP C100 run from the cartridge; the jump at C100 falls back.
    EXPECT_EQ(result.failing_step, 4u);
    EXPECT_EQ(result.steps, 3u);
    EXPECT_EQ(result.pc, 0xC100);
    EXPECT_EQ(result.bank, 0);
    EXPECT_STREQ(result.message, "generated fallback to interpreter at 000:C100");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[DIFF] generated fallback to interpreter at 000:C100");

    // Without tracking no fallback is recorded, so neither option shows.
    use(kThroughRam);
    vexa_dispatch_fallback_tracking_enabled = 0;
    o.log_fallbacks = 1;
    EXPECT_TRUE(run(&o));
    EXPECT_EQ(count_prefixed(lines, "[DIFF] Generated fallback"), 0u);
}

}  // namespace
