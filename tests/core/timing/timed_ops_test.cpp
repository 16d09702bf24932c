/*
 * Checks the cycle-timed helpers for stack, call, return, jump, 16-bit arithmetic and (HL) access
 * against the recording gb_tick from tick_log.h. Each test builds a fresh context with make_ctx,
 * resets the log, runs one helper, and compares what was recorded with tables of expected values.
 * It compares the cycle count of every tick, the registers each tick saw, the watched or stamped
 * bytes, or the traced stderr lines. The hook only advances time, so every difference between
 * records comes from the helper itself.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "core/bus.h"
#include "core/context.h"
#include "core/switches.h"
#include "core/timed_ops.h"
#include "support/machine.h"
#include "support/rom_builder.h"
#include "tick_log.h"

namespace {

// Cycles start at 0 so traced cycle numbers count from the helper's first tick, and pc starts at
// 0x1234 so each tick record shows whether the helper had already moved pc.
ContextPtr make_ctx() {
    ContextPtr ctx(make_context_with_rom(make_test_rom(0x00, 2)));
    ctx->cycles = 0;
    ctx->pc = 0x1234;
    return ctx;
}

// 0xC100 lies in work RAM, so pushes and pops around it reach plain memory and kStack ± 2 stays
// inside it.
constexpr uint16_t kStack = 0xC100;

// One helper call and what it must produce. ticks lists the cycle count of every gb_tick call in
// order, so its sum is the instruction's length (push16: 4+4+3+1+3+1 = 16).
struct OpCase {
    const char* name;
    std::function<void(GBContext*)> op;
    std::vector<uint32_t> ticks;
    int pc_changes_at;  // index of the first tick that sees the new pc; -1: pc unchanged
    uint16_t final_pc;
    uint16_t final_sp;
};

// Each memory slot shows up as a 3-cycle tick followed by a 1-cycle tick because the access
// happens between the two. Changes to pc also land between ticks, which is why pc_changes_at names
// a tick index. jump with 0 cycles records no tick at all, and call_after_imm16 starts with an
// empty 0-cycle tick.
TEST(TimedOps, TickSplitsAndPcTiming) {
    const OpCase cases[] = {
        {"push16", [](GBContext* c) { vexa_timed_push16(c, 0xBEEF); }, {4, 4, 3, 1, 3, 1}, -1, 0x1234, kStack - 2},
        {"pop16", [](GBContext* c) { vexa_timed_pop16(c); }, {4, 3, 1, 3, 1}, -1, 0x1234, kStack + 2},
        {"call", [](GBContext* c) { vexa_timed_call(c, 0x4000, 0x1237); }, {12, 4, 3, 1, 3, 1}, 5, 0x4000,
         kStack - 2},
        {"call_after_imm16", [](GBContext* c) { vexa_timed_call_after_imm16(c, 0x4000, 0x1237); },
         {0, 4, 3, 1, 3, 1}, 5, 0x4000, kStack - 2},
        {"rst", [](GBContext* c) { vexa_timed_rst(c, 0x38, 0x1235); }, {4, 4, 3, 1, 3, 1}, 5, 0x0038, kStack - 2},
        {"ret", [](GBContext* c) { vexa_timed_ret(c); }, {4, 3, 1, 3, 1, 4}, 4, 0x5678, kStack + 2},
        {"ret_cc", [](GBContext* c) { vexa_timed_ret_cc(c); }, {8, 3, 1, 3, 1, 4}, 4, 0x5678, kStack + 2},
        {"reti", [](GBContext* c) { vexa_timed_reti(c); }, {4, 3, 1, 3, 1, 4}, 4, 0x5678, kStack + 2},
        {"jump 0", [](GBContext* c) { vexa_timed_jump(c, 0x2000, 0); }, {}, -1, 0x2000, kStack},
        {"jump 4", [](GBContext* c) { vexa_timed_jump(c, 0x2000, 4); }, {3, 1}, 1, 0x2000, kStack},
        {"jump 12", [](GBContext* c) { vexa_timed_jump(c, 0x2000, 12); }, {11, 1}, 1, 0x2000, kStack},
        {"inc16", [](GBContext* c) { vexa_timed_inc16(c, &c->bc); }, {4, 4}, -1, 0x1234, kStack},
        {"dec16 sp", [](GBContext* c) { vexa_timed_dec16(c, &c->sp); }, {4, 4}, -1, 0x1234, kStack - 1},
        {"hl read", [](GBContext* c) { vexa_timed_hl_read_auto(c, 1); }, {4, 3, 1}, -1, 0x1234, kStack},
        {"hl write", [](GBContext* c) { vexa_timed_hl_write_auto(c, 7, -1); }, {4, 3, 1}, -1, 0x1234, kStack},
        {"add sp", [](GBContext* c) { vexa_timed_add_sp(c, 0xC000); }, {7, 9}, -1, 0x1234, kStack},
        {"ld hl,sp+e", [](GBContext* c) { vexa_timed_ld_hl_sp_n(c, 0xC000); }, {7, 5}, -1, 0x1234, kStack},
    };
    // Each case gets its own context, so the stack bytes and sp written below are the only state
    // it starts with.
    for (const OpCase& k : cases) {
        ContextPtr ctx = make_ctx();
        ctx->sp = kStack;
        // 0x78 at kStack and 0x56 above it are what pop16 and the returns load, which gives the
        // returns' final_pc of 0x5678.
        gb_write8(ctx.get(), kStack, 0x78);
        gb_write8(ctx.get(), kStack + 1, 0x56);
        gb_write8(ctx.get(), 0xC000, 0x00);  // offset 0 for the SP additions
        tick_log_reset();
        k.op(ctx.get());
        EXPECT_EQ(tick_counts(), k.ticks) << k.name;
        EXPECT_EQ(ctx->pc, k.final_pc) << k.name;
        EXPECT_EQ(ctx->sp, k.final_sp) << k.name;
        const auto& log = tick_log();
        for (size_t i = 0; i < log.size(); ++i) {
            // Ticks before pc_changes_at must still see 0x1234, and every tick from that index on
            // must see final_pc; with -1 no tick may see a changed pc.
            const bool changed = k.pc_changes_at >= 0 && static_cast<int>(i) >= k.pc_changes_at;
            EXPECT_EQ(log[i].pc, changed ? k.final_pc : 0x1234) << k.name << " tick " << i;
        }
    }
}

// Each stack byte is written on the last cycle of its slot: high byte after the third tick, low after the fifth.
TEST(TimedOps, PushWritesEachByteAtTheEndOfItsSlot) {
    ContextPtr ctx = make_ctx();
    ctx->sp = kStack;
    gb_write16(ctx.get(), kStack - 2, 0x0000);
    // watch[0] is the byte at kStack-2, where the low byte goes, and watch[1] the byte at
    // kStack-1, where the high byte goes.
    tick_log_reset(kStack - 2);
    vexa_timed_call(ctx.get(), 0x4000, 0xBEEF);
    const auto& log = tick_log();
    ASSERT_EQ(log.size(), 6u);
    const uint8_t want_high[] = {0, 0, 0, 0xBE, 0xBE, 0xBE};
    const uint8_t want_low[] = {0, 0, 0, 0, 0, 0xEF};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(log[i].watch[1], want_high[i]) << i;
        EXPECT_EQ(log[i].watch[0], want_low[i]) << i;
    }
    // sp drops by one as each write slot starts (ticks 2 and 4), before the byte is stored at the
    // end of that slot.
    const uint16_t want_sp[] = {kStack, kStack, kStack - 1, kStack - 1, kStack - 2, kStack - 2};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(log[i].sp, want_sp[i]) << i;
}

// The stamped bytes hold the number of ticks done when they are read.
TEST(TimedOps, ReadsLandOnTheLastCycleOfTheirSlot) {
    struct Case {
        const char* name;
        std::function<uint16_t(GBContext*)> op;
        uint16_t want;
    } cases[] = {
        {"pop16", [](GBContext* c) { return vexa_timed_pop16(c); }, 0x0402},
        {"ret", [](GBContext* c) { vexa_timed_ret(c); return c->pc; }, 0x0402},
        {"hl read", [](GBContext* c) { c->hl = kStack; return uint16_t(vexa_timed_hl_read_auto(c, 1)); }, 2},
        {"add sp", [](GBContext* c) { vexa_timed_add_sp(c, kStack); return uint16_t(c->sp - kStack); }, 1},
    };
    // pop16 ticks 4, 3, 1, 3, 1, so it reads the low byte after two ticks and the high byte after
    // four, giving 0x0402. The (HL) read comes after ticks 4 and 3, giving 2. add_sp reads its
    // offset byte at kStack after its first tick, so sp grows by 1.
    for (const Case& k : cases) {
        ContextPtr ctx = make_ctx();
        ctx->sp = kStack;
        // After each tick, kStack and kStack+1 both hold the number of ticks done so far.
        tick_log_reset(0, kStack);
        EXPECT_EQ(k.op(ctx.get()), k.want) << k.name;
    }
}

TEST(TimedOps, StackWrapsThroughIeAndRom) {
    ContextPtr ctx = make_ctx();
    tick_log_reset();
    ctx->sp = 0x0000;
    // From sp 0 the high byte goes to 0xFFFF, the interrupt-enable register, and the low byte to
    // 0xFFFE, which is hram[0x7E] since HRAM starts at 0xFF80.
    vexa_timed_push16(ctx.get(), 0xABCD);
    EXPECT_EQ(ctx->sp, 0xFFFE);
    EXPECT_EQ(ctx->io[GB_IO_IE], 0xAB);
    EXPECT_EQ(ctx->hram[0x7E], 0xCD);

    // Low byte from IE, high byte from ROM address 0 (bank 0 holds zeros).
    ctx->sp = 0xFFFF;
    ctx->io[GB_IO_IE] = 0x5A;
    EXPECT_EQ(vexa_timed_pop16(ctx.get()), 0x005A);
    // sp wraps from 0xFFFF past 0x0000 to 0x0001.
    EXPECT_EQ(ctx->sp, 0x0001);
}

TEST(TimedOps, IncDecAndHlAutoUpdateRegistersWithoutFlags) {
    ContextPtr ctx = make_ctx();
    ctx->f_z = 1;
    ctx->f_n = 0;
    ctx->f_h = 1;
    ctx->f_c = 0;
    ctx->bc = 0xFFFF;
    vexa_timed_inc16(ctx.get(), &ctx->bc);
    EXPECT_EQ(ctx->bc, 0x0000);
    ctx->de = 0x0000;
    vexa_timed_dec16(ctx.get(), &ctx->de);
    // Reading d and e checks that the 16-bit decrement of de to 0xFFFF shows in both byte halves.
    EXPECT_EQ(ctx->d, 0xFF);
    EXPECT_EQ(ctx->e, 0xFF);

    ctx->hl = 0xC010;
    gb_write8(ctx.get(), 0xC010, 0x99);
    // The auto variants access memory at hl first and then add the step: this read at 0xC010
    // leaves hl at 0xC00F, and the write below at 0xC00F leaves 0xC010.
    EXPECT_EQ(vexa_timed_hl_read_auto(ctx.get(), -1), 0x99);
    EXPECT_EQ(ctx->hl, 0xC00F);
    vexa_timed_hl_write_auto(ctx.get(), 0x42, 1);
    EXPECT_EQ(gb_read8(ctx.get(), 0xC00F), 0x42);
    EXPECT_EQ(ctx->hl, 0xC010);
    // The flags set at the start must come through all four helpers unchanged.
    EXPECT_EQ(std::make_tuple(ctx->f_z, ctx->f_n, ctx->f_h, ctx->f_c), std::make_tuple(1, 0, 1, 0));
}

TEST(TimedOps, SpPlusOffsetFlags) {
    struct Case {
        uint16_t sp;
        uint8_t e;
        uint16_t sum;
        uint8_t h, c;
    } cases[] = {
        {0xFFF8, 0x08, 0x0000, 1, 1}, {0x0000, 0xFF, 0xFFFF, 0, 0}, {0x0001, 0xFF, 0x0000, 1, 1},
        {0x00FF, 0x01, 0x0100, 1, 1}, {0x1000, 0x80, 0x0F80, 0, 0}, {0x100F, 0x81, 0x0F90, 1, 0},
    };
    // The sum uses e as a signed offset, but h and c come from adding e as an unsigned byte to
    // sp's low byte. For 0x100F + 0x81 the sum is 0x0F90; h is set because 0xF + 0x1 carries out
    // of bit 3, and c is clear because 0x0F + 0x81 = 0x90.
    for (const Case& k : cases) {
        for (bool load_hl : {false, true}) {
            ContextPtr ctx = make_ctx();
            // Both helpers take the address of the offset byte, here 0xC000.
            gb_write8(ctx.get(), 0xC000, k.e);
            ctx->sp = k.sp;
            ctx->hl = 0x1111;
            // z and n start at 1, so the flag check below proves both helpers clear them.
            ctx->f_z = ctx->f_n = 1;
            if (load_hl) {
                vexa_timed_ld_hl_sp_n(ctx.get(), 0xC000);
                EXPECT_EQ(ctx->hl, k.sum);
                EXPECT_EQ(ctx->sp, k.sp);
            } else {
                vexa_timed_add_sp(ctx.get(), 0xC000);
                EXPECT_EQ(ctx->sp, k.sum);
                EXPECT_EQ(ctx->hl, 0x1111);
            }
            EXPECT_EQ(std::make_tuple(ctx->f_z, ctx->f_n, ctx->f_h, ctx->f_c), std::make_tuple(0, 0, k.h, k.c))
                << std::hex << k.sp << " " << int(k.e);
        }
    }
}

TEST(TimedOps, RetiEnablesAtOnceAndStopsOnlyWithARequest) {
    for (uint8_t requested : {0x00, 0x04}) {
        ContextPtr ctx = make_ctx();
        ctx->sp = kStack;
        ctx->ime = 0;
        ctx->ime_pending = 1;
        ctx->stopped = 0;
        // IE enables bit 2, so IF 0x04 makes IE & IF nonzero while IF 0x00 leaves it zero; stopped
        // must follow that.
        ctx->io[GB_IO_IE] = 0x05;
        ctx->io[0x0F] = requested;
        tick_log_reset();
        vexa_timed_reti(ctx.get());
        EXPECT_EQ(ctx->ime, 1);
        EXPECT_EQ(ctx->ime_pending, 0);
        EXPECT_EQ(ctx->stopped, requested ? 1 : 0);
        // ime only changes after the last tick.
        for (const TickRecord& r : tick_log()) EXPECT_EQ(r.ime, 0);
    }
}

// With the trace on, every corruption check in the FE page prints one line naming its address and the cycle.
std::vector<std::tuple<std::string, unsigned, unsigned>> oam_checks(const std::string& err) {
    std::vector<std::tuple<std::string, unsigned, unsigned>> out;
    size_t pos = 0;
    // Each match gives the access kind (at most 7 lowercase letters, leaving room for kind's
    // terminator), the hex address, and the first cycles= value after it. ++pos steps past the
    // match so the next search finds the following line.
    while ((pos = err.find("[OAM-BUG] access=", pos)) != std::string::npos) {
        char kind[8] = {};
        unsigned addr = 0, cycles = 0;
        std::sscanf(err.c_str() + pos, "[OAM-BUG] access=%7[a-z] addr=%x", kind, &addr);
        const size_t c = err.find("cycles=", pos);
        std::sscanf(err.c_str() + c, "cycles=%u", &cycles);
        out.emplace_back(kind, addr, cycles);
        ++pos;
    }
    return out;
}

TEST(TimedOps, CorruptionChecksComeAtTheStartOfEachSlot) {
    using Checks = std::vector<std::tuple<std::string, unsigned, unsigned>>;
    // want lists every check as access kind, address, and the cycle count when it ran, counted
    // from make_ctx's 0.
    struct Case {
        const char* name;
        std::function<void(GBContext*)> op;
        Checks want;
    } cases[] = {
        {"push at FE02",
         [](GBContext* c) { c->sp = 0xFE02; vexa_timed_push16(c, 0x1234); },
         {{"write", 0xFE02, 4}, {"write", 0xFE01, 8}, {"write", 0xFE00, 12}}},
        {"call at FE02",
         [](GBContext* c) { c->sp = 0xFE02; vexa_timed_call(c, 0, 0); },
         {{"write", 0xFE02, 12}, {"write", 0xFE01, 16}, {"write", 0xFE00, 20}}},
        {"pop at FEFE", [](GBContext* c) { c->sp = 0xFEFE; vexa_timed_pop16(c); },
         {{"read", 0xFEFE, 4}, {"read", 0xFEFF, 8}}},
        {"pop at FEFF", [](GBContext* c) { c->sp = 0xFEFF; vexa_timed_pop16(c); }, {{"read", 0xFEFF, 4}}},
        {"inc16 old value", [](GBContext* c) { c->de = 0xFDFF; vexa_timed_inc16(c, &c->de); }, {}},
        {"dec16 old value", [](GBContext* c) { c->de = 0xFE00; vexa_timed_dec16(c, &c->de); },
         {{"write", 0xFE00, 4}}},
        {"hl read", [](GBContext* c) { c->hl = 0xFE10; vexa_timed_hl_read_auto(c, 1); }, {{"read", 0xFE10, 4}}},
        {"hl write", [](GBContext* c) { c->hl = 0xFE10; vexa_timed_hl_write_auto(c, 0, -1); },
         {{"write", 0xFE10, 4}}},
    };
    // push16 at FE02 checks FE02 after its first 4-cycle tick, then FE01 and FE00 at 8 and 12,
    // where its two write slots begin; call shifts all three by the 8 extra cycles of its 12-cycle
    // first tick. A pop at FEFF checks once because its second read is at 0x0000. inc16 from FDFF
    // checks nothing because only the old value is checked.
    for (const Case& k : cases) {
        ContextPtr ctx = make_ctx();
        tick_log_reset();
        vexa_trace_enabled = 1;
        testing::internal::CaptureStderr();
        k.op(ctx.get());
        const std::string err = testing::internal::GetCapturedStderr();
        // The trace is switched off after capture so later tests print nothing.
        vexa_trace_enabled = 0;
        EXPECT_EQ(oam_checks(err), k.want) << k.name << "\n" << err;
    }
}

}  // namespace
