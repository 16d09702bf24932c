/*
 * Tests the run loop, interrupts, HALT, STOP, speed switching, frame reset and single stepping,
 * using tiny programs written into work RAM at C000. The test dispatcher records the pc and cycle
 * count of each instruction it dispatches, so the tests compare dispatch order and cycle gaps.
 * kOpFrameEnd marks the end of a frame, so a run with budget 0 stops there. Several globals
 * (joypad state, benchmark fast tick, instruction limit) outlive a context and are reset after
 * each test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <vector>

#include "core/bus.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/scheduler.h"
#include "core/switches.h"
#include "ppu/ppu.h"
#include "support/machine.h"
#include "support/rom_builder.h"
#include "test_dispatch.h"

namespace {

constexpr uint16_t kCode = 0xC000;
// Opcode bytes used to build the programs; STOP is followed by a 0x00 operand byte in every
// program.
constexpr uint8_t kNop = 0x00, kStop = 0x10, kJr = 0x18, kIncA = 0x3C, kHalt = 0x76, kEi = 0xFB;

class Scheduler : public testing::Test {
protected:
    // The dispatch log is process-wide, so each test starts with it empty.
    void SetUp() override {
        ctx = make(Machine::Dmg);
        dispatch_log_reset();
    }
    // These globals are not part of the context and would leak into the next test without this
    // reset.
    void TearDown() override {
        g_joypad_buttons = 0xFF;
        g_joypad_dpad = 0xFF;
        vexa_benchmark_fast_tick_enabled = 0;
        vexa_instruction_limit = 0;
        vexa_instruction_count = 0;
    }

    // Code runs from work RAM at C000 with the stack at CF00. IME, IF and IE start cleared, so no
    // interrupt fires unless a test asks for one.
    static ContextPtr make(Machine machine) {
        const GBConfig cfg = machine_config(machine);
        ContextPtr c(make_context_with_rom(make_test_rom(0x00, 2), &cfg));
        c->pc = kCode;
        c->sp = 0xCF00;
        c->ime = 0;
        c->io[0x0F] = 0;
        c->io[GB_IO_IE] = 0;
        return c;
    }

    void load(std::initializer_list<uint8_t> bytes, uint16_t at = kCode) { poke(ctx.get(), at, bytes); }

    std::vector<uint16_t> executed_pcs() const {
        std::vector<uint16_t> out;
        for (const Executed& e : dispatch_log()) out.push_back(e.pc);
        return out;
    }

    ContextPtr ctx;
};

// JR -2 jumps to itself, so every instruction takes 12 cycles. The run stops at the first
// instruction boundary at or past 20000, which overshoots by less than 12. run_budget and
// run_start_cycles hold caller values that the bounded run must restore.
TEST_F(Scheduler, BoundedRunStopsWithinOneInstructionAndRestoresTheBudget) {
    load({kJr, 0xFE});  // a 12-cycle loop
    ctx->run_budget = 111;
    ctx->run_start_cycles = 222;
    const uint32_t start = ctx->cycles;
    const uint32_t ran = gb_run_cycles(ctx.get(), 20000);
    EXPECT_GE(ran, 20000u);
    EXPECT_LT(ran, 20000u + 12u);
    EXPECT_EQ(ran, ctx->cycles - start);
    EXPECT_EQ(ctx->run_budget, 111u);
    EXPECT_EQ(ctx->run_start_cycles, 222u);
    EXPECT_EQ(ctx->frame_done, 0);
}

TEST_F(Scheduler, UnboundedRunEndsWithTheFrame) {
    // Budgets 0 and 0xFFFFFFFF both mean running until the frame ends. Two NOPs and the frame mark
    // take 12 cycles, and the NOP after the mark never runs.
    for (uint32_t budget : {0u, 0xFFFFFFFFu}) {
        ctx = make(Machine::Dmg);
        dispatch_log_reset();
        load({kNop, kNop, kOpFrameEnd, kNop});
        EXPECT_EQ(gb_run_cycles(ctx.get(), budget), 12u);
        EXPECT_EQ(executed_pcs(), (std::vector<uint16_t>{0xC000, 0xC001, 0xC002}));
        EXPECT_EQ(ctx->run_budget, 0u);

        // A frame already done runs nothing.
        dispatch_log_reset();
        EXPECT_EQ(gb_run_cycles(ctx.get(), budget), 0u);
        EXPECT_EQ(dispatch_calls(), 0);
    }
}

// EI takes effect after the following instruction. The INC A at C001 runs, then the timer
// interrupt is taken: 4 cycles for INC A plus 20 for the dispatch, with C002 pushed as the return
// address, the IF bit cleared and IME off.
TEST_F(Scheduler, InterruptIsServicedOneInstructionAfterEi) {
    load({kEi, kIncA, kIncA});
    ctx->io[0x0F] = 0x04;
    ctx->io[GB_IO_IE] = 0x04;
    gb_run_cycles(ctx.get(), 100);
    const auto& log = dispatch_log();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0].pc, 0xC000);
    EXPECT_EQ(log[1].pc, 0xC001);
    EXPECT_EQ(log[2].pc, 0x0050);  // the timer vector; bank 0 holds NOPs
    EXPECT_EQ(log[2].cycles - log[1].cycles, 4u + 20u);
    EXPECT_EQ(gb_read16(ctx.get(), ctx->sp), 0xC002);
    EXPECT_EQ(ctx->io[0x0F] & 0x04, 0);
    EXPECT_EQ(ctx->ime, 0);
}

// With IME off, the timer request ends HALT but is not serviced. Execution continues at C001 with
// the stack untouched and IF still set; the gap of 36 is 32 cycles to the overflow plus 4 to the
// request.
TEST_F(Scheduler, HaltedCpuWakesWithoutImeAndContinuesWithoutDispatch) {
    load({kHalt, kIncA, kOpFrameEnd});
    // The timer overflows after 32 cycles and requests its interrupt 4 cycles later.
    ctx->div_counter = 0;
    ctx->io[0x05] = 0xFE;
    ctx->io[0x06] = 0x00;
    ctx->io[0x07] = 0x05;
    ctx->io[GB_IO_IE] = 0x04;
    const uint8_t a = ctx->a;
    gb_run_cycles(ctx.get(), 1000);  // the frame mark ends it long before
    EXPECT_EQ(executed_pcs(), (std::vector<uint16_t>{0xC000, 0xC001, 0xC002}));
    EXPECT_EQ(ctx->a, a + 1);
    EXPECT_EQ(ctx->sp, 0xCF00);
    EXPECT_EQ(ctx->io[0x0F] & 0x04, 0x04);
    EXPECT_EQ(ctx->halted, 0);
    EXPECT_EQ(dispatch_log()[1].cycles - dispatch_log()[0].cycles, 36u);
}

// Benchmark runs take a halted CPU's 4-cycle steps in longer ticks; the timer interrupt must still wake it on the
// same cycle as in exact runs, after several 1024-cycle boundaries and frame ends, with the same timer state.
TEST_F(Scheduler, HaltedCpuWakesOnTheTimerCycleInBenchmarkRuns) {
    struct Case {
        uint8_t tac;
        uint8_t tima;
        uint32_t wake;  // cycles from HALT's dispatch to the next instruction's
    };
    // With TAC 0x05, TIMA counts every 16 cycles, as in the HALT test above. Starting from 0 it
    // needs 256 counts, plus 4 cycles for the request, giving 256 * 16 + 4. The exact and
    // benchmark runs must measure the same gap.
    for (const Case& c : {Case{0x05, 0x00, 256 * 16 + 4}, Case{0x04, 0x80, 128 * 1024 + 4},
                          Case{0x06, 0xFF, 64 + 4}}) {
        for (uint8_t benchmark : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "tac " << int(c.tac) << " benchmark " << int(benchmark));
            ctx = make(Machine::Dmg);
            dispatch_log_reset();
            vexa_benchmark_fast_tick_enabled = benchmark;
            load({kHalt, kIncA, kOpFrameEnd});
            ctx->div_counter = 0;
            ctx->io[0x05] = c.tima;
            ctx->io[0x06] = 0x42;
            ctx->io[0x07] = c.tac;
            ctx->io[GB_IO_IE] = 0x04;
            // Each frame is reset and run unbounded until the wake shows up in the log; the
            // longest case needs more than one frame.
            for (int frame = 0; frame < 8 && dispatch_log().size() < 3; ++frame) {
                gb_reset_frame(ctx.get());
                gb_run_cycles(ctx.get(), 0);
            }
            // Benchmark runs notice the frame mark late and run on into the NOPs after it.
            const std::vector<uint16_t> pcs = executed_pcs();
            ASSERT_GE(pcs.size(), 3u);
            EXPECT_EQ(std::vector<uint16_t>(pcs.begin(), pcs.begin() + 3),
                      (std::vector<uint16_t>{0xC000, 0xC001, 0xC002}));
            EXPECT_EQ(dispatch_log()[1].cycles - dispatch_log()[0].cycles, c.wake);
            EXPECT_EQ(ctx->io[0x0F] & 0x04, 0x04);
        }
    }
}

// vexa_halt_skip_cycles returns how far a halted CPU may jump at once. Normally it jumps to the
// end of the current PPU mode or line, for example 204 - 100 = 104 in HBlank and 80 - 40 = 40 in
// OAM scan. The results are multiples of 4: 456 - 10 = 446 becomes 444. It falls back to 4 at a
// boundary, past the mode's end, or while drawing. With fast ticking and only VBlank enabled and
// not yet requested, it jumps all the way to VBlank.
TEST_F(Scheduler, HaltSkip) {
    struct Case {
        const char* name;
        uint8_t fast, ie, if_;
        uint32_t mode, mode_cycles;
        uint8_t ly;
        uint32_t want;
    } cases[] = {
        {"hblank", 0, 0x01, 0, GB_PPU_MODE_HBLANK, 100, 5, 104},
        {"hblank, last dot", 0, 0x01, 0, GB_PPU_MODE_HBLANK, 203, 5, 4},
        {"hblank, past its end", 0, 0x01, 0, GB_PPU_MODE_HBLANK, 204, 5, 4},
        {"vblank", 0, 0x01, 0, GB_PPU_MODE_VBLANK, 10, 150, 444},
        {"line 153, first dots", 0, 0x01, 0, GB_PPU_MODE_VBLANK, 0, 153, 4},
        {"line 153, after them", 0, 0x01, 0, GB_PPU_MODE_VBLANK, 4, 153, 452},
        {"oam scan", 0, 0x01, 0, GB_PPU_MODE_OAM, 40, 10, 40},
        {"oam scan, first dots", 0, 0x01, 0, GB_PPU_MODE_OAM, 0, 10, 4},
        {"drawing", 0, 0x01, 0, GB_PPU_MODE_DRAW, 100, 10, 4},
        {"to vblank", 1, 0x01, 0, GB_PPU_MODE_OAM, 40, 10, 61064},
        {"to next vblank", 1, 0x01, 0, GB_PPU_MODE_VBLANK, 0, 150, 67488},
        {"to vblank from hblank", 1, 0x01, 0, GB_PPU_MODE_HBLANK, 10, 0, 65400},
        {"to vblank from drawing", 1, 0x01, 0, GB_PPU_MODE_DRAW, 10, 0, 65572},
        {"other sources enabled", 1, 0x03, 0, GB_PPU_MODE_OAM, 40, 10, 40},
        {"vblank already requested", 1, 0x01, 0x01, GB_PPU_MODE_OAM, 40, 10, 40},
        {"position past the line", 1, 0x01, 0, GB_PPU_MODE_HBLANK, 300, 5, 4},
    };
    for (const Case& k : cases) {
        GBPPU* ppu = ctx->ppu;
        vexa_benchmark_fast_tick_enabled = k.fast;
        ctx->io[GB_IO_IE] = k.ie;
        ctx->io[0x0F] = k.if_;
        // Keeps the LCD on; the busy cases below show that the value 0x11 turns it off and forces
        // 4-cycle steps.
        ctx->io[0x40] = 0x91;
        ppu->mode = k.mode;
        ppu->mode_cycles = k.mode_cycles;
        ppu->internal_ly = k.ly;
        // The draw and HBlank lengths are fixed here, so the expected HBlank results depend only
        // on mode_cycles.
        ppu->mode3_dots = 172;
        ppu->hblank_dots = 204;
        EXPECT_EQ(vexa_halt_skip_cycles(ctx.get()), k.want) << k.name;
    }

    // Anything else running forces 4-cycle steps.
    struct Busy {
        const char* name;
        void (*set)(GBContext*);
    } busy[] = {
        {"lcd off", [](GBContext* c) { c->io[0x40] = 0x11; }},
        {"timer on", [](GBContext* c) { c->io[0x07] = 0x04; }},
        {"reload pending", [](GBContext* c) { c->tima_reload_state = 0x83; }},
        {"dma requested", [](GBContext* c) { c->dma.start_pending = 1; }},
        {"dma running", [](GBContext* c) { c->dma.active = 1; }},
        {"serial", [](GBContext* c) { c->serial.active = 1; }},
    };
    for (const Busy& b : busy) {
        ContextPtr c = make(Machine::Dmg);
        c->ppu->mode = GB_PPU_MODE_OAM;
        c->ppu->mode_cycles = 4;
        // Four cycles into OAM scan, the skip to the end of the 80-cycle mode is 76. Each busy
        // condition must pull it down to 4.
        ASSERT_EQ(vexa_halt_skip_cycles(c.get()), 76u);
        b.set(c.get());
        EXPECT_EQ(vexa_halt_skip_cycles(c.get()), 4u) << b.name;
    }
    ContextPtr cgb = make(Machine::CgbNative);
    // CgbNative and a context without a PPU also never skip.
    EXPECT_EQ(vexa_halt_skip_cycles(cgb.get()), 4u);
    GBPPU* ppu = ctx->ppu;
    ctx->ppu = nullptr;
    EXPECT_EQ(vexa_halt_skip_cycles(ctx.get()), 4u);
    ctx->ppu = ppu;
}

// Halted, the last tick of a bounded run is cut to what is left, so the run ends exactly on its budget.
TEST_F(Scheduler, HaltedRunMeetsTheBudgetExactly) {
    load({kHalt});
    gb_run_cycles(ctx.get(), 4);
    ASSERT_EQ(ctx->halted, 1);
    dispatch_log_reset();
    for (uint32_t budget : {1u, 2u, 5u, 10u, 457u, 1001u}) {
        EXPECT_EQ(gb_run_cycles(ctx.get(), budget), budget);
        EXPECT_EQ(ctx->halted, 1);
    }
    EXPECT_EQ(dispatch_calls(), 0);
}

// STOP ends only on a press in a joypad group that P1 selects, or on a request that is both
// enabled and pending. IME plays no part.
TEST_F(Scheduler, StopModeWaitsForAButtonOrARequest) {
    struct Case {
        const char* name;
        uint8_t p1, buttons, if_, ie;
        bool resumes;
    } cases[] = {
        {"button of a selected group", 0xDF, 0xFE, 0, 0, true},
        {"button of the other group", 0xEF, 0xFE, 0, 0, false},
        {"request without ime", 0xCF, 0xFF, 0x10, 0x10, true},
        {"request not enabled", 0xCF, 0xFF, 0x10, 0x08, false},
    };
    for (const Case& k : cases) {
        ctx = make(Machine::Dmg);
        dispatch_log_reset();
        load({kStop, 0x00, kIncA, kOpFrameEnd});
        ctx->io[0x00] = k.p1;
        // Before any reason to resume, the run passes the STOP and then idles in STOP mode for the
        // rest of the 200-cycle budget.
        EXPECT_LT(gb_run_cycles(ctx.get(), 200), 204u) << k.name;
        EXPECT_EQ(ctx->stop_mode_active, 1) << k.name;
        EXPECT_EQ(executed_pcs(), (std::vector<uint16_t>{0xC000})) << k.name;
        EXPECT_TRUE(gb_stop_should_resume(ctx.get()) == false) << k.name;

        g_joypad_buttons = k.buttons;
        ctx->io[0x0F] = k.if_;
        ctx->io[GB_IO_IE] = k.ie;
        EXPECT_EQ(gb_stop_should_resume(ctx.get()), k.resumes) << k.name;
        gb_run_cycles(ctx.get(), 200);
        EXPECT_EQ(ctx->stop_mode_active, k.resumes ? 0 : 1) << k.name;
        // A resumed CPU goes on to dispatch INC A and the frame mark, three entries in all. A CPU
        // still stopped has only the STOP in its log.
        EXPECT_EQ(dispatch_log().size(), k.resumes ? 3u : 1u) << k.name;
        g_joypad_buttons = 0xFF;
    }
    // A null context is accepted by both calls.
    gb_stop(nullptr);
    EXPECT_FALSE(gb_stop_should_resume(nullptr));
}

// With KEY1 armed, STOP on CgbNative toggles the speed, clears the armed bit and does not enter
// STOP mode. The DMG and compatibility cases enter STOP mode and leave KEY1 as it was.
TEST_F(Scheduler, StopWithArmedKey1SwitchesSpeedOnCgbOnly) {
    struct Case {
        const char* name;
        Machine machine;
        bool switches;
    } cases[] = {
        {"CGB", Machine::CgbNative, true},
        {"CGB compatibility", Machine::CgbCompat, false},
        {"DMG", Machine::Dmg, false},
    };
    for (const Case& k : cases) {
        ctx = make(k.machine);
        dispatch_log_reset();
        ctx->io[0x4D] = 0x01;
        gb_stop(ctx.get());
        EXPECT_EQ(ctx->stopped, 1) << k.name;
        EXPECT_EQ(ctx->cgb_double_speed, k.switches ? 1 : 0) << k.name;
        EXPECT_EQ(ctx->stop_mode_active, k.switches ? 0 : 1) << k.name;
        EXPECT_EQ(ctx->io[0x4D], k.switches ? 0x00 : 0x01) << k.name;
    }

    // Through the code: the 4 cycles after STOP, and everything after, run at the new speed.
    ctx = make(Machine::CgbNative);
    dispatch_log_reset();
    load({kStop, 0x00, kNop, kStop, 0x00, kNop, kOpFrameEnd});
    gb_write8(ctx.get(), 0xFF4D, 0x01);
    // The first STOP switches to double speed, so KEY1 reads 0xFE. The second one, armed again,
    // switches back and KEY1 reads 0x7E.
    gb_run_cycles(ctx.get(), 4);
    EXPECT_EQ(gb_read8(ctx.get(), 0xFF4D), 0xFE);
    gb_write8(ctx.get(), 0xFF4D, 0x01);
    gb_run_cycles(ctx.get(), 0);
    EXPECT_EQ(gb_read8(ctx.get(), 0xFF4D), 0x7E);
    const auto& log = dispatch_log();
    // STOP and its operand take two bytes, so the log skips C001 and C004.
    ASSERT_EQ(executed_pcs(), (std::vector<uint16_t>{0xC000, 0xC002, 0xC003, 0xC005, 0xC006}));
    EXPECT_EQ(log[1].cycles - log[0].cycles, 2u);  // STOP's own 4 cycles already at double speed
    EXPECT_EQ(log[2].cycles - log[1].cycles, 2u);
    EXPECT_EQ(log[3].cycles - log[2].cycles, 4u);  // and back
    EXPECT_EQ(log[4].cycles - log[3].cycles, 4u);
}

// completed_frames only increases when the frame that just ended actually ran, shown by
// frame_ready or frame_done. Every reset zeroes the per-frame counters and both flags.
TEST_F(Scheduler, ResetFrameCountsFramesThatRan) {
    gb_reset_frame(ctx.get());
    EXPECT_EQ(ctx->completed_frames, 0u);
    ctx->frame_cycles = 5;
    ctx->frame_fallbacks = ctx->frame_lcd_off_cycles = ctx->lcd_transitions = ctx->lcd_spans = 7;
    ctx->frame_first_fallback_bank = ctx->frame_first_fallback_pc = 7;
    ctx->frame_last_fallback_bank = ctx->frame_last_fallback_pc = 7;
    ctx->interp_instr = ctx->interp_cycles = 7;
    ctx->ppu->frame_ready = 1;
    gb_reset_frame(ctx.get());
    EXPECT_EQ(ctx->completed_frames, 1u);
    for (uint64_t v : {uint64_t{ctx->frame_cycles}, uint64_t{ctx->frame_fallbacks}, uint64_t{ctx->frame_lcd_off_cycles},
                       uint64_t{ctx->lcd_transitions}, uint64_t{ctx->lcd_spans}, uint64_t{ctx->frame_first_fallback_bank},
                       uint64_t{ctx->frame_first_fallback_pc}, uint64_t{ctx->frame_last_fallback_bank},
                       uint64_t{ctx->frame_last_fallback_pc}, ctx->interp_instr, ctx->interp_cycles}) {
        EXPECT_EQ(v, 0u);
    }
    EXPECT_EQ(ctx->ppu->frame_ready, 0);
    ctx->frame_done = 1;
    gb_reset_frame(ctx.get());
    EXPECT_EQ(ctx->completed_frames, 2u);
    EXPECT_EQ(ctx->frame_done, 0);
}

TEST_F(Scheduler, StepDispatchesAtPcOrInterpretsAfterTheHaltBug) {
    load({kIncA, kNop, kOpFrameEnd});
    // A single dispatch accounts for all 12 cycles of INC A, NOP and the frame mark.
    EXPECT_EQ(gb_step(ctx.get()), 12u);
    EXPECT_EQ(dispatch_calls(), 1);

    dispatch_log_reset();
    load({kNop, kHalt}, 0xC100);
    ctx->pc = 0xC100;
    // With halt_bug set, the step goes through no dispatch and reports 0 cycles.
    ctx->halt_bug = 1;
    EXPECT_EQ(gb_step(ctx.get()), 0u);
    EXPECT_EQ(dispatch_calls(), 0);
}

TEST_F(Scheduler, StepCountsTowardTheInstructionLimit) {
    load({kNop, kOpFrameEnd});
    GBContext* c = ctx.get();
    // The death test runs in a child process. stdout is redirected to stderr so the matcher sees
    // the message. The step that brings the count to the limit of 5 exits with code 0 after
    // printing only that line, so the fprintf after gb_step never runs.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            setvbuf(stdout, nullptr, _IONBF, 0);
            vexa_instruction_limit = 5;
            vexa_instruction_count = 4;
            gb_step(c);
            std::fprintf(stderr, "dispatched %d\n", dispatch_calls());
        },
        testing::ExitedWithCode(0), "^Instruction limit reached \\(5\\)\n$");
}

TEST_F(Scheduler, DebugStepRunsExactlyOneInstruction) {
    load({kIncA, kIncA});
    // One debug step runs one instruction, moving pc from C000 to C001, and leaves single_step and
    // fallback_taken cleared.
    ctx->single_step = 0;
    ctx->fallback_taken = 1;
    EXPECT_EQ(gb_debug_step(ctx.get(), 0), 4u);
    EXPECT_EQ(ctx->pc, 0xC001);
    EXPECT_EQ(ctx->single_step, 0);
    EXPECT_EQ(ctx->fallback_taken, 0);

    // A serviceable interrupt is dispatched first, then one instruction runs at the vector.
    ctx->ime = 1;
    ctx->io[0x0F] = 0x01;
    ctx->io[GB_IO_IE] = 0x01;
    // The 24 cycles are 20 for the interrupt dispatch plus 4 for the NOP at vector 0040, which
    // leaves pc at 0041.
    EXPECT_EQ(gb_debug_step(ctx.get(), 0), 24u);
    EXPECT_EQ(ctx->pc, 0x0041);

    // Halted with nothing requested: time passes, nothing runs.
    dispatch_log_reset();
    ctx->halted = 1;
    EXPECT_EQ(gb_debug_step(ctx.get(), 0), 4u);
    EXPECT_EQ(dispatch_calls(), 0);

    // A request wakes it even without ime.
    ctx->ime = 0;
    ctx->pc = 0xC001;
    ctx->io[0x0F] = 0x01;
    // The pending request clears HALT without IME, and the INC A at C001 runs in the same 4-cycle
    // step.
    EXPECT_EQ(gb_debug_step(ctx.get(), 0), 4u);
    EXPECT_EQ(ctx->halted, 0);
    EXPECT_EQ(ctx->pc, 0xC002);

    // In STOP mode without a reason to resume: 4 cycles, nothing runs.
    dispatch_log_reset();
    ctx->stop_mode_active = 1;
    ctx->io[0x0F] = 0;
    EXPECT_EQ(gb_debug_step(ctx.get(), 0), 4u);
    EXPECT_EQ(dispatch_calls(), 0);
}

}  // namespace
