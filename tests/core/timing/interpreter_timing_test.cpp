/*
 * Measures how gb_interpret splits each instruction's time into gb_tick calls, recorded by the
 * tick log. machine_with places the code at kCode in a test ROM and points HL, BC, DE and SP into
 * WRAM. It fills every data cell with 0x58 and puts 0x2000 on the stack as a return address. One
 * test sums the ticks of every opcode against the standard tables, trying each conditional opcode
 * with its flag both ways. The other checks the exact split and, by stamping or watching an
 * address, the tick at which a read or write lands.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/context.h"
#include "fallback/interpreter.h"
#include "support/machine.h"
#include "support/rom_builder.h"
#include "support/sm83_cycles.h"
#include "tick_log.h"

namespace {

using namespace sm83_cycles;

constexpr uint16_t kCode = 0x1000;  // in ROM: the interpreter decodes everything itself there

// A machine with the instruction bytes at kCode, pointers into WRAM and a return address on the stack.
ContextPtr machine_with(const std::vector<uint8_t>& code, uint8_t z = 0, uint8_t c = 0) {
    std::vector<uint8_t> rom = make_test_rom(0x00, 2);
    for (size_t i = 0; i < code.size(); ++i) rom[kCode + i] = code[i];
    ContextPtr ctx(make_context_with_rom(rom));
    ctx->hl = 0xC000;
    ctx->bc = 0xC180;  // C = 80: LD (C),A and LD A,(C) use FF80
    ctx->de = 0xC200;
    ctx->sp = 0xD000;
    gb_write16(ctx.get(), 0xD000, 0x2000);
    ctx->a = 0x59;
    ctx->f_z = z;
    ctx->f_c = c;
    ctx->ime = 0;
    ctx->single_step = 1;
    // 0x58 is one below A's 0x59, so a store of A, INC (hl) and SET 0,(hl) all leave 0x59 for the
    // written_by check.
    for (uint16_t addr : {0xC000, 0xC080, 0xC180, 0xC200, 0xFF80}) gb_write8(ctx.get(), addr, 0x58);
    return ctx;
}

// Sums every gb_tick length recorded while the one instruction is interpreted.
uint32_t interpreted_cycles(const std::vector<uint8_t>& code, uint8_t z = 0, uint8_t c = 0) {
    ContextPtr ctx = machine_with(code, z, c);
    tick_log_reset();
    gb_interpret(ctx.get(), kCode);
    const std::vector<uint32_t> ticks = tick_counts();
    return std::accumulate(ticks.begin(), ticks.end(), 0u);
}

TEST(InterpreterTiming, EveryOpcodeTakesItsStandardLength) {
    int checked = 0;
    for (int op = 0; op < 256; ++op) {
        if (kTakenCycles[op] == 0) continue;
        const Conditional* cond = nullptr;
        for (const Conditional& k : kConditionals) {
            if (k.op == op) cond = &k;
        }
        // The operand bytes 0x80 and 0xC0 make 16-bit immediates address 0xC080 in WRAM and 8-bit
        // LDH operands address 0xFF80.
        const std::vector<uint8_t> code = {static_cast<uint8_t>(op), 0x80, 0xC0};
        if (!cond) {
            EXPECT_EQ(interpreted_cycles(code), kTakenCycles[op]) << std::hex << "opcode " << op;
            ++checked;
            continue;
        }
        // Conditions on carry get the flag in c, all others in z; yes is the flag value that takes
        // the branch and no is its opposite.
        const uint8_t yes = cond->taken_when, no = yes ^ 1;
        EXPECT_EQ(interpreted_cycles(code, cond->on_carry ? 0 : yes, cond->on_carry ? yes : 0), kTakenCycles[op])
            << std::hex << "taken " << op;
        EXPECT_EQ(interpreted_cycles(code, cond->on_carry ? 0 : no, cond->on_carry ? no : 0), cond->not_taken)
            << std::hex << "not taken " << op;
        ++checked;
    }
    for (int cb = 0; cb < 256; ++cb) {
        EXPECT_EQ(interpreted_cycles({0xCB, static_cast<uint8_t>(cb)}), kCbCycles[cb]) << std::hex << "CB " << cb;
        ++checked;
    }
    // 500 is the 244 base opcodes with a non-zero table entry, each conditional one counted once,
    // plus the 256 CB opcodes.
    EXPECT_EQ(checked, 500);
}

TEST(InterpreterTiming, TickSplitsAndAccessCycles) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        std::vector<uint32_t> ticks;
        uint16_t addr = 0;       // the data address, for the next two columns
        int read_after = -1;     // the read sees this many ticks done
        int written_by = -1;     // the stored 0x59 is there when this tick begins
        uint8_t z = 0;
    };
    // Example: for ld a,(hl) the ticks are 7, 1, 0 and A ends as the stamp 1, so the read happens
    // after the first tick. For inc (hl) the cell first shows 0x59 at the start of tick index 2.
    const Case cases[] = {
        {"nop", {0x00}, {4}},
        {"ld b,c", {0x41}, {4}},
        {"ld a,(hl)", {0x7E}, {7, 1, 0}, 0xC000, 1},
        {"ld (hl),a", {0x77}, {7, 1, 0}, 0xC000, -1, 1},
        {"ld (hl),d8", {0x36, 0x59}, {11, 1, 0}, 0xC000, -1, 1},
        {"add a,(hl)", {0x86}, {7, 1, 0}, 0xC000, 1},
        {"inc (hl)", {0x34}, {7, 1, 4, 0}, 0xC000, -1, 2},
        {"ld a,(bc)", {0x0A}, {7, 1, 0}, 0xC180, 1},
        {"ld (de),a", {0x12}, {7, 1, 0}, 0xC200, -1, 1},
        {"ld a,(c)", {0xF2}, {7, 1, 0}, 0xFF80, 1},
        {"ldh a,(a8)", {0xF0, 0x80}, {11, 1, 0}, 0xFF80, 1},
        {"ldh (a8),a", {0xE0, 0x80}, {11, 1, 0}, 0xFF80, -1, 1},
        {"ld a,(a16)", {0xFA, 0x80, 0xC0}, {15, 1, 0}, 0xC080, 1},
        {"ld (a16),a", {0xEA, 0x80, 0xC0}, {15, 1, 0}, 0xC080, -1, 1},
        {"ld (a16),sp", {0x08, 0x80, 0xC0}, {20}},
        {"ld bc,d16", {0x01, 0x80, 0xC0}, {12}},
        {"inc bc", {0x03}, {4, 4, 0}},
        {"ld a,(hl+)", {0x2A}, {4, 3, 1, 0}, 0xC000, 2},
        {"push bc", {0xC5}, {4, 4, 3, 1, 3, 1, 0}},
        {"pop bc", {0xC1}, {4, 3, 1, 3, 1, 0}},
        {"add sp,e", {0xE8, 0x01}, {7, 9, 0}},
        {"ld hl,sp+e", {0xF8, 0x01}, {7, 5, 0}},
        {"jr", {0x18, 0x02}, {12}},
        {"jr nz not taken", {0x20, 0x02}, {8}, 0, -1, -1, 1},
        {"jp", {0xC3, 0x80, 0xC0}, {7, 1, 3, 1, 3, 1}},
        {"jp z not taken", {0xCA, 0x80, 0xC0}, {7, 1, 3, 1, 0}},
        {"call", {0xCD, 0x80, 0xC0}, {7, 1, 3, 1, 0, 4, 3, 1, 3, 1}},
        {"call z not taken", {0xCC, 0x80, 0xC0}, {7, 1, 3, 1, 0}},
        {"ret", {0xC9}, {4, 3, 1, 3, 1, 4}},
        {"ret nz taken", {0xC0}, {8, 3, 1, 3, 1, 4}},
        {"ret z not taken", {0xC8}, {8}},
        {"rst", {0xEF}, {4, 4, 3, 1, 3, 1}},
        {"jp hl", {0xE9}, {3, 1}},
        {"halt", {0x76}, {4}},
        {"stop", {0x10, 0x00}, {4}},
        {"rlc b", {0xCB, 0x00}, {8}},
        {"bit 0,(hl)", {0xCB, 0x46}, {11, 1, 0}, 0xC000, 1},
        {"set 0,(hl)", {0xCB, 0xC6}, {11, 1, 4, 0}, 0xC000, -1, 2},
        {"rlc (hl)", {0xCB, 0x06}, {11, 1, 4, 0}},
    };
    for (const Case& c : cases) {
        ContextPtr ctx = machine_with(c.code, c.z);
        // Only the column a case uses is armed: the stamp rewrites the read address with the
        // running tick count after each tick, so the loaded value equals the number of ticks
        // completed before the read.
        tick_log_reset(c.written_by >= 0 ? c.addr : 0, c.read_after >= 0 ? c.addr : 0);
        gb_interpret(ctx.get(), kCode);
        EXPECT_EQ(tick_counts(), c.ticks) << c.name;
        if (c.read_after >= 0) {
            // ALU and BIT results carry the value read: A held 0x59, ADD adds the stamp.
            const uint8_t seen = c.code[0] == 0x86 ? static_cast<uint8_t>(ctx->a - 0x59) : ctx->a;
            if (c.code[0] != 0xCB) {
                EXPECT_EQ(seen, c.read_after) << c.name;
            } else {
                EXPECT_EQ(ctx->f_z, (c.read_after & 1) == 0) << c.name;  // BIT 0 of the stamp
            }
        }
        if (c.written_by >= 0) {
            const auto& log = tick_log();
            for (size_t i = 0; i < log.size(); ++i) {
                // Every tick before written_by must still see the old byte and every tick from it
                // on must see 0x59, which pins the store to one tick boundary.
                EXPECT_EQ(log[i].watch[0] == 0x59, static_cast<int>(i) >= c.written_by) << c.name << " tick " << i;
            }
        }
    }
}

}  // namespace
