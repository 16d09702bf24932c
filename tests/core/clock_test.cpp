/*
 * Drives the clock step gb_tick (and gb_add_cycles) on one fixture context per test, setting
 * context fields directly before a tick and checking what the tick leaves. The tests cover
 * double-speed halving and its carried half cycle, the run budget across a counter wrap, frame
 * ending after a second, when a tick stops the run, the EI delay, the instruction limit, HDMA
 * stalls, the periodic trace line, the clock chip's rollover and gating, the benchmark fast paths
 * and the sound unit's batched cycles. The benchmark, trace and instruction-limit switches are
 * process globals, so each test that sets them relies on TearDown to clear them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/bus.h"
#include "core/cartridge.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/switches.h"
#include "diag/lcd_log.h"
#include "support/machine.h"
#include "support/rom_builder.h"

namespace {

class Clock : public testing::Test {
protected:
    // Each test gets a fresh context from the same image; the clock-chip tests rely on its clock
    // chip counting from the start.
    void SetUp() override { ctx.reset(make_context_with_rom(make_test_rom(0x10, 4, 0x03))); }
    // The switches live outside the context, so a test that stops at a failed assertion would
    // otherwise leave them set for the next test.
    void TearDown() override {
        vexa_benchmark_fast_tick_enabled = 0;
        vexa_trace_enabled = 0;
        vexa_instruction_limit = 0;
        vexa_instruction_count = 0;
    }
    ContextPtr ctx;
};

TEST_F(Clock, DoubleSpeedHalvesBaseCyclesAndCarriesTheOddHalf) {
    ctx->cgb_double_speed = 1;
    const uint32_t start = ctx->cycles;
    // Each 4-cycle tick at double speed is 2 base cycles, so three of them add 6.
    for (int i = 0; i < 3; ++i) gb_tick(ctx.get(), 4);
    EXPECT_EQ(ctx->cycles - start, 6u);

    // Single cycles alternate: the first leaves a half in the remainder and adds 0, the second
    // completes it and adds 1, the third leaves a half again, so the remainder ends at 1.
    const uint32_t steps[] = {0, 1, 0};
    for (uint32_t want : steps) {
        const uint32_t before = ctx->cycles;
        gb_tick(ctx.get(), 1);
        EXPECT_EQ(ctx->cycles - before, want);
    }
    EXPECT_EQ(ctx->cgb_system_cycle_remainder, 1);

    // Back at normal speed the carried half is dropped.
    ctx->cgb_double_speed = 0;
    const uint32_t before = ctx->cycles;
    gb_tick(ctx.get(), 3);
    EXPECT_EQ(ctx->cycles - before, 3u);
    EXPECT_EQ(ctx->cgb_system_cycle_remainder, 0);
}

TEST_F(Clock, CountersBudgetAndLcdOffStatistics) {
    ctx->cycles = 0xFFFFFFF0u;  // the budget test survives the wrap
    ctx->last_sync_cycles = ctx->cycles;  // the picture unit is caught up to the new time
    ctx->run_start_cycles = ctx->cycles;
    ctx->run_budget = 40;
    ctx->lcd_off = 1;
    const uint64_t total = ctx->total_cycles;
    const uint32_t frame = ctx->frame_cycles;
    // Nine 4-cycle ticks use 36 of the 40-cycle budget and keep running; the tenth reaches 40 and
    // stops the run.
    for (int i = 0; i < 9; ++i) {
        gb_tick(ctx.get(), 4);
        ASSERT_EQ(ctx->stopped, 0) << i;
    }
    gb_tick(ctx.get(), 4);
    EXPECT_EQ(ctx->stopped, 1);
    // 0xFFFFFFF0 + 40 wraps the 32-bit counter to 0x18, yet the budget still saw exactly 40
    // cycles.
    EXPECT_EQ(ctx->cycles, 0x00000018u);
    EXPECT_EQ(ctx->total_cycles - total, 40u);
    EXPECT_EQ(ctx->frame_cycles - frame, 40u);
    // With lcd_off set every tick also counts as LCD-off time, for the frame and for the run; both
    // start at 0 in a fresh context.
    EXPECT_EQ(ctx->frame_lcd_off_cycles, 40u);
    EXPECT_EQ(ctx->total_lcd_off_cycles, 40u);

    ctx->stopped = 0;
    // A budget of 0 means no budget: 1000 cycles pass without a stop.
    ctx->run_budget = 0;
    gb_add_cycles(ctx.get(), 1000);
    EXPECT_EQ(ctx->stopped, 0);
    // Even a zero-cycle add checks the budget, and far more than 1 cycle has passed since the run
    // began.
    ctx->run_budget = 1;
    gb_add_cycles(ctx.get(), 0);
    EXPECT_EQ(ctx->stopped, 1);
}

// A frame that has lasted a second ends without the picture unit, whatever the LCD did, on every clock path.
// A frame ends without a picture once the LCD has been off for a second of it, or at a switch of the LCD once it
// has lasted a second, however little of it the LCD was off.
TEST_F(Clock, FrameEndsAfterASecond) {
    // 4194304 base cycles make a second; starting 8 short, the first tick leaves 4 to go and the
    // second reaches it, ending the frame and stopping the run on both the plain and the benchmark
    // paths.
    for (const uint8_t benchmark : {0, 1}) {
        vexa_benchmark_fast_tick_enabled = benchmark;
        ctx->frame_done = 0;
        ctx->stopped = 0;
        ctx->lcd_off = 1;
        ctx->frame_cycles = ctx->frame_lcd_off_cycles = 4194304 - 8;
        gb_tick(ctx.get(), 4);
        EXPECT_EQ(ctx->frame_done, 0) << int{benchmark};
        gb_tick(ctx.get(), 4);
        EXPECT_EQ(ctx->frame_done, 1) << int{benchmark};
        EXPECT_EQ(ctx->stopped, 1) << int{benchmark};
    }
    // Only 16 cycles of this frame were LCD-off; a switch one cycle short of a second leaves the
    // frame running, a switch at exactly a second ends it, in both directions of the switch.
    for (const bool on : {false, true}) {
        ctx->frame_done = 0;
        ctx->stopped = 0;
        ctx->lcd_off = on ? 1 : 0;
        ctx->frame_lcd_off_cycles = 16;
        ctx->frame_cycles = 4194304 - 1;
        vexa_note_lcd_transition(ctx.get(), on, on ? 0x00 : 0x91, on ? 0x91 : 0x00, 0, 0);
        EXPECT_EQ(ctx->frame_done, 0) << on;
        ctx->frame_cycles = 4194304;
        vexa_note_lcd_transition(ctx.get(), !on, on ? 0x91 : 0x00, on ? 0x00 : 0x91, 0, 0);
        EXPECT_EQ(ctx->frame_done, 1) << on;
        EXPECT_EQ(ctx->stopped, 1) << on;
    }
}

TEST_F(Clock, StopsForFrameEndAndServiceableInterruptOnly) {
    struct Case {
        // The table shows the stop rule: a request stops the run only with ime set and a bit
        // shared by IF and IE, bits 0xE0 alone never count, and a finished frame stops it
        // regardless.
        uint8_t frame_done, ime, if_, ie, want;
    } cases[] = {
        {0, 0, 0x01, 0x01, 0}, {0, 1, 0x01, 0x01, 1}, {0, 1, 0x01, 0x02, 0},
        {0, 1, 0xE0, 0xE0, 0}, {1, 0, 0x00, 0x00, 1},
    };
    for (const Case& k : cases) {
        ctx->stopped = 0;
        ctx->frame_done = k.frame_done;
        ctx->ime = k.ime;
        ctx->io[0x0F] = k.if_;
        ctx->io[GB_IO_IE] = k.ie;
        gb_tick(ctx.get(), 4);
        EXPECT_EQ(ctx->stopped, k.want);
    }
}

// The pending EI turns into ime during this tick, yet the request already waiting does not stop
// the run until the next tick.
TEST_F(Clock, EiTakesEffectAfterItsOwnTick) {
    ctx->ime = 0;
    ctx->ime_pending = 1;
    ctx->io[0x0F] = 0x04;
    ctx->io[GB_IO_IE] = 0x04;
    gb_tick(ctx.get(), 4);
    EXPECT_EQ(ctx->stopped, 0);
    EXPECT_EQ(ctx->ime, 1);
    EXPECT_EQ(ctx->ime_pending, 0);
    gb_tick(ctx.get(), 4);
    EXPECT_EQ(ctx->stopped, 1);
}

// A zero-cycle tick still counts one instruction (10 to 11) and completes the pending EI, but adds
// no cycles.
TEST_F(Clock, ZeroCycleTickCountsTowardTheLimitAndCompletesEi) {
    vexa_instruction_limit = 1000;
    vexa_instruction_count = 10;
    ctx->ime_pending = 1;
    const uint32_t before = ctx->cycles;
    gb_tick(ctx.get(), 0);
    EXPECT_EQ(vexa_instruction_count, 11u);
    EXPECT_EQ(ctx->ime, 1);
    EXPECT_EQ(ctx->cycles, before);
}

// Written to stderr so the death test's expected output can show it after the limit message.
void limit_callback() { std::fprintf(stderr, "limit callback\n"); }

// The body runs in a child process; stdout is joined to stderr unbuffered so anything the limit
// path writes to stdout is matched in order. The count reaches 2 after two ticks, a zero-cycle one
// included, and the third tick reaches the limit of 3, so the last message is never printed.
TEST_F(Clock, InstructionLimitEndsTheProcessWithStatusZero) {
    GBContext* c = ctx.get();
    EXPECT_EXIT(
        {
            dup2(2, 1);
            setvbuf(stdout, nullptr, _IONBF, 0);
            vexa_instruction_limit = 3;
            vexa_instruction_count = 0;
            vexa_instruction_limit_callback = limit_callback;
            gb_tick(c, 4);
            gb_tick(c, 0);
            std::fprintf(stderr, "two ticks survived\n");
            gb_tick(c, 4);
            std::fprintf(stderr, "not reached\n");
        },
        testing::ExitedWithCode(0), "two ticks survived\nInstruction limit reached \\(3\\)\nlimit callback\n$");
}

// The 64 stall cycles are added on top of the tick's 4, giving 68, and the picture unit is caught
// up to the new time within the same tick.
TEST_F(Clock, HdmaStallCyclesRunInsideTheCatchUp) {
    ctx->hdma_stall_cycles = 64;
    const uint32_t before = ctx->cycles;
    gb_tick(ctx.get(), 4);
    EXPECT_EQ(ctx->cycles - before, 68u);
    EXPECT_EQ(ctx->hdma_stall_cycles, 0);
    EXPECT_EQ(ctx->hdma_stall_in_progress, 0);
    EXPECT_EQ(ctx->last_sync_cycles, ctx->cycles);
}

// The line shows the count from before its tick, 2000000000, and distance is measured from there:
// 2000000008 + 9991 = 2000009999 is one short of 10000, and the next cycle prints.
TEST_F(Clock, TraceLineEveryTenThousandCycles) {
    vexa_trace_enabled = 1;
    ctx->cycles = 2000000000u;
    ctx->pc = 0x4321;
    ctx->ime = 1;
    ctx->io[0x0F] = 0x03;
    ctx->io[GB_IO_IE] = 0x1F;
    testing::internal::CaptureStderr();
    gb_tick(ctx.get(), 4);                 // far from the last line: prints
    gb_tick(ctx.get(), 4);                 // 4 cycles later: silent
    ctx->cycles += 9991;                   // 9999 since the line: silent
    gb_tick(ctx.get(), 0);
    ctx->cycles += 1;                      // 10000: prints
    gb_tick(ctx.get(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "[TICK] Cycles: 2000000000, PC: 0x4321, IME: 1, IF: 0x03, IE: 0x1F\n"
              "[TICK] Cycles: 2000010000, PC: 0x4321, IME: 1, IF: 0x03, IE: 0x1F\n");
}

// The clock chip's five registers, compared as one value so a failing case prints the whole time.
struct ClockTime {
    uint8_t s, m, h, dl, dh;
    bool operator==(const ClockTime&) const = default;
};

std::ostream& operator<<(std::ostream& os, const ClockTime& t) {
    return os << int(t.h) << ":" << int(t.m) << ":" << int(t.s) << " dl=" << int(t.dl) << " dh=" << int(t.dh);
}

TEST_F(Clock, ClockChipSecondRollovers) {
    // The table also pins out-of-range inputs: seconds 60 roll to 0 and carry a minute, seconds
    // 255 roll to 0 without a carry, minutes 200 roll to 0 and carry an hour, hours 30 roll to 0
    // and carry a day.
    struct Case {
        ClockTime from, want;
    } cases[] = {
        {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}},
        {{59, 59, 23, 0xFF, 0x00}, {0, 0, 0, 0x00, 0x01}},
        {{59, 59, 23, 0xFF, 0x01}, {0, 0, 0, 0x00, 0x80}},
        {{59, 59, 23, 0xFF, 0x41}, {0, 0, 0, 0x00, 0xC0}},  // halt bit kept
        {{59, 59, 23, 0x10, 0x80}, {0, 0, 0, 0x11, 0x80}},  // carry kept
        {{60, 5, 0, 0, 0}, {0, 6, 0, 0, 0}},
        {{255, 5, 0, 0, 0}, {0, 5, 0, 0, 0}},
        {{59, 200, 0, 0, 0}, {0, 0, 1, 0, 0}},
        {{59, 59, 30, 0, 0}, {0, 0, 0, 1, 0}},
    };
    for (const Case& k : cases) {
        GBRealTimeClockState& rtc = ctx->rtc;
        rtc.s = k.from.s;
        rtc.m = k.from.m;
        rtc.h = k.from.h;
        rtc.dl = k.from.dl;
        rtc.dh = k.from.dh;
        // 0x3FFFFC is four cycles short of 0x400000, the base cycles in one clock second, so each
        // 4-cycle tick completes exactly one second and leaves remainder 0.
        rtc.cycle_remainder = 0x3FFFFC;
        gb_tick(ctx.get(), 4);
        EXPECT_EQ((ClockTime{rtc.s, rtc.m, rtc.h, rtc.dl, rtc.dh}), k.want) << "from " << k.from;
        EXPECT_EQ(rtc.cycle_remainder, 0u);
    }
}

TEST_F(Clock, ClockChipCountsBaseCyclesOnlyWhenRunningOnAClockCartridge) {
    GBRealTimeClockState& rtc = ctx->rtc;
    rtc.s = 0;
    rtc.cycle_remainder = 0;
    // 3 × 0x400000 + 5 cycles: three seconds counted and 5 left over, however long the tick.
    gb_tick(ctx.get(), 3 * 0x400000 + 5);  // several seconds in one tick
    EXPECT_EQ(rtc.s, 3);
    EXPECT_EQ(rtc.cycle_remainder, 5u);

    ctx->cgb_double_speed = 1;
    // At double speed 8 cycles are 4 base cycles: 5 + 4 = 9.
    gb_tick(ctx.get(), 8);
    EXPECT_EQ(rtc.cycle_remainder, 9u);
    ctx->cgb_double_speed = 0;

    rtc.active = 0;
    gb_tick(ctx.get(), 0x400000);
    EXPECT_EQ(rtc.s, 3);

    ContextPtr plain(make_context_with_rom(make_test_rom(0x13, 4, 0x03)));  // MBC3 without the clock
    plain->rtc.cycle_remainder = 0;
    gb_tick(plain.get(), 0x400000);
    EXPECT_EQ(plain->rtc.s, 0);
    EXPECT_EQ(plain->rtc.cycle_remainder, 0u);

    // A clock image replaced by a plain one in the same context: the chip goes with it.
    const std::vector<uint8_t> rom = make_test_rom(0x13, 4, 0x03);
    // Loading the plain image resets the clock registers from 3 seconds to 0, and more than a
    // second of ticks afterwards counts nothing.
    ASSERT_TRUE(gb_context_load_rom(ctx.get(), rom.data(), rom.size()));
    ASSERT_EQ(rtc.active, 1);
    gb_tick(ctx.get(), 0x400000 + 5);
    EXPECT_EQ(rtc.s, 0);
    EXPECT_EQ(rtc.cycle_remainder, 0u);
}

// Benchmark runs: 4-cycle ticks with only the divider moving skip everything else; the rest are batched and
// catch the picture unit up at 1024-cycle boundaries or for an interrupt.
TEST_F(Clock, BenchmarkPaths) {
    // Traced cases: with TAC 0x05 the divider goes from 0x0C to 0x10, crossing one 16-cycle step,
    // so TIMA becomes 1; 0x13FC + 4 = 0x1400 lands on a 1024 boundary and 0x13FA + 8 = 0x1402
    // crosses it, both catching the picture unit up; a serviceable interrupt also catches up and
    // stops.
    struct Case {
        const char* name;
        uint32_t cycles, n;
        uint8_t tac, ime, if_;
        bool synced, stopped;
        uint8_t tima;
    } cases[] = {
        {"fast", 0x1000, 4, 0x00, 0, 0, false, false, 0x00},
        {"fast, odd length batched", 0x1000, 8, 0x00, 0, 0, false, false, 0x00},
        {"timer on: batched", 0x1000, 4, 0x05, 0, 0, false, false, 0x01},
        {"lands on 1024", 0x13FC, 4, 0x00, 0, 0, true, false, 0x00},
        {"crosses 1024", 0x13FA, 8, 0x00, 0, 0, true, false, 0x00},
        {"interrupt", 0x1000, 4, 0x00, 1, 0x01, true, true, 0x00},
        {"requested, ime off", 0x1000, 4, 0x00, 0, 0x01, false, false, 0x00},
    };
    for (const Case& k : cases) {
        // A fresh context per case keeps one case's cycles and flags out of the next.
        ContextPtr c(make_context_with_rom(make_test_rom(0x10, 4, 0x03)));
        vexa_benchmark_fast_tick_enabled = 1;
        vexa_instruction_limit = 1000;
        vexa_instruction_count = 0;
        c->cycles = c->last_sync_cycles = k.cycles;
        c->div_counter = 0x000C;
        c->io[7] = k.tac;
        c->io[5] = 0;
        c->ime = k.ime;
        c->io[0x0F] = k.if_;
        c->io[GB_IO_IE] = 0x01;
        // One base cycle short of a clock second; it must stay unchanged, since the benchmark
        // paths neither count instructions nor advance the clock chip.
        c->rtc.cycle_remainder = 0x3FFFFF;
        // ime always becomes 1, yet the "requested, ime off" case still does not stop, because EI
        // takes effect only after its own tick.
        c->ime_pending = 1;
        gb_tick(c.get(), k.n);
        EXPECT_EQ(c->cycles, k.cycles + k.n) << k.name;
        EXPECT_EQ(c->div_counter, 0x000C + k.n) << k.name;
        EXPECT_EQ(c->io[4], 0) << k.name;
        EXPECT_EQ(c->io[5], k.tima) << k.name;
        EXPECT_EQ(c->last_sync_cycles, k.synced ? c->cycles : k.cycles) << k.name;
        EXPECT_EQ(c->stopped, k.stopped) << k.name;
        EXPECT_EQ(c->ime, 1) << k.name;
        EXPECT_EQ(vexa_instruction_count, 0u) << k.name;
        EXPECT_EQ(c->rtc.cycle_remainder, 0x3FFFFFu) << k.name;
    }
    // Double speed never takes the benchmark paths.
    ctx->cgb_double_speed = 1;
    ctx->rtc.cycle_remainder = 0;
    gb_tick(ctx.get(), 4);
    EXPECT_EQ(vexa_instruction_count, 1u);
    EXPECT_EQ(ctx->rtc.cycle_remainder, 2u);
}

}  // namespace

namespace {

// The sound unit's cycles are owed in batches that open with the divider and speed state of their first tick.
TEST_F(Clock, SoundBatchOpensOnlyWhilePoweredAndClosesOnSpeedChange) {
    ASSERT_NE(ctx->apu, nullptr);
    GBAudioSyncState& s = ctx->audio_sync;
    // While the sound unit is powered off a tick opens no batch.
    gb_write8(ctx.get(), 0xFF26, 0x00);  // power off
    gb_tick(ctx.get(), 4);
    EXPECT_EQ(s.pending_cycles, 0u);

    gb_write8(ctx.get(), 0xFF26, 0x80);
    // A batch records the divider from before its first tick and keeps it as later ticks add to
    // it: 4 then 4 + 8 = 12.
    const uint16_t div = ctx->div_counter;
    gb_tick(ctx.get(), 4);
    EXPECT_EQ(s.pending_cycles, 4u);
    EXPECT_EQ(s.span_div, div);
    EXPECT_EQ(s.span_double_speed, 0);
    gb_tick(ctx.get(), 8);
    EXPECT_EQ(s.pending_cycles, 12u);
    EXPECT_EQ(s.span_div, div);

    // Double speed: the open batch is settled first, and the new one carries the speed and the half cycle.
    ctx->cgb_double_speed = 1;
    // Here the 1-cycle tick opens the new batch and the 4-cycle tick adds to it, so 1 + 4 = 5
    // pending, and span_div sits one below the divider read between the two ticks.
    gb_tick(ctx.get(), 1);
    const uint16_t div2 = ctx->div_counter;
    gb_tick(ctx.get(), 4);
    EXPECT_EQ(s.span_double_speed, 1);
    EXPECT_EQ(s.pending_cycles, 5u);
    EXPECT_EQ(s.span_div, static_cast<uint16_t>(div2 - 1));
    EXPECT_EQ(s.span_phase, 0);

    // Any observation of the sound state settles the batch.
    gb_read8(ctx.get(), 0xFF26);
    EXPECT_EQ(s.pending_cycles, 0u);
}

}  // namespace
