/*
 * Checks interrupt dispatch and HALT entry through the tick log. gb_handle_interrupts must spend
 * 20 cycles, split 11, 1, 3, 1, 3, 1, and push pc. It must jump to the vector of the lowest bit
 * both requested and enabled, clear that IF bit and ime, and leave halt and STOP mode. make_ctx
 * seeds pc, sp, ime=1, IF and IE and clears the log, so each case reads only its own ticks.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/bus.h"
#include "core/context.h"
#include "core/scheduler.h"
#include "support/machine.h"
#include "support/rom_builder.h"
#include "tick_log.h"

namespace {

ContextPtr make_ctx(uint16_t pc, uint16_t sp, uint8_t if_, uint8_t ie) {
    ContextPtr ctx(make_context_with_rom(make_test_rom(0x00, 2)));
    ctx->cycles = 0;
    ctx->pc = pc;
    ctx->sp = sp;
    ctx->ime = 1;
    ctx->io[0x0F] = if_;
    ctx->io[GB_IO_IE] = ie;
    tick_log_reset();
    return ctx;
}

TEST(Interrupts, DispatchTimingAndPriority) {
    struct Case {
        uint8_t if_, ie;
        uint16_t vector;
        uint8_t if_after;
    } cases[] = {
        {0x01, 0x1F, 0x0040, 0x00}, {0x02, 0x1F, 0x0048, 0x00}, {0x04, 0x1F, 0x0050, 0x00},
        {0x08, 0x1F, 0x0058, 0x00}, {0x10, 0x1F, 0x0060, 0x00}, {0x1F, 0x1C, 0x0050, 0x1B},
        {0x1E, 0x1F, 0x0048, 0x1C},
    };
    // The lowest bit set in both registers wins: IF 0x1F with IE 0x1C takes bit 2 at 0x0050 and
    // leaves IF 0x1B, while IF 0x1E takes bit 1 at 0x0048.
    for (const Case& k : cases) {
        ContextPtr ctx = make_ctx(0x1234, 0xC100, k.if_, k.ie);
        ctx->halted = 1;
        ctx->stop_mode_active = 1;
        gb_handle_interrupts(ctx.get());
        EXPECT_EQ(tick_counts(), (std::vector<uint32_t>{11, 1, 3, 1, 3, 1}));
        EXPECT_EQ(ctx->pc, k.vector);
        EXPECT_EQ(ctx->io[0x0F], k.if_after);
        EXPECT_EQ(ctx->sp, 0xC0FE);
        EXPECT_EQ(gb_read16(ctx.get(), 0xC0FE), 0x1234);
        EXPECT_EQ(ctx->ime, 0);
        EXPECT_EQ(ctx->halted, 0);
        EXPECT_EQ(ctx->stop_mode_active, 0);
        EXPECT_EQ(ctx->stopped, 1);
        // pc moves to the vector only for the last cycle; ime is already clear on the first tick.
        const auto& log = tick_log();
        for (size_t i = 0; i < log.size(); ++i) {
            EXPECT_EQ(log[i].pc, i == 5 ? k.vector : 0x1234);
            EXPECT_EQ(log[i].ime, 0);
        }
    }
}

TEST(Interrupts, NothingWithoutImeOrRequest) {
    struct Case {
        uint8_t ime, if_, ie;
    } cases[] = {{0, 0x01, 0x01}, {1, 0x01, 0x02}, {1, 0xE0, 0xE0}};
    // The cases are ime clear, request and enable on different bits, and only bits 5 to 7, which
    // select no source.
    for (const Case& k : cases) {
        ContextPtr ctx = make_ctx(0x1234, 0xC100, k.if_, k.ie);
        ctx->ime = k.ime;
        gb_handle_interrupts(ctx.get());
        EXPECT_TRUE(tick_log().empty());
        EXPECT_EQ(ctx->pc, 0x1234);
        EXPECT_EQ(ctx->sp, 0xC100);
        EXPECT_EQ(ctx->stopped, 0);
    }
}

// The pushes can land on IE or IF and change which source is taken, or cancel the dispatch (to 0x0000, IF
// untouched, still 20 cycles).
TEST(Interrupts, PushesOntoIeAndIf) {
    struct Case {
        const char* name;
        uint16_t pc, sp;
        uint8_t if_, ie;
        uint16_t vector;
        uint8_t if_after, ie_after;
    } cases[] = {
        {"high byte clears IE", 0x0012, 0x0000, 0x04, 0x04, 0x0000, 0x04, 0x00},
        {"high byte keeps the source", 0x0512, 0x0000, 0x04, 0x04, 0x0050, 0x00, 0x05},
        {"high byte enables a higher one", 0x0112, 0x0000, 0x05, 0x04, 0x0040, 0x04, 0x01},
        {"high byte clears IF", 0x0012, 0xFF10, 0x04, 0x04, 0x0000, 0x00, 0x04},
        {"low byte on IF: earlier IF decides", 0x1200, 0xFF11, 0x04, 0x04, 0x0050, 0x00, 0x04},
        {"low byte on IF sets a request", 0x1201, 0xFF11, 0x04, 0x05, 0x0050, 0x01, 0x05},
    };
    // With sp 0x0000 the high byte of pc lands on IE at 0xFFFF: 0x00 cancels the dispatch, and
    // 0x01 lets bit 0 win at 0x0040. With sp 0xFF10 it lands on IF and clears it. With sp 0xFF11
    // the low byte reaches IF after the vector is already chosen.
    for (const Case& k : cases) {
        ContextPtr ctx = make_ctx(k.pc, k.sp, k.if_, k.ie);
        gb_handle_interrupts(ctx.get());
        EXPECT_EQ(tick_counts(), (std::vector<uint32_t>{11, 1, 3, 1, 3, 1})) << k.name;
        EXPECT_EQ(ctx->pc, k.vector) << k.name;
        EXPECT_EQ(ctx->io[0x0F], k.if_after) << k.name;
        EXPECT_EQ(ctx->io[GB_IO_IE], k.ie_after) << k.name;
        EXPECT_EQ(ctx->sp, static_cast<uint16_t>(k.sp - 2)) << k.name;
        EXPECT_EQ(ctx->stopped, 1) << k.name;
    }
}

TEST(Halt, EntersHaltOrTheHaltBug) {
    struct Case {
        uint8_t ime, if_, ie;
        uint8_t halted, halt_bug;
    } cases[] = {
        {1, 0x00, 0x00, 1, 0}, {1, 0x01, 0x01, 1, 0}, {0, 0x00, 0x1F, 1, 0},
        {0, 0x01, 0x02, 1, 0}, {0, 0x04, 0x04, 0, 1}, {0, 0xE0, 0xE0, 1, 0},
    };
    for (const Case& k : cases) {
        ContextPtr ctx = make_ctx(0x0200, 0xC100, k.if_, k.ie);
        ctx->ime = k.ime;
        ctx->halted = k.halt_bug;  // stale values are overwritten
        ctx->halt_bug = k.halted;
        // Only ime clear with a pending enabled request (IF 0x04, IE 0x04) takes the halt bug
        // instead of halting; bits 5 to 7 are not a request. Either way pc moves to 0x0201 before
        // the single 4-cycle tick.
        vexa_execute_halt(ctx.get(), 0x0201, 4);
        EXPECT_EQ(ctx->pc, 0x0201);
        EXPECT_EQ(ctx->halted, k.halted);
        EXPECT_EQ(ctx->halt_bug, k.halt_bug);
        EXPECT_EQ(tick_counts(), (std::vector<uint32_t>{4}));
        EXPECT_EQ(tick_log()[0].pc, 0x0201);
    }
}

}  // namespace
