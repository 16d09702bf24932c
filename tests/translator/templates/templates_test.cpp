// Instruction templates of the translated test image on a logging clock: the gb_tick calls of every opcode, the
// pc the clock sees during them, and the tick after which each kind of memory access happens.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/context.h"
#include "core/switches.h"
#include "tick_log.h"
#include "translator/fixture_layout.h"
#include "translator/machine.h"

namespace {

using namespace fixture;
using Ticks = std::vector<uint32_t>;

// pc_from: index of the first tick that sees the new pc (successor or target); -1: every tick sees the
// instruction's own address and the new pc is stored after the last one.
struct Template {
    Ticks ticks;
    int pc_from;
};

struct Row {
    const char* what;
    std::vector<uint8_t> opcodes;
    Template not_taken;  // or the only form
    Template taken;      // conditional transfers
};

std::vector<uint8_t> range(int first, int last, int step = 1) {
    std::vector<uint8_t> v;
    for (int op = first; op <= last; op += step) v.push_back(static_cast<uint8_t>(op));
    return v;
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

std::vector<uint8_t> without(std::vector<uint8_t> v, std::initializer_list<uint8_t> drop) {
    for (uint8_t d : drop) std::erase(v, d);
    return v;
}

// Register-only loads and ALU operations of 0x40-0xBF, which leave out the (HL) operand and HALT.
std::vector<uint8_t> register_block() {
    std::vector<uint8_t> v;
    for (int op = 0x40; op <= 0xBF; ++op) {
        if (op == 0x76 || (op & 7) == 6 || (op >= 0x70 && op <= 0x77)) continue;
        v.push_back(static_cast<uint8_t>(op));
    }
    return v;
}

std::vector<Row> rows() {
    return {
        {"register operations",
         join({register_block(), without(range(0x04, 0x3C, 8), {0x34}), without(range(0x05, 0x3D, 8), {0x35}),
               range(0x07, 0x3F, 8),
               {0x00, 0x76, 0x10, 0xF3, 0xFB}}),
         {{4}, 0}, {}},
        {"immediate byte", join({without(range(0x06, 0x3E, 8), {0x36}), range(0xC6, 0xFE, 8)}), {{8}, 0}, {}},
        {"immediate word", {0x01, 0x11, 0x21, 0x31}, {{12}, 0}, {}},
        {"ADD HL,rr and LD SP,HL", {0x09, 0x19, 0x29, 0x39, 0xF9}, {{8}, 0}, {}},
        {"access in the second cycle",
         join({without(range(0x46, 0x7E, 8), {0x76}), range(0x70, 0x75), {0x77}, range(0x86, 0xBE, 8), {0x02, 0x12, 0x0A, 0x1A},
               {0xE2, 0xF2}}),
         {{7, 1}, -1}, {}},
        {"access in the third cycle", {0x36, 0xE0, 0xF0}, {{11, 1}, -1}, {}},
        {"access in the fourth cycle", {0xEA, 0xFA}, {{15, 1}, -1}, {}},
        {"INC (HL), DEC (HL)", {0x34, 0x35}, {{7, 1, 4}, -1}, {}},
        {"HL with increment", {0x22, 0x32, 0x2A, 0x3A}, {{4, 3, 1}, -1}, {}},
        {"16-bit increment", join({range(0x03, 0x33, 16), range(0x0B, 0x3B, 16)}), {{4, 4}, -1}, {}},
        {"PUSH", {0xC5, 0xD5, 0xE5, 0xF5}, {{4, 4, 3, 1, 3, 1}, -1}, {}},
        {"POP", {0xC1, 0xD1, 0xE1, 0xF1}, {{4, 3, 1, 3, 1}, -1}, {}},
        {"ADD SP,e", {0xE8}, {{7, 9}, -1}, {}},
        {"LD HL,SP+e", {0xF8}, {{7, 5}, -1}, {}},
        {"LD (a16),SP", {0x08}, {{20}, 0}, {}},
        {"JP a16", {0xC3}, {{15, 1}, 1}, {}},
        {"JR e", {0x18}, {{11, 1}, 1}, {}},
        {"JP (HL)", {0xE9}, {{3, 1}, 1}, {}},
        {"JP cc", {0xC2, 0xCA, 0xD2, 0xDA}, {{11, 1}, 1}, {{15, 1}, 1}},
        {"JR cc", {0x20, 0x28, 0x30, 0x38}, {{7, 1}, 1}, {{11, 1}, 1}},
        {"CALL", {0xCD}, {{12, 4, 3, 1, 3, 1}, 5}, {}},
        {"CALL cc", {0xC4, 0xCC, 0xD4, 0xDC}, {{11, 1}, 1}, {{12, 4, 3, 1, 3, 1}, 5}},
        {"RET, RETI", {0xC9, 0xD9}, {{4, 3, 1, 3, 1, 4}, 4}, {}},
        {"RET cc", {0xC0, 0xC8, 0xD0, 0xD8}, {{7, 1}, 1}, {{8, 3, 1, 3, 1, 4}, 4}},
        {"RST", range(0xC7, 0xFF, 8), {{4, 4, 3, 1, 3, 1}, 5}, {}},
    };
}

void expect_template(Machine& m, uint16_t pc, const Template& want) {
    tick_log_reset();
    m.step_translated();
    EXPECT_EQ(tick_counts(), want.ticks);
    const auto& log = tick_log();
    for (size_t i = 0; i < log.size(); ++i) {
        const bool moved = want.pc_from >= 0 && static_cast<int>(i) >= want.pc_from;
        if (moved) EXPECT_EQ(log[i].pc, m->pc) << "tick " << i;
        else EXPECT_EQ(log[i].pc, pc) << "tick " << i;
    }
}

TEST(Templates, EveryOpcodeSplitsItsCyclesAsItsTemplate) {
    std::map<uint8_t, int> seen;
    Machine m;
    for (const Row& row : rows()) {
        for (uint8_t op : row.opcodes) {
            ++seen[op];
            for (uint8_t flags : {0x00, 0xF0}) {
                SCOPED_TRACE(testing::Message() << row.what << ", opcode 0x" << std::hex << int(op) << ", flags 0x"
                                                << int(flags));
                m.prepare(opcode_slot(op), flags);
                const bool taken = is_conditional(op) && condition_holds(op, flags);
                expect_template(m, opcode_slot(op), taken ? row.taken : row.not_taken);
            }
        }
    }
    for (int op = 0; op < 256; ++op) {
        const uint8_t o = static_cast<uint8_t>(op);
        const int expected = (is_undefined(o) || o == 0xCB) ? 0 : 1;
        EXPECT_EQ(seen[o], expected) << "opcode 0x" << std::hex << op << " in the table";
    }
}

TEST(Templates, EveryPrefixedOpcodeSplitsItsCyclesAsItsTemplate) {
    Machine m;
    for (int cb = 0; cb < 256; ++cb) {
        SCOPED_TRACE(testing::Message() << "CB 0x" << std::hex << cb);
        m.prepare(cb_slot(static_cast<uint8_t>(cb)), 0);
        const bool hl = (cb & 7) == 6;
        const bool bit = (cb >> 6) == 1;
        const Template want = !hl ? Template{{8}, 0} : bit ? Template{{11, 1}, -1} : Template{{11, 1, 4}, -1};
        expect_template(m, cb_slot(static_cast<uint8_t>(cb)), want);
    }
}

TEST(Templates, LdBBWithTheBreakpointTakesNoCycle) {
    for (uint8_t sw : {0, 1, 2}) {
        Machine m;
        m.prepare(opcode_slot(0x40), 0);
        vexa_test_breakpoint_enabled = sw;
        expect_template(m, opcode_slot(0x40), sw == 1 ? Template{{}, -1} : Template{{4}, 0});
        EXPECT_EQ(m->stopped, sw == 1 ? 1 : 0);
        EXPECT_EQ(m->pc, opcode_slot(0x40) + 1);
    }
    vexa_test_breakpoint_enabled = 0;
}

// Reads: the logging clock stamps its tick count into the bytes read, so the value read tells after how many
// ticks the read happened. Writes: the first tick whose record shows the stored value tells when it landed.
TEST(Templates, MemoryAccessesFallOnTheirCycle) {
    struct Case {
        const char* what;
        uint16_t pc;
        uint16_t addr;  // where the access goes (set into the register the instruction uses)
        enum { Read, Write, ReadModifyWrite } kind;
        size_t after;          // ticks before the access
        uint16_t (*observe)(GBContext*);  // for reads: what the instruction made of the byte
    };
    auto a = [](GBContext* c) -> uint16_t { return c->a; };
    auto z = [](GBContext* c) -> uint16_t { return c->f_z ? 0 : 1; };  // BIT 0 of the stamp
    auto bc = [](GBContext* c) -> uint16_t { return c->bc; };
    const Case cases[] = {
        {"LD A,(HL)", opcode_slot(0x7E), 0xC000, Case::Read, 1, a},
        {"ADD A,(HL)", opcode_slot(0x86), 0xC000, Case::Read, 1, a},
        {"LD A,(BC)", opcode_slot(0x0A), 0xC000, Case::Read, 1, a},
        {"LD A,(C)", opcode_slot(0xF2), 0xFF90, Case::Read, 1, a},
        {"LD A,(HL+)", opcode_slot(0x2A), 0xC000, Case::Read, 2, a},
        {"LDH A,(a8)", opcode_slot(0xF0), 0xFF00 | kImmLow, Case::Read, 1, a},
        {"LD A,(a16)", opcode_slot(0xFA), kImmHigh << 8 | kImmLow, Case::Read, 1, a},
        {"BIT 0,(HL)", cb_slot(0x46), 0xC000, Case::Read, 1, z},
        {"POP BC", opcode_slot(0xC1), 0xC000, Case::Read, 0x0402, bc},  // low byte after 2 ticks, high after 4
        {"LD (HL),A", opcode_slot(0x77), 0xC000, Case::Write, 1, nullptr},
        {"LD (HL),d8", opcode_slot(0x36), 0xC000, Case::Write, 1, nullptr},
        {"LD (DE),A", opcode_slot(0x12), 0xC000, Case::Write, 1, nullptr},
        {"LD (C),A", opcode_slot(0xE2), 0xFF90, Case::Write, 1, nullptr},
        {"LD (HL-),A", opcode_slot(0x32), 0xC000, Case::Write, 2, nullptr},
        {"LDH (a8),A", opcode_slot(0xE0), 0xFF00 | kImmLow, Case::Write, 1, nullptr},
        {"LD (a16),A", opcode_slot(0xEA), kImmHigh << 8 | kImmLow, Case::Write, 1, nullptr},
        {"DEC (HL)", opcode_slot(0x35), 0xC000, Case::ReadModifyWrite, 2, nullptr},
        {"RES 0,(HL)", cb_slot(0x86), 0xC000, Case::ReadModifyWrite, 2, nullptr},
        {"SRL (HL)", cb_slot(0x3E), 0xC000, Case::ReadModifyWrite, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        m.prepare(c.pc, 0);
        GBContext* ctx = m.get();
        ctx->a = 0;
        ctx->hl = ctx->bc = ctx->de = ctx->sp = c.addr;
        ctx->c = static_cast<uint8_t>(c.addr);
        uint8_t* byte = c.addr >= 0xFF80 ? &ctx->hram[c.addr - 0xFF80] : &ctx->wram[c.addr - 0xC000];
        *byte = 0x77;
        ctx->a = c.kind == Case::Write ? 0xA5 : 0;
        if (c.kind == Case::Read) {
            tick_log_reset(0, c.addr);
            m.step_translated();
            EXPECT_EQ(c.observe(ctx), c.after);
            continue;
        }
        // LD (HL),d8 stores its operand; every other store here stores A (0xA5). The read-modify-writes turn
        // the stamp 1 they read into 0, which no stamp shows.
        const uint8_t stored = c.kind == Case::ReadModifyWrite ? 0x00 : c.pc == opcode_slot(0x36) ? kImmLow : 0xA5;
        tick_log_reset(c.addr, c.kind == Case::ReadModifyWrite ? c.addr : 0);
        m.step_translated();
        const auto& log = tick_log();
        ASSERT_GT(log.size(), c.after);
        for (size_t i = 0; i < log.size(); ++i) {
            if (i < c.after) {
                EXPECT_NE(log[i].watch[0], stored) << "tick " << i;
            } else if (i == c.after) {
                EXPECT_EQ(log[i].watch[0], stored) << "tick " << i;
            }
        }
    }
}

}  // namespace
