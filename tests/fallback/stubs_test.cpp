/*
 * Checks the fallback stub executors, which each run one guest instruction found at a given
 * address in the I/O page, HRAM or RAM and return whether they took it. Every case starts from a
 * fresh DMG context from make_machine, puts known registers and a return address in place with
 * prepare, writes the code with place_code, and calls the executor through run_stub or directly.
 * The assertions cover acceptance, cycles charged, the next pc, register and flag results, memory
 * written and stack pushes. Further tests cover OAM DMA refusals, the EI delay, the test
 * breakpoint switch, the HRAM OAM DMA wait routine, the condition-code helper and the RAM opcode
 * table.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/bus.h"
#include "core/switches.h"
#include "fallback/stubs.h"
#include "support/machine.h"

namespace {

// Selects one of the three executors; the one labelled io-page in messages is Highmem.
enum class Stub { Highmem, Hram, Ram };

// Gives the label used in failure messages; the trailing return only covers a value outside the
// enum.
const char* stub_name(Stub s) {
    switch (s) {
        case Stub::Highmem: return "io-page";
        case Stub::Hram: return "hram";
        case Stub::Ram: return "ram";
    }
    return "?";
}

// Maps a Stub value to its executor so one table can drive all three; a value outside the enum
// counts as refused.
bool run_stub(Stub s, GBContext* ctx, uint16_t pc) {
    switch (s) {
        case Stub::Highmem: return vexa_try_execute_highmem_stub(ctx, pc);
        case Stub::Hram: return vexa_try_execute_hram_stub(ctx, pc);
        case Stub::Ram: return vexa_try_execute_ram_stub(ctx, pc);
    }
    return false;
}

// kStack lies in work RAM; prepare stores kReturn there low byte first, so any RET or RETI in a
// case pops 4321 and leaves SP at C802.
constexpr uint16_t kStack = 0xC800;
constexpr uint16_t kReturn = 0x4321;

// Places guest code; the I/O page is written straight into its register bytes so that no register reacts.
void place_code(GBContext* ctx, uint16_t addr, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) {
        // Addresses FF00-FF7F go into ctx->io instead of through gb_write8, while HRAM from FF80
        // and IE at FFFF go through the bus; addr is 16-bit, so a run past FFFF would wrap to
        // 0000.
        if (addr >= 0xFF00 && addr <= 0xFF7F) {
            ctx->io[addr - 0xFF00] = b;
        } else {
            gb_write8(ctx, addr, b);
        }
        ++addr;
    }
}

// The machine every stub case starts from: flags Z and C clear, a return address on the stack.
void prepare(GBContext* ctx) {
    // SP points at a stack already holding kReturn, so return cases have a known target and pushes
    // land just below C800.
    ctx->sp = kStack;
    gb_write8(ctx, kStack, kReturn & 0xFF);
    gb_write8(ctx, kStack + 1, kReturn >> 8);
    // With every flag clear, NZ and NC branches are taken and Z and C branches are not, which is
    // what the case names state.
    ctx->f_z = ctx->f_n = ctx->f_h = ctx->f_c = 0;
    // A 0F and B 7F sit on nibble edges: INC B gives 80 with H set, DEC A gives 0E with H clear,
    // and CP 10 borrows and sets C.
    ctx->a = 0x0F;
    ctx->b = 0x7F;
    ctx->c = 0x80;  // LD (C),A / LD A,(C) address FF80
    // HL C010 is the JP (HL) target and the address for the (HL) loads and stores, away from code
    // at C000 and D000 and from the stack.
    ctx->hl = 0xC010;
    ctx->ime = 0;
}

// One expected outcome: the executor, where the code starts, whether it must be accepted and, on
// acceptance, the cycle delta and the resulting pc; refused rows expect zero cycles.
struct Case {
    const char* name;
    Stub stub;
    uint16_t pc;
    std::vector<uint8_t> code;
    bool accepted;
    uint32_t cycles;
    uint16_t next_pc;
};

// Code sits where the stub looks for it: FF60 for the I/O page (stored registers), C000 and FF90 for RAM.
TEST(Stubs, AcceptanceCyclesAndTargets) {
    // Taken branches cost more than untaken ones: JR NZ at FF60 with offset 04 lands at FF62 + 4 =
    // FF66 for 12 cycles, while an untaken JR C costs 8 and steps past its two bytes. The last
    // block has operand bytes running off the top of memory. LD A,(FF80) at FFFD is accepted and
    // its next pc, FFFD + 3, wraps to 0000. CALL at FFFC is accepted with return address FFFF,
    // while CALL at FFFD and a conditional JP at FFFE are refused.
    const Case cases[] = {
        {"nop", Stub::Highmem, 0xFF60, {0x00}, true, 4, 0xFF61},
        {"jr", Stub::Highmem, 0xFF60, {0x18, 0xFE}, true, 12, 0xFF60},
        {"jr nz taken", Stub::Highmem, 0xFF60, {0x20, 0x04}, true, 12, 0xFF66},
        {"jr c not taken", Stub::Highmem, 0xFF60, {0x38, 0x04}, true, 8, 0xFF62},
        {"jp", Stub::Highmem, 0xFF60, {0xC3, 0x00, 0x40}, true, 16, 0x4000},
        {"jp z not taken", Stub::Highmem, 0xFF60, {0xCA, 0x00, 0x40}, true, 12, 0xFF63},
        {"jp nc taken", Stub::Highmem, 0xFF60, {0xD2, 0x00, 0x40}, true, 16, 0x4000},
        {"call", Stub::Highmem, 0xFF60, {0xCD, 0x00, 0x40}, true, 24, 0x4000},
        {"call c not taken", Stub::Highmem, 0xFF60, {0xDC, 0x00, 0x40}, true, 12, 0xFF63},
        {"ret", Stub::Highmem, 0xFF60, {0xC9}, true, 16, kReturn},
        {"ret nz taken", Stub::Highmem, 0xFF60, {0xC0}, true, 20, kReturn},
        {"ret z not taken", Stub::Highmem, 0xFF60, {0xC8}, true, 8, 0xFF61},
        {"reti", Stub::Highmem, 0xFF60, {0xD9}, true, 16, kReturn},
        {"rst 38", Stub::Highmem, 0xFF60, {0xFF}, true, 16, 0x0038},
        {"jp hl", Stub::Highmem, 0xFF60, {0xE9}, true, 4, 0xC010},
        {"di", Stub::Highmem, 0xFF60, {0xF3}, true, 4, 0xFF61},
        {"ei", Stub::Highmem, 0xFF60, {0xFB}, true, 4, 0xFF61},
        {"io-page ld a,d8", Stub::Highmem, 0xFF60, {0x3E, 0x01}, false, 0, 0},
        {"io-page halt", Stub::Highmem, 0xFF60, {0x76}, false, 0, 0},
        {"io-page stub outside its page", Stub::Highmem, 0xFF90, {0x00}, false, 0, 0},

        {"inc b", Stub::Ram, 0xC000, {0x04}, true, 4, 0xC001},
        {"dec a", Stub::Ram, 0xC000, {0x3D}, true, 4, 0xC001},
        {"ld c,d8", Stub::Ram, 0xC000, {0x0E, 0x12}, true, 8, 0xC002},
        {"jr back", Stub::Ram, 0xC000, {0x18, 0xFE}, true, 12, 0xC000},
        {"jr nc taken", Stub::Ram, 0xC000, {0x30, 0x10}, true, 12, 0xC012},
        {"jr z not taken", Stub::Ram, 0xC000, {0x28, 0x10}, true, 8, 0xC002},
        {"ld (hl+),a", Stub::Ram, 0xC000, {0x22}, true, 8, 0xC001},
        {"ld a,(hl-)", Stub::Ram, 0xC000, {0x3A}, true, 8, 0xC001},
        {"ld b,b", Stub::Ram, 0xC000, {0x40}, true, 4, 0xC001},
        {"ld (hl),a", Stub::Ram, 0xC000, {0x77}, true, 8, 0xC001},
        {"ld a,(hl)", Stub::Ram, 0xC000, {0x7E}, true, 8, 0xC001},
        {"xor a", Stub::Ram, 0xC000, {0xAF}, true, 4, 0xC001},
        {"and d8", Stub::Ram, 0xC000, {0xE6, 0x0F}, true, 8, 0xC002},
        {"cp d8", Stub::Ram, 0xC000, {0xFE, 0x0F}, true, 8, 0xC002},
        {"ldh (a8),a", Stub::Ram, 0xC000, {0xE0, 0x90}, true, 12, 0xC002},
        {"ldh a,(a8)", Stub::Ram, 0xC000, {0xF0, 0x90}, true, 12, 0xC002},
        {"ld (c),a", Stub::Ram, 0xC000, {0xE2}, true, 8, 0xC001},
        {"ld a,(c)", Stub::Ram, 0xC000, {0xF2}, true, 8, 0xC001},
        {"ld (a16),a", Stub::Ram, 0xC000, {0xEA, 0x00, 0xD0}, true, 16, 0xC003},
        {"ld a,(a16)", Stub::Ram, 0xC000, {0xFA, 0x00, 0xD0}, true, 16, 0xC003},
        {"add sp,e", Stub::Ram, 0xC000, {0xE8, 0x02}, true, 16, 0xC002},
        {"ld hl,sp+e", Stub::Ram, 0xC000, {0xF8, 0x02}, true, 12, 0xC002},
        {"ram jp hl", Stub::Ram, 0xC000, {0xE9}, true, 4, 0xC010},
        {"ram jp", Stub::Ram, 0xC000, {0xC3, 0x50, 0x01}, true, 16, 0x0150},
        {"ram jp nz taken", Stub::Ram, 0xC000, {0xC2, 0x50, 0x01}, true, 16, 0x0150},
        {"ram jp c not taken", Stub::Ram, 0xC000, {0xDA, 0x50, 0x01}, true, 12, 0xC003},
        {"ram call", Stub::Ram, 0xC000, {0xCD, 0x50, 0x01}, true, 24, 0x0150},
        {"ram call nz taken", Stub::Ram, 0xC000, {0xC4, 0x50, 0x01}, true, 24, 0x0150},
        {"ram call z not taken", Stub::Ram, 0xC000, {0xCC, 0x50, 0x01}, true, 12, 0xC003},
        {"ram ret", Stub::Ram, 0xC000, {0xC9}, true, 16, kReturn},
        {"ram ret nc taken", Stub::Ram, 0xC000, {0xD0}, true, 20, kReturn},
        {"ram ret c not taken", Stub::Ram, 0xC000, {0xD8}, true, 8, 0xC001},
        {"ram reti", Stub::Ram, 0xC000, {0xD9}, true, 16, kReturn},
        {"ram nop in hram", Stub::Ram, 0xFF90, {0x00}, true, 4, 0xFF91},
        {"ram nop in echo", Stub::Ram, 0xFDFF, {0x00}, true, 4, 0xFE00},
        {"ram rst", Stub::Ram, 0xC000, {0xC7}, false, 0, 0},
        {"ram di", Stub::Ram, 0xC000, {0xF3}, false, 0, 0},
        {"ram ei", Stub::Ram, 0xC000, {0xFB}, false, 0, 0},
        {"ram halt", Stub::Ram, 0xC000, {0x76}, false, 0, 0},
        {"ram stop", Stub::Ram, 0xC000, {0x10, 0x00}, false, 0, 0},
        {"ram cb", Stub::Ram, 0xC000, {0xCB, 0x37}, false, 0, 0},
        {"ram push", Stub::Ram, 0xC000, {0xC5}, false, 0, 0},
        {"ram pop", Stub::Ram, 0xC000, {0xC1}, false, 0, 0},
        {"ram ld b,c", Stub::Ram, 0xC000, {0x41}, false, 0, 0},
        {"ram add a,b", Stub::Ram, 0xC000, {0x80}, false, 0, 0},
        {"ram ld bc,d16", Stub::Ram, 0xC000, {0x01, 0x00, 0x00}, false, 0, 0},
        {"ram inc (hl)", Stub::Ram, 0xC000, {0x34}, false, 0, 0},
        {"ram stub outside ram", Stub::Ram, 0x8000, {0x00}, false, 0, 0},
        {"ram stub in the io page", Stub::Ram, 0xFF60, {0x00}, false, 0, 0},
        {"ram stub at ffff", Stub::Ram, 0xFFFF, {0x00}, false, 0, 0},

        // Address limits near the top of HRAM.
        {"jp cc at fffe", Stub::Ram, 0xFFFE, {0xC2}, false, 0, 0},
        {"jp at fffe reads ie and 0000", Stub::Ram, 0xFFFE, {0xC3}, true, 16, 0x0000},
        {"ld (a16),a at fffe", Stub::Ram, 0xFFFE, {0xEA}, false, 0, 0},
        {"ld a,(a16) at fffd", Stub::Ram, 0xFFFD, {0xFA, 0x80, 0xFF}, true, 16, 0x0000},
        {"call at fffd", Stub::Ram, 0xFFFD, {0xCD}, false, 0, 0},
        {"call cc at fffd", Stub::Ram, 0xFFFD, {0xC4}, false, 0, 0},
        {"call at fffc", Stub::Ram, 0xFFFC, {0xCD, 0x50, 0x01}, true, 24, 0x0150},
    };
    for (const Case& c : cases) {
        // A fresh machine per case keeps one case's stores, stack and flags out of the next.
        ContextPtr ctx = make_machine();
        prepare(ctx.get());
        place_code(ctx.get(), c.pc, c.code);
        // Sentinel pc: a refused instruction must leave pc at 1111 and charge no cycles, which the
        // checks below require.
        ctx->pc = 0x1111;
        // Cycles are compared as a delta, so whatever make_machine leaves in the counter does not
        // matter.
        const uint32_t start = ctx->cycles;
        const bool accepted = run_stub(c.stub, ctx.get(), c.pc);
        EXPECT_EQ(accepted, c.accepted) << stub_name(c.stub) << ": " << c.name;
        EXPECT_EQ(ctx->cycles - start, c.cycles) << c.name;
        EXPECT_EQ(ctx->pc, c.accepted ? c.next_pc : 0x1111) << c.name;
    }
}

TEST(Stubs, RamStubResults) {
    struct Result {
        const char* name;
        std::vector<uint8_t> code;
        uint8_t a, b;
        uint16_t hl, sp;
        uint8_t z, n, h, c;
    };
    // Entry state from prepare(): A 0F, B 7F, HL C010 (holding 5A), SP C800, flags clear.
    const Result cases[] = {
        {"inc b", {0x04}, 0x0F, 0x80, 0xC010, kStack, 0, 0, 1, 0},
        {"dec a", {0x3D}, 0x0E, 0x7F, 0xC010, kStack, 0, 1, 0, 0},
        {"ld a,(hl)", {0x7E}, 0x5A, 0x7F, 0xC010, kStack, 0, 0, 0, 0},
        {"ld a,(hl+)", {0x2A}, 0x5A, 0x7F, 0xC011, kStack, 0, 0, 0, 0},
        {"xor a", {0xAF}, 0x00, 0x7F, 0xC010, kStack, 1, 0, 0, 0},
        {"and d8", {0xE6, 0xF0}, 0x00, 0x7F, 0xC010, kStack, 1, 0, 1, 0},
        {"or d8", {0xF6, 0xF0}, 0xFF, 0x7F, 0xC010, kStack, 0, 0, 0, 0},
        {"cp d8", {0xFE, 0x10}, 0x0F, 0x7F, 0xC010, kStack, 0, 1, 0, 1},
        {"add sp,-1", {0xE8, 0xFF}, 0x0F, 0x7F, 0xC010, kStack - 1, 0, 0, 0, 0},
        {"ld hl,sp+2", {0xF8, 0x02}, 0x0F, 0x7F, kStack + 2, kStack, 0, 0, 0, 0},
        {"ld a,(a16)", {0xFA, 0x10, 0xC0}, 0x5A, 0x7F, 0xC010, kStack, 0, 0, 0, 0},
    };
    // Worked flags: AND F0 on 0F gives 00 with Z and H set. CP 10 on 0F borrows out of bit 7 but
    // not bit 3, so N and C are set and H is not. ADD SP,-1 adds FF to low byte 00 with no carry
    // out of bit 3 or bit 7, so every flag ends clear.
    for (const Result& r : cases) {
        ContextPtr ctx = make_machine();
        prepare(ctx.get());
        // C010 holds 5A, so LD A,(HL), LD A,(HL+) and LD A,(C010) all load a recognisable value;
        // LD A,(HL+) then leaves HL at C011.
        gb_write8(ctx.get(), 0xC010, 0x5A);
        // Code sits at D000, away from the C010 operand and the stack, so no case overwrites its
        // own bytes.
        place_code(ctx.get(), 0xD000, r.code);
        ASSERT_TRUE(vexa_try_execute_ram_stub(ctx.get(), 0xD000)) << r.name;
        EXPECT_EQ(ctx->a, r.a) << r.name;
        EXPECT_EQ(ctx->b, r.b) << r.name;
        EXPECT_EQ(ctx->hl, r.hl) << r.name;
        EXPECT_EQ(ctx->sp, r.sp) << r.name;
        EXPECT_EQ(ctx->f_z, r.z) << r.name;
        EXPECT_EQ(ctx->f_n, r.n) << r.name;
        EXPECT_EQ(ctx->f_h, r.h) << r.name;
        EXPECT_EQ(ctx->f_c, r.c) << r.name;
    }
}

TEST(Stubs, StoresLandWhereAddressed) {
    ContextPtr ctx = make_machine();
    prepare(ctx.get());
    place_code(ctx.get(), 0xC000, {0x77, 0x22, 0x32, 0xE0, 0x90, 0xE2, 0xEA, 0x00, 0xD0});
    ctx->a = 0x11;
    uint16_t pc = 0xC000;
    // Six instructions run back to back, each started at the pc the previous one left: LD (HL),A,
    // LD (HL+),A, LD (HL-),A, LDH (90),A, LD (C),A and LD (D000),A.
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(vexa_try_execute_ram_stub(ctx.get(), pc)) << i;
        pc = ctx->pc;
        // A goes up by one after each step, so the stored values 11 through 16 show which
        // instruction wrote where; the 11 at C010 is then overwritten by 12.
        ++ctx->a;
    }
    EXPECT_EQ(gb_read8(ctx.get(), 0xC010), 0x12);  // LD (HL),A then LD (HL+),A over it
    EXPECT_EQ(gb_read8(ctx.get(), 0xC011), 0x13);  // LD (HL-),A at the incremented HL
    // HL went up once and down once, so it is back at C010.
    EXPECT_EQ(ctx->hl, 0xC010);
    EXPECT_EQ(gb_read8(ctx.get(), 0xFF90), 0x14);
    EXPECT_EQ(gb_read8(ctx.get(), 0xFF80), 0x15);
    EXPECT_EQ(gb_read8(ctx.get(), 0xD000), 0x16);
}

TEST(Stubs, CallsAndRestartsPushTheReturnAddress) {
    struct Push {
        Stub stub;
        uint16_t pc;
        std::vector<uint8_t> code;
        uint16_t ret;
    };
    const Push cases[] = {
        {Stub::Ram, 0xC000, {0xCD, 0x00, 0x40}, 0xC003},
        {Stub::Highmem, 0xFF60, {0xCD, 0x00, 0x40}, 0xFF63},
        {Stub::Highmem, 0xFF60, {0xEF}, 0xFF61},
    };
    for (const Push& p : cases) {
        ContextPtr ctx = make_machine();
        prepare(ctx.get());
        place_code(ctx.get(), p.pc, p.code);
        ASSERT_TRUE(run_stub(p.stub, ctx.get(), p.pc));
        // Each push drops SP by two from C800 and stores the address after the instruction: C000 +
        // 3 for CALL, FF60 + 3 for the I/O-page CALL and FF60 + 1 for the one-byte RST 28.
        EXPECT_EQ(ctx->sp, kStack - 2);
        EXPECT_EQ(gb_read16(ctx.get(), kStack - 2), p.ret);
    }
}

TEST(Stubs, OamDmaRefusals) {
    ContextPtr ctx = make_machine();
    prepare(ctx.get());
    place_code(ctx.get(), 0xC000, {0x00});
    place_code(ctx.get(), 0xFF60, {0x00});
    place_code(ctx.get(), 0xFF90, {0x00});
    // A transfer is marked active with source page D0 in work RAM; with it, the I/O-page executor
    // and the RAM executor at C000 refuse, while the RAM executor at FF90 still runs.
    ctx->dma.active = 1;
    ctx->dma.active_source_high = 0xD0;
    EXPECT_FALSE(vexa_try_execute_highmem_stub(ctx.get(), 0xFF60));
    EXPECT_FALSE(vexa_try_execute_ram_stub(ctx.get(), 0xC000));
    EXPECT_TRUE(vexa_try_execute_ram_stub(ctx.get(), 0xFF90));  // HRAM is off the DMA's bus
    EXPECT_EQ(ctx->pc, 0xFF91);
    // A null context is refused by all three executors.
    EXPECT_FALSE(vexa_try_execute_highmem_stub(nullptr, 0xFF60));
    EXPECT_FALSE(vexa_try_execute_ram_stub(nullptr, 0xC000));
    EXPECT_FALSE(vexa_try_execute_hram_stub(nullptr, 0xFF80));
}

TEST(Stubs, EiTakesEffectAfterTheNextInstruction) {
    ContextPtr ctx = make_machine();
    prepare(ctx.get());
    place_code(ctx.get(), 0xFF60, {0xFB});
    // IF bit 0 and IE bit 0 are both set, so an interrupt is requested and enabled and only IME
    // holds it back.
    ctx->io[0x0F] = 0x01;
    ctx->io[GB_IO_IE] = 0x01;
    ASSERT_TRUE(vexa_try_execute_highmem_stub(ctx.get(), 0xFF60));
    // The clock's interrupt test during EI's own tick still saw IME clear.
    EXPECT_EQ(ctx->stopped, 0);
    EXPECT_EQ(ctx->ime, 1);
    EXPECT_EQ(ctx->ime_pending, 0);

    place_code(ctx.get(), 0xFF61, {0xF3});
    // DI is then run at the next byte, starting from IME set with nothing pending, and must clear
    // IME.
    ctx->ime_pending = 0;
    ASSERT_TRUE(vexa_try_execute_highmem_stub(ctx.get(), 0xFF61));
    EXPECT_EQ(ctx->ime, 0);
}

TEST(Stubs, TestBreakpointStopsAfterItsCycles) {
    // vexa_test_breakpoint_enabled is a global; of the values 0, 1 and 2, only 1 must stop the
    // machine, and each still charges LD B,B its 4 cycles.
    for (uint8_t sw : {0, 1, 2}) {
        ContextPtr ctx = make_machine();
        prepare(ctx.get());
        place_code(ctx.get(), 0xC000, {0x40});
        vexa_test_breakpoint_enabled = sw;
        const uint32_t start = ctx->cycles;
        ASSERT_TRUE(vexa_try_execute_ram_stub(ctx.get(), 0xC000));
        // Cleared right after the call so the global does not carry into later cases or tests.
        vexa_test_breakpoint_enabled = 0;
        EXPECT_EQ(ctx->cycles - start, 4u);
        EXPECT_EQ(ctx->stopped, sw == 1 ? 1 : 0) << int(sw);
    }
}

// Expected outcome of entering the DMA wait routine at pc with a given A: the total cycles through
// its RET and whether the run wrote FF46.
struct Tail {
    const char* name;
    uint16_t pc;  // where the stub is entered
    uint8_t a;    // accumulator on entry
    uint32_t cycles;
    bool starts_dma;
};

TEST(HramStub, OamDmaWaitTails) {
    // The standard routine at FF80: LD A,C1; LDH (46),A; LD A,28; DEC A; JR NZ,-3; RET.
    const std::vector<uint8_t> routine = {0x3E, 0xC1, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};
    // The totals follow from LDH 12, LD 8, DEC 4, taken JR 12, untaken JR 8 and RET 16. From the
    // LDH: 12 + 8 + 40 DECs (160) + 39 taken jumps (468) + 8 + 16 = 672. From DEC with A = 1: 4 +
    // 8 + 16 = 28. With A = 0, DEC wraps to FF, giving 256 DECs and 255 taken jumps: 1024 + 3060 +
    // 8 + 16 = 4108.
    const Tail cases[] = {
        {"from ldh", 0xFF82, 0xC1, 672, true},
        {"from ld a,28", 0xFF84, 0x00, 660, false},
        {"from dec a, a=1", 0xFF86, 0x01, 28, false},
        {"from dec a, a=5", 0xFF86, 0x05, 92, false},
        {"from dec a, a=0", 0xFF86, 0x00, 4108, false},
    };
    for (const Tail& t : cases) {
        ContextPtr ctx = make_machine();
        prepare(ctx.get());
        place_code(ctx.get(), 0xFF80, routine);
        gb_write8(ctx.get(), 0xC19F, 0x77);  // the last byte the transfer from page C1 copies
        ctx->a = t.a;
        // C is set on entry because DEC leaves C alone, so the check below sees it survive the
        // loop.
        ctx->f_c = 1;
        const uint32_t start = ctx->cycles;
        ASSERT_TRUE(vexa_try_execute_hram_stub(ctx.get(), t.pc)) << t.name;
        EXPECT_EQ(ctx->cycles - start, t.cycles) << t.name;
        EXPECT_EQ(ctx->pc, kReturn) << t.name;
        EXPECT_EQ(ctx->sp, kStack + 2) << t.name;
        // Every entry ends the same way: the last DEC takes A from 01 to 00, so Z and N are set
        // and H is clear.
        EXPECT_EQ(ctx->a, 0) << t.name;
        EXPECT_EQ(ctx->f_z, 1) << t.name;
        EXPECT_EQ(ctx->f_n, 1) << t.name;
        EXPECT_EQ(ctx->f_h, 0) << t.name;
        EXPECT_EQ(ctx->f_c, 1) << t.name;
        // Only the entry at FF82 executes the LDH, so only it starts a transfer from page C1.
        EXPECT_EQ(ctx->io[0x46] == 0xC1 && ctx->dma.source_high == 0xC1, t.starts_dma) << t.name;
        if (t.starts_dma) {
            // The transfer ran to its end inside the wait.
            EXPECT_FALSE(ctx->dma.active || ctx->dma.start_pending);
            EXPECT_EQ(ctx->oam[159], 0x77);
        }
    }
}

TEST(HramStub, AStopDuringTheWaitLeavesTheRetForTheNextDispatch) {
    ContextPtr ctx = make_machine();
    prepare(ctx.get());
    place_code(ctx.get(), 0xFF86, {0x3D, 0x20, 0xFD, 0xC9});
    ctx->a = 0x10;
    ctx->run_budget = 100;  // used up during the wait
    ctx->run_start_cycles = ctx->cycles;
    const uint32_t start = ctx->cycles;
    ASSERT_TRUE(vexa_try_execute_hram_stub(ctx.get(), 0xFF86));
    // A = 10 gives 16 DECs: 15 rounds of DEC plus a taken JR at 16 cycles each, then DEC plus an
    // untaken JR at 12. The wait finishes even though the 100-cycle budget ran out inside it.
    EXPECT_EQ(ctx->cycles - start, 15u * 16u + 12u);
    EXPECT_EQ(ctx->stopped, 1);
    // The stop leaves pc on the RET at FF89 with SP unchanged.
    EXPECT_EQ(ctx->pc, 0xFF89);
    EXPECT_EQ(ctx->sp, kStack);
    // The HRAM executor refuses a lone RET, and the RAM executor takes it and pops kReturn.
    EXPECT_FALSE(vexa_try_execute_hram_stub(ctx.get(), 0xFF89));
    ASSERT_TRUE(vexa_try_execute_ram_stub(ctx.get(), 0xFF89));
    EXPECT_EQ(ctx->pc, kReturn);
}

TEST(HramStub, PatternsMustLieWhollyInHram) {
    // The wait routine from its LDH onward, eight bytes.
    const std::vector<uint8_t> full = {0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};
    struct Placement {
        uint16_t at;
        bool matches;
    };
    // At FFF7 the eight bytes end at FFFE; the matcher and the executor must give the same answer
    // in both placements.
    for (const Placement& p : {Placement{0xFFF7, true}, Placement{0xFFF8, false}}) {
        ContextPtr ctx = make_machine();
        prepare(ctx.get());
        place_code(ctx.get(), p.at, full);  // at FFF8 the last byte lands in IE
        EXPECT_EQ(vexa_match_hram_bytes(ctx.get(), p.at, full.data(), full.size()), p.matches) << std::hex << p.at;
        EXPECT_EQ(vexa_try_execute_hram_stub(ctx.get(), p.at), p.matches) << std::hex << p.at;
    }
    ContextPtr ctx = make_machine();
    place_code(ctx.get(), 0xC000, full);
    // Bytes in work RAM never match, and a null pattern is refused.
    EXPECT_FALSE(vexa_match_hram_bytes(ctx.get(), 0xC000, full.data(), full.size()));
    EXPECT_FALSE(vexa_match_hram_bytes(ctx.get(), 0xFF80, nullptr, 4));
    place_code(ctx.get(), 0xFF80, {0x3D, 0x20, 0xFC, 0xC9});  // a different loop offset
    // A loop whose JR offset differs from the pattern is not run.
    EXPECT_FALSE(vexa_try_execute_hram_stub(ctx.get(), 0xFF80));
}

TEST(Stubs, Conditions) {
    ContextPtr ctx = make_machine();
    struct Cond {
        uint8_t z, c;
        bool nz, is_z, nc, is_c;
    };
    for (const Cond& k : {Cond{0, 0, true, false, true, false}, Cond{1, 1, false, true, false, true},
                          Cond{1, 0, false, true, true, false}}) {
        ctx->f_z = k.z;
        ctx->f_c = k.c;
        // Condition codes 0 to 3 are NZ, Z, NC and C, read from f_z and f_c; code 4 is false
        // whatever the flags.
        EXPECT_EQ(vexa_condition_true(ctx.get(), 0), k.nz);
        EXPECT_EQ(vexa_condition_true(ctx.get(), 1), k.is_z);
        EXPECT_EQ(vexa_condition_true(ctx.get(), 2), k.nc);
        EXPECT_EQ(vexa_condition_true(ctx.get(), 3), k.is_c);
        EXPECT_FALSE(vexa_condition_true(ctx.get(), 4));
    }
}

}  // namespace

// The table lets callers skip the stub for an opcode; it must name exactly the opcodes the stub runs.
TEST(Stubs, RamStubOpcodeTableNamesWhatTheStubRuns) {
    // Each of the 256 opcodes gets a fresh machine and the trailing bytes 00 D0, so any operand is
    // 00 or the address D000 in work RAM.
    for (int op = 0; op < 256; ++op) {
        ContextPtr ctx = make_machine();
        prepare(ctx.get());
        place_code(ctx.get(), 0xD000, {static_cast<uint8_t>(op), 0x00, 0xD0});
        // The executor's result for the opcode must equal that opcode's table entry.
        EXPECT_EQ(vexa_execute_ram_stub_instruction(ctx.get(), 0xD000, static_cast<uint8_t>(op)),
                  vexa_ram_stub_opcodes[op])
            << "opcode " << op;
    }
}
