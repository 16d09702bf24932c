#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/switches.h"
#include "fallback/interpreter.h"
#include "support/machine.h"

namespace {

// VRAM with the LCD off: readable code that no native stub claims.
constexpr uint16_t kCode = 0x8200;
constexpr uint16_t kStack = 0xC800;

ContextPtr machine_with(const std::vector<uint8_t>& code, uint16_t at = kCode) {
    ContextPtr ctx = make_machine();
    uint16_t addr = at;
    for (uint8_t b : code) gb_write8(ctx.get(), addr++, b);
    ctx->sp = kStack;
    poke(ctx.get(), kStack, {0x34, 0x12});
    ctx->f_z = ctx->f_n = ctx->f_h = ctx->f_c = 0;
    ctx->a = 0;
    ctx->ime = 0;
    return ctx;
}

struct Outcome {
    uint32_t cycles;
    uint64_t instructions;
};

Outcome interpret(GBContext* ctx, uint16_t at = kCode) {
    const uint32_t start = ctx->cycles;
    const uint64_t before = ctx->interpreter_instructions;
    gb_interpret(ctx, at);
    return {ctx->cycles - start, ctx->interpreter_instructions - before};
}

TEST(Interpreter, BlocksEndAtTheFirstTransferThatLeavesTheLine) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint32_t cycles;
        uint64_t instructions;
        uint16_t pc;
    };
    // Z is clear on entry, so JR Z / JP Z / CALL Z / RET Z fall through.
    const Case cases[] = {
        {"ld, inc, jr to itself", {0x3E, 0x05, 0x3C, 0x18, 0xFE}, 8 + 4 + 12, 3, kCode + 3},
        {"untaken branches go on", {0x28, 0x10, 0xCA, 0, 0, 0xCC, 0, 0, 0xC8, 0xC9}, 8 + 12 + 12 + 8 + 16, 5,
         0x1234},
        {"jp", {0xC3, 0x00, 0x01}, 16, 1, 0x0100},
        {"jp hl", {0x21, 0x00, 0x90, 0xE9}, 12 + 4, 2, 0x9000},
        {"call", {0xCD, 0x00, 0x40}, 24, 1, 0x4000},
        {"rst", {0xDF}, 16, 1, 0x0018},
        {"reti", {0xD9}, 16, 1, 0x1234},
        {"taken jr nz", {0x20, 0x02}, 12, 1, kCode + 4},
        {"halt", {0x00, 0x76, 0x00}, 8, 2, kCode + 2},
    };
    for (const Case& c : cases) {
        ContextPtr ctx = machine_with(c.code);
        const Outcome r = interpret(ctx.get());
        EXPECT_EQ(r.cycles, c.cycles) << c.name;
        EXPECT_EQ(r.instructions, c.instructions) << c.name;
        EXPECT_EQ(ctx->pc, c.pc) << c.name;
        EXPECT_EQ(ctx->interpreter_entries, 1u) << c.name;
        EXPECT_EQ(ctx->interpreter_hotspots[0].pc, kCode) << c.name;
        EXPECT_EQ(ctx->interpreter_hotspots[0].cycles, c.cycles) << c.name;
    }
}

TEST(Interpreter, StoppedOrSingleStepBoundTheBlock) {
    ContextPtr ctx = machine_with({0x3C, 0x3C, 0x3C, 0x18, 0xFE});
    ctx->stopped = 1;
    Outcome r = interpret(ctx.get());
    EXPECT_EQ(r.cycles, 0u);
    EXPECT_EQ(r.instructions, 0u);
    EXPECT_EQ(ctx->a, 0);
    EXPECT_EQ(ctx->interpreter_entries, 1u);
    EXPECT_EQ(ctx->interpreter_hotspots[0].entries, 1u);

    ctx->stopped = 0;
    ctx->single_step = 1;
    r = interpret(ctx.get());
    EXPECT_EQ(r.instructions, 1u);
    EXPECT_EQ(r.cycles, 4u);
    EXPECT_EQ(ctx->pc, kCode + 1);
    EXPECT_EQ(ctx->a, 1);
}

TEST(Interpreter, EachInstructionCountsTowardTheLimitCounter) {
    ContextPtr ctx = machine_with({0x00, 0x00, 0xC9});
    const uint64_t before = vexa_instruction_count;
    interpret(ctx.get());
    EXPECT_EQ(vexa_instruction_count - before, 3u);
}

void limit_callback() { std::fputs("limit callback ran\n", stderr); }

TEST(InterpreterDeathTest, InstructionLimitEndsTheProcessAfterTheCallback) {
    ContextPtr ctx = machine_with({0x00, 0x00, 0x00, 0xC9});
    EXPECT_EXIT(
        {
            // Reached on entry: the interpreter tests before it counts, so nothing runs and no clock tick
            // gets to count first.
            vexa_instruction_limit = 5;
            vexa_instruction_count = 5;
            vexa_instruction_limit_callback = limit_callback;
            gb_interpret(ctx.get(), kCode);
        },
        ::testing::ExitedWithCode(0), "\\[LIMIT\\] Reached instruction limit 5\nlimit callback ran\n");
}

TEST(Interpreter, HaltBugReadsTheOpcodeTwice) {
    {
        ContextPtr ctx = machine_with({0x3E, 0x12});  // LD A,d8 takes its own opcode as the operand
        ctx->halt_bug = 1;
        ctx->single_step = 1;
        interpret(ctx.get());
        EXPECT_EQ(ctx->a, 0x3E);
        EXPECT_EQ(ctx->pc, kCode + 1);
        EXPECT_EQ(ctx->halt_bug, 0);
    }
    {
        ContextPtr ctx = machine_with({0x3C, 0xC9});  // INC A runs twice
        ctx->halt_bug = 1;
        const Outcome r = interpret(ctx.get());
        EXPECT_EQ(ctx->a, 2);
        EXPECT_EQ(r.instructions, 3u);
        EXPECT_EQ(r.cycles, 4u + 4u + 16u);
    }
    {
        // The doubled fetch is not offered to the stubs: in RAM the interpreter itself runs it.
        ContextPtr ctx = machine_with({0x3C, 0x18, 0xFE}, 0xC000);
        ctx->halt_bug = 1;
        ctx->single_step = 1;
        interpret(ctx.get(), 0xC000);
        EXPECT_EQ(ctx->a, 1);
        EXPECT_EQ(ctx->pc, 0xC000);
    }
}

TEST(Interpreter, StubsRunInsideTheBlockWithoutEndingIt) {
    // C000: CALL C100 (RAM stub); C100: LD B,A (interpreted); C101: RET (RAM stub); C003: RST 38 (interpreted).
    ContextPtr ctx = machine_with({0xCD, 0x00, 0xC1, 0xFF}, 0xC000);
    poke(ctx.get(), 0xC100, {0x47, 0xC9});
    ctx->a = 0x77;
    const Outcome r = interpret(ctx.get(), 0xC000);
    EXPECT_EQ(r.instructions, 4u);
    EXPECT_EQ(r.cycles, 24u + 4u + 16u + 16u);
    EXPECT_EQ(ctx->b, 0x77);
    EXPECT_EQ(ctx->pc, 0x0038);
    EXPECT_EQ(gb_read16(ctx.get(), ctx->sp), 0xC004);
}

TEST(Interpreter, StackAndFlagRegister) {
    ContextPtr ctx = machine_with({0xF5, 0xD1, 0xC1, 0xF1, 0xC9});
    ctx->a = 0x9C;
    ctx->f_z = 1;
    ctx->f_h = 1;
    poke(ctx.get(), kStack, {0xFF, 0x12});  // popped by POP BC
    ctx->f = 0x0F;
    // PUSH AF; POP DE: the low nibble of F is never pushed.
    ctx->single_step = 1;
    interpret(ctx.get());
    EXPECT_EQ(ctx->f, 0xA0);
    interpret(ctx.get(), ctx->pc);
    EXPECT_EQ(ctx->de, 0x9CA0);
    interpret(ctx.get(), ctx->pc);  // POP BC = 0x12FF
    EXPECT_EQ(ctx->bc, 0x12FF);
    poke(ctx.get(), kStack, {0xFF, 0x12});
    ctx->sp = kStack;
    interpret(ctx.get(), ctx->pc);  // POP AF of 0x12FF
    EXPECT_EQ(ctx->a, 0x12);
    EXPECT_EQ(ctx->f, 0xF0);
    EXPECT_EQ(ctx->f_z + ctx->f_n + ctx->f_h + ctx->f_c, 4);
}

TEST(Interpreter, StopSkipsItsSecondByteAndEndsTheBlock) {
    ContextPtr ctx = machine_with({0x10, 0x3C, 0x3C});
    const Outcome r = interpret(ctx.get());
    EXPECT_EQ(r.instructions, 1u);
    EXPECT_EQ(r.cycles, 4u);
    EXPECT_EQ(ctx->pc, kCode + 2);
    EXPECT_EQ(ctx->stop_mode_active, 1);
    EXPECT_EQ(ctx->a, 0);
}

TEST(Interpreter, UnusedOpcodesLockTheGuest) {
    const uint8_t unused[] = {0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD};
    for (size_t i = 0; i < std::size(unused); ++i) {
        const uint16_t at = static_cast<uint16_t>(kCode + 0x10 * i);
        ContextPtr ctx = machine_with({0x3C, unused[i], 0x3C}, at);
        ctx->ime_pending = 1;
        ::testing::internal::CaptureStderr();
        const Outcome first = interpret(ctx.get(), at);
        const std::string said = ::testing::internal::GetCapturedStderr();
        // INC A, then the lock: its 4-cycle steps run until the scheduler's stop (a frame at most).
        EXPECT_EQ(first.instructions, 2u);
        EXPECT_EQ(first.cycles, 4u + 70224u);
        EXPECT_EQ(ctx->pc, at + 1);
        EXPECT_EQ(ctx->ime, 0);
        char want[96];
        std::snprintf(want, sizeof want, "[VEXA] CPU locked by undefined opcode 0x%02X at 000:%04X\n", unused[i],
                      at + 1);
        EXPECT_EQ(said, want);

        // Every later run stays put and says nothing more, and an enabled interrupt is never taken again;
        // a single step hands back after 4 cycles.
        ctx->single_step = 1;
        ctx->io[0x0F] = 0x04;
        ctx->io[GB_IO_IE] = 0x04;
        for (int again = 0; again < 3; ++again) {
            ctx->stopped = 0;
            ctx->ime = 1;
            ::testing::internal::CaptureStderr();
            const Outcome r = interpret(ctx.get(), ctx->pc);
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
            EXPECT_EQ(r.cycles, 4u);
            EXPECT_EQ(ctx->pc, at + 1);
            EXPECT_EQ(ctx->a, 1);
            EXPECT_EQ(ctx->sp, kStack);
            EXPECT_EQ(ctx->ime, 0);
            EXPECT_EQ(ctx->stopped, 0);
        }
    }
}

TEST(Interpreter, TraceLine) {
    ContextPtr ctx = machine_with({0xC9});
    ctx->bc = 0x0102;
    ctx->de = 0x0304;
    ctx->hl = 0x0506;
    ctx->a = 0x07;
    vexa_trace_enabled = 1;
    ::testing::internal::CaptureStderr();
    interpret(ctx.get());
    const std::string said = ::testing::internal::GetCapturedStderr();
    vexa_trace_enabled = 0;
    EXPECT_EQ(said,
              "[GB] Interpreter (0x8200): Regs A=07 B=01 C=02 D=03 E=04 H=05 L=06 SP=C800 HL=0506\n");
}

}  // namespace
