// The translated test image running on the runtime: dispatch, the body protocol and the instruction templates.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/bus.h"
#include "core/context.h"
#include "core/scheduler.h"
#include "core/switches.h"
#include "generated/dispatch.h"
#include "generated/exports.h"
#include "ppu/ppu.h"
#include "support/sm83_cycles.h"
#include "translator/fixture_layout.h"
#include "translator/machine.h"

namespace {

using namespace fixture;

// Copied to the start of HRAM by the tests that need a routine there;
// HramRoutineRunsTheStandardOamDmaWait checks what it does.
constexpr uint8_t kHramRoutineBytes[10] = {0x3E, 0xC0, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};

// Returns the cycles actually run. This can exceed the budget, because the instruction that
// crosses it still completes.
uint32_t run(Machine& m, uint32_t budget) { return gb_run_cycles(m.get(), budget); }

// Dispatch-fallback tracking makes every fallback visible in the site inventory.
class GeneratedCode : public ::testing::Test {
protected:
    // With tracking on, each fallback is recorded in fallback_sites and counted in
    // fallback_site_count, which the tests below assert as 0 or 1.
    void SetUp() override { vexa_dispatch_fallback_tracking_enabled = 1; }
    // These switches are globals, so resetting all three keeps a test that sets the benchmark fast
    // tick or the breakpoint from leaking into the next test.
    void TearDown() override {
        vexa_dispatch_fallback_tracking_enabled = 0;
        vexa_benchmark_fast_tick_enabled = 0;
        vexa_test_breakpoint_enabled = 0;
    }
};

// Compares the registers, the separate flag bytes, interrupt and halt/stop state, and all of work
// RAM and HRAM; callers compare cycles themselves.
void expect_same_machine(GBContext* t, GBContext* i) {
    EXPECT_EQ(t->pc, i->pc);
    EXPECT_EQ(t->sp, i->sp);
    EXPECT_EQ(t->a, i->a);
    EXPECT_EQ(t->bc, i->bc);
    EXPECT_EQ(t->de, i->de);
    EXPECT_EQ(t->hl, i->hl);
    EXPECT_EQ(t->f_z, i->f_z);
    EXPECT_EQ(t->f_n, i->f_n);
    EXPECT_EQ(t->f_h, i->f_h);
    EXPECT_EQ(t->f_c, i->f_c);
    EXPECT_EQ(t->ime, i->ime);
    EXPECT_EQ(t->ime_pending, i->ime_pending);
    EXPECT_EQ(t->halted, i->halted);
    EXPECT_EQ(t->stop_mode_active, i->stop_mode_active);
    EXPECT_EQ(0, std::memcmp(t->wram, i->wram, 0x8000)) << "work RAM differs";
    EXPECT_EQ(0, std::memcmp(t->hram, i->hram, 0x7F)) << "HRAM differs";
}

TEST_F(GeneratedCode, EveryOpcodeTakesItsStandardCyclesAndMatchesTheInterpreter) {
    Machine t, i;
    // Flags all clear or all set (Z N H C = 0xF0), so each conditional instruction runs once taken
    // and once not taken.
    for (uint8_t flags : {0x00, 0xF0}) {
        for (int prefixed = 0; prefixed < 2; ++prefixed) {
            for (int op = 0; op < 256; ++op) {
                const uint8_t o = static_cast<uint8_t>(op);
                // The undefined opcodes and 0xCB itself have 0 in the cycle table, so they are
                // skipped here; the prefixed pass covers the CB instructions.
                if (!prefixed && (is_undefined(o) || o == 0xCB)) continue;
                SCOPED_TRACE(testing::Message() << (prefixed ? "CB " : "") << "opcode 0x" << std::hex << op
                                                << " flags 0x" << int(flags));
                const uint16_t slot = prefixed ? cb_slot(o) : opcode_slot(o);
                t.prepare(slot, flags);
                i.prepare(slot, flags);
                const uint32_t translated = t.step_translated();
                const uint32_t interpreted = i.step_interpreted();
                const uint32_t expected = prefixed ? sm83_cycles::kCbCycles[op]
                                                   : sm83_cycles::length_with_flags(o, flags >> 7, (flags >> 4) & 1);
                EXPECT_EQ(translated, expected);
                EXPECT_EQ(interpreted, expected);
                // A nonzero value means the step went to the interpreter, which would make the
                // comparison below prove nothing about translated code.
                EXPECT_EQ(t->fallback_taken, 0) << "not run by the translated code";
                expect_same_machine(t.get(), i.get());
            }
        }
    }
}

// One call of a page dispatcher, and what the single recorded fallback site must hold: reason
// code, number of compiled bank variants, bank and pc.
struct FallbackCase {
    const char* what;
    void (*dispatcher)(GBContext*, uint16_t, uint16_t);
    uint16_t addr;
    uint16_t bank;
    uint32_t reason;
    uint16_t variants;
};

TEST_F(GeneratedCode, PageDispatchersHandUntranslatedAddressesToTheFallback) {
    const FallbackCase cases[] = {
        {"operand byte of a JP", Orlenvale_dispatch_29, kJpOperand + 1, 0, 1, 0},
        {"home page with bank 1 resolved", Orlenvale_dispatch_29, kJpOperand, 1, 2, 1},
        {"switchable page in bank 0", Orlenvale_dispatch_40, kBankedPage, 0, 2, 2},
        {"bank without code there", Orlenvale_dispatch_40, kBankedPage, 3, 2, 2},
        {"bank 8", Orlenvale_dispatch_40, kBankedPage, 8, 2, 2},
        {"bank 0x101", Orlenvale_dispatch_40, kBankedPage, 0x101, 2, 2},
        {"operand byte in banked code", Orlenvale_dispatch_40, kBankedPage + 1, 1, 1, 0},
        {"never reached", Orlenvale_dispatch_7f, 0x7F00, 1, 1, 0},
        {"inside the HRAM routine", Orlenvale_dispatch_ff, 0xFF81, 0, 1, 0},
        {"I/O page", Orlenvale_dispatch_ff, 0xFF00, 0, 1, 0},
        {"IE", Orlenvale_dispatch_ff, 0xFFFF, 0, 1, 0},
    };
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        m->single_step = 1;
        m->pc = c.addr;
        // The address and bank are passed to the dispatcher directly, so no bank has to be mapped
        // through the controller first.
        c.dispatcher(m.get(), c.addr, c.bank);
        // With single_step set, the dispatcher returns after one attempt, and exactly one site is
        // expected per fresh machine.
        ASSERT_EQ(m->fallback_site_count, 1);
        EXPECT_EQ(m->fallback_sites[0].reason, c.reason);
        EXPECT_EQ(m->fallback_sites[0].compiled_bank_variants, c.variants);
        EXPECT_EQ(m->fallback_sites[0].bank, c.bank);
        EXPECT_EQ(m->fallback_sites[0].pc, c.addr);
    }
}

TEST_F(GeneratedCode, PageDispatcherPicksTheBanksTranslation) {
    for (uint16_t bank : {1, 2}) {
        Machine m;
        m->single_step = 1;
        m->pc = kBankedPage;
        // Banks 1 and 2 hold LD A,0x41 + bank - 1 here, which equals 0x40 + bank. Bank 2 therefore
        // gives 0x42, and pc moves past the 2-byte load.
        Orlenvale_dispatch_40(m.get(), kBankedPage, bank);
        EXPECT_EQ(m->fallback_site_count, 0);
        EXPECT_EQ(m->a, 0x40 + bank);
        EXPECT_EQ(m->pc, kBankedPage + 2);
    }
}

TEST_F(GeneratedCode, CentralDispatcherSendsRamAndHramWithoutRoutineToTheFallback) {
    struct Case {
        uint16_t pc;
        uint32_t reason;
    } const cases[] = {{0xFF83, 4}, {0xFFFE, 4}, {0xC000, 3}, {0x8000, 3}, {0xFE00, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pc);
        Machine m;
        std::memcpy(m->hram, kHramRoutineBytes, sizeof kHramRoutineBytes);
        // HALT is placed at 0xC000 and at 0xFFFE (hram[0x7E]), so those addresses hold real bytes
        // and still go to the fallback.
        m->wram[0] = 0x76;  // HALT, which no stub runs
        m->hram[0x7E] = 0x76;
        m->single_step = 1;
        gb_dispatch(m.get(), c.pc);
        ASSERT_EQ(m->fallback_site_count, 1);
        EXPECT_EQ(m->fallback_sites[0].reason, c.reason);
        EXPECT_EQ(m->fallback_sites[0].compiled_bank_variants, 0);
        EXPECT_EQ(m->fallback_sites[0].bank, 0);
    }
}

TEST_F(GeneratedCode, CentralDispatcherReturnsAtOnceWhenHaltedOrStopped) {
    for (int which = 0; which < 2; ++which) {
        Machine m;
        (which ? m->halted : m->stopped) = 1;
        const uint32_t start = m->cycles;
        gb_dispatch(m.get(), kNopSled);
        // An unchanged pc and cycle count show that no instruction ran and no time passed.
        EXPECT_EQ(m->pc, kNopSled);
        EXPECT_EQ(m->cycles, start);
    }
}

TEST_F(GeneratedCode, HramRoutineRunsTheStandardOamDmaWait) {
    Machine m;
    std::memcpy(m->hram, kHramRoutineBytes, sizeof kHramRoutineBytes);
    // Stack 0xDFF0 is work RAM offset 0x1FF0. The word 0x1234 is stored low byte first, so the
    // final RET lands at 0x1234.
    m->sp = 0xDFF0;
    m->wram[0x1FF0] = 0x34;
    m->wram[0x1FF1] = 0x12;
    const uint32_t start = m->cycles;
    m->pc = 0xFF80;
    Orlenvale_dispatch_ff(m.get(), 0xFF80, 5);
    EXPECT_EQ(m->cycles - start, 680u);  // 8 + 12 + 8 + 40 DEC A, 39 JR taken, 1 not taken, RET
    EXPECT_EQ(m->pc, 0x1234);
    EXPECT_EQ(m->a, 0);
    EXPECT_EQ(m->f_z, 1);
    EXPECT_EQ(m->dma.source_high, 0xC0);
    EXPECT_EQ(m->fallback_site_count, 0);

    // One step is one instruction.
    Machine s;
    std::memcpy(s->hram, kHramRoutineBytes, sizeof kHramRoutineBytes);
    // single_step ends the run after the first instruction: pc advances by 2 and A is loaded, with
    // no loop run.
    s->single_step = 1;
    s->pc = 0xFF80;
    Orlenvale_dispatch_ff(s.get(), 0xFF80, 0);
    EXPECT_EQ(s->pc, 0xFF82);
    EXPECT_EQ(s->a, 0xC0);
}

TEST_F(GeneratedCode, SafepointReturnsAfterTheInstructionThatUsedUpTheBudget) {
    Machine m;
    m->pc = kNopSled;
    // NOPs take 4 cycles each: after two, 8 is still under 10, and the third reaches 12. The next
    // budget of 8 is met exactly by two NOPs, leaving pc at the sled plus 5.
    EXPECT_EQ(run(m, 10), 12u);  // the third NOP crosses the budget and completes
    EXPECT_EQ(m->pc, kNopSled + 3);
    EXPECT_EQ(run(m, 8), 8u);
    EXPECT_EQ(m->pc, kNopSled + 5);
}

TEST_F(GeneratedCode, OverlappingDecodingsAreEachEnteredWhereDispatched) {
    Machine m;
    m.prepare(kOverlap, 0);
    EXPECT_EQ(m.step_translated(), 8u);  // LD A,0x3C; never its operand
    EXPECT_EQ(m->pc, kOverlap + 2);
    EXPECT_EQ(m->a, 0x3C);
    m->pc = kOverlap + 1;
    EXPECT_EQ(m.step_translated(), 4u);  // INC A
    EXPECT_EQ(m->pc, kOverlap + 2);
    EXPECT_EQ(m->a, 0x3D);
    m->pc = kOverlapJump;  // JR into the operand, then INC A
    // JR costs 12 cycles and INC A costs 4, together exactly the budget of 16; A goes from 0x3D to
    // 0x3E.
    EXPECT_EQ(run(m, 16), 16u);
    EXPECT_EQ(m->pc, kOverlap + 2);
    EXPECT_EQ(m->a, 0x3E);
    EXPECT_EQ(m->fallback_site_count, 0);
}

TEST_F(GeneratedCode, JumpToItselfPassesASafepointEachTime) {
    Machine m;
    m->pc = kSelfLoop;
    // Each taken JR costs 12 cycles; 8 jumps make 96, still under 100, so the ninth ends the run
    // at 108.
    EXPECT_EQ(run(m, 100), 108u);
    EXPECT_EQ(m->pc, kSelfLoop);
}

TEST_F(GeneratedCode, RingOfJumpsBetweenRoutinesStillGivesControlBack) {
    Machine m;
    m->pc = kRingHome;
    // No instruction ever leaves the ring, yet the run must return. pc is on whichever routine the
    // budget ran out in.
    EXPECT_GE(run(m, 200), 200u);
    EXPECT_TRUE(m->pc == kRingHome || m->pc == kRingBanked);
}

TEST_F(GeneratedCode, JumpIntoAnotherRoutineThatStopsTheRunLeavesItsTargetForTheNextPass) {
    // As after every other instruction: an interrupt pending now is taken before the target runs.
    Machine m;
    m->pc = kRingHome;
    // JP costs 16 cycles, the whole budget, so the run stops with pc on the target before the
    // target runs.
    EXPECT_EQ(run(m, 16), 16u);  // the JP alone
    EXPECT_EQ(m->pc, kRingBanked);
}

TEST_F(GeneratedCode, UndefinedOpcodeLocksTheGuestButTimePasses) {
    Machine m;
    m.prepare(kLoadThenIllegal, 0);
    // IME is set first so the test can show the undefined opcode clears it.
    m->ime = 1;
    EXPECT_GE(run(m, 1000), 1000u);
    EXPECT_EQ(m->a, 0x55);  // the load before it completed
    // pc stays on the undefined opcode, just past the 2-byte load.
    EXPECT_EQ(m->pc, kLoadThenIllegal + 2);
    EXPECT_EQ(m->ime, 0);
    m->io[0x80] = 0x1F;  // an interrupt now gets no service
    m->io[0x0F] = 0x1F;
    EXPECT_GE(run(m, 1000), 1000u);
    EXPECT_EQ(m->pc, kLoadThenIllegal + 2);
    // An unchanged sp shows that no interrupt pushed a return address.
    EXPECT_EQ(m->sp, 0xDFF0);
    EXPECT_EQ(m->a, 0x55);
}

TEST_F(GeneratedCode, DirectCallFromHomeRunsTheMappedBank) {
    struct Case {
        uint16_t site;
        uint8_t mapped;
        uint8_t expected;
    } const cases[] = {{kCallBank1, 1, 0x11}, {kCallBank1, 3, 0x33}, {kCallBank3, 3, 0x33}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "site " << std::hex << c.site << " bank " << int(c.mapped));
        Machine m;
        // Starts at the CALL itself, skipping the sequence's own bank write. The bank register is
        // then written directly, so the mapped bank can differ from the one the sequence names:
        // site kCallBank1 with bank 3 mapped yields 0x33.
        m.prepare(static_cast<uint16_t>(c.site + kCallOffset), 0);
        gb_write8(m.get(), 0x2000, c.mapped);
        // CALL (24 cycles) stays under 26, and the target's 2-byte LD A then crosses the budget
        // and completes, which is why pc ends at kBankedTarget + 2.
        run(m, 26);  // the CALL and the first instruction of its target
        EXPECT_EQ(m->a, c.expected);
        EXPECT_EQ(m->pc, kBankedTarget + 2);
    }
}

// Chained runs of translated code must write what the interpreter writes: after bank switches the translator
// cannot see, and after a HALT whose next opcode the halt bug fetches twice.
TEST_F(GeneratedCode, ChainedRunsGiveTheInterpretersResult) {
    struct Case {
        const char* what;
        uint16_t entry;
        uint8_t expected;
        uint8_t requested = 0;  // IE and IF
    } const cases[] = {
        {"banked code maps bank 2 through a pointer read from RAM", kPointerSwitch, 0x22},
        {"a pushed return enters home code before its direct call into bank 1, with bank 3 mapped", kPushedReturn,
         0x33},
        {"a HALT with an interrupt requested and IME clear fetches its next opcode twice", kHaltBug, 0x83, 0x04},
    };
    constexpr uint32_t kCycles = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine t, i;
        for (Machine* m : {&t, &i}) {
            // Both machines get the same entry, pointer word and interrupt bits, so any difference
            // comes from the execution path.
            m->prepare(c.entry, 0);
            (*m)->wram[kPointer - 0xC000] = 0x00;  // the pointer: 0x2000, the bank register
            (*m)->wram[kPointer + 1 - 0xC000] = 0x20;
            (*m)->io[GB_IO_IE] = (*m)->io[0x0F] = c.requested;
        }
        run(t, kCycles);
        const uint32_t start = i->cycles;
        while (i->cycles - start < kCycles) gb_debug_step(i.get(), 1);
        EXPECT_EQ(i->wram[kResult - 0xC000], c.expected) << "interpreted";
        EXPECT_EQ(t->wram[kResult - 0xC000], c.expected) << "translated";
    }
}

TEST_F(GeneratedCode, ControlInstructionsOfTheBodyProtocol) {
    struct Case {
        const char* what;
        uint16_t pc;
        uint8_t breakpoint;
        uint32_t cycles;
        uint16_t next_pc;
        uint8_t stopped, halted, ime, ime_pending;
    } const cases[] = {
        // ime and ime_pending start at 1: every tick completes the pending EI.
        {"LD B,B with the breakpoint", opcode_slot(0x40), 1, 0, opcode_slot(0x40) + 1, 1, 0, 1, 1},
        {"LD B,B with the switch at 2", opcode_slot(0x40), 2, 4, opcode_slot(0x40) + 1, 0, 0, 1, 0},
        {"HALT", opcode_slot(0x76), 0, 4, opcode_slot(0x76) + 1, 0, 1, 1, 0},
        {"STOP skips a byte", opcode_slot(0x10), 0, 4, opcode_slot(0x10) + 2, 1, 0, 1, 0},
        {"DI", opcode_slot(0xF3), 0, 4, opcode_slot(0xF3) + 1, 0, 0, 0, 0},
        {"EI", opcode_slot(0xFB), 0, 4, opcode_slot(0xFB) + 1, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        m.prepare(c.pc, 0);
        // ime and ime_pending both start at 1, so each case shows whether its instruction left the
        // pending enable resolved.
        m->ime = 1;
        m->ime_pending = 1;
        m->single_step = 1;
        // Set per case: with 1, LD B,B stops the machine in zero cycles; with 2, it runs as a
        // plain 4-cycle instruction.
        vexa_test_breakpoint_enabled = c.breakpoint;
        const uint32_t start = m->cycles;
        gb_dispatch(m.get(), c.pc);
        EXPECT_EQ(m->cycles - start, c.cycles);
        EXPECT_EQ(m->pc, c.next_pc);
        EXPECT_EQ(m->stopped, c.stopped);
        EXPECT_EQ(m->halted, c.halted);
        EXPECT_EQ(m->ime, c.ime);
        EXPECT_EQ(m->ime_pending, c.ime_pending);
    }
}

TEST_F(GeneratedCode, PushAndPopAfPackTheFlagBytes) {
    Machine m;
    // Flags 0xA0 give Z and H set. PUSH from sp 0xDFF0 writes F at 0xDFEE and A at 0xDFEF, which
    // are work RAM offsets 0x1FEE and 0x1FEF.
    m.prepare(opcode_slot(0xF5), 0xA0);  // Z and H
    m->a = 0x77;
    m.step_translated();
    EXPECT_EQ(m->f, 0xA0);
    EXPECT_EQ(m->wram[0x1FEE], 0xA0);
    EXPECT_EQ(m->wram[0x1FEF], 0x77);

    m.prepare(opcode_slot(0xF1), 0);
    // POP AF reads 0xFF as F; the low nibble is dropped, leaving 0xF0 with all four flag bytes set
    // to 1.
    m->wram[0x1FF0] = 0xFF;
    m->wram[0x1FF1] = 0x12;
    m.step_translated();
    EXPECT_EQ(m->a, 0x12);
    EXPECT_EQ(m->f, 0xF0);
    EXPECT_EQ(m->f_z + m->f_n + m->f_h + m->f_c, 4);
}

TEST_F(GeneratedCode, ConstantAddressAccessesInBenchmarkModeAndDuringDma) {
    Machine m;
    m->pc = kConstAccesses;
    m->single_step = 1;
    m->io[0x44] = 0x99;
    m->ppu->ly = 0x10;
    // DIV reads as the counter's high byte, so 0x1200 reads as 0x12.
    m->div_counter = 0x1200;
    // In this mode the LY read returns the stored I/O byte, so it differs from ppu->ly (0x10).
    vexa_benchmark_fast_tick_enabled = 1;
    gb_dispatch(m.get(), kConstAccesses);  // LDH A,(0x44)
    EXPECT_EQ(m->a, 0x99);                 // as stored, without the picture unit's catch-up
    gb_dispatch(m.get(), m->pc);           // LDH A,(0x04)
    EXPECT_EQ(m->a, 0x12);

    vexa_benchmark_fast_tick_enabled = 0;
    m->io[0x44] = 0x99;
    gb_dispatch(m.get(), kConstAccesses);
    EXPECT_NE(m->a, 0x99);  // the bus answers from the picture unit

    // While OAM DMA from ROM runs, work RAM is off the CPU's bus but HRAM is not.
    m->wram[kConstWram - 0xC000] = 0x5A;
    m->hram[0] = 0x6B;
    // DMA from page 0x00 is active at its start with 640 cycles left. Meanwhile the work RAM read
    // misses the stored 0x5A, the write leaves it unchanged, and the HRAM read still sees 0x6B.
    m->dma.active = 1;
    m->dma.active_source_high = 0x00;
    m->dma.progress = 0;
    m->dma.cycles_remaining = 640;
    gb_dispatch(m.get(), kConstAccesses + 4);  // LD A,(0xC123)
    EXPECT_NE(m->a, 0x5A);
    m->a = 0x11;
    gb_dispatch(m.get(), m->pc);  // LD (0xC123),A
    EXPECT_EQ(m->wram[kConstWram - 0xC000], 0x5A);
    gb_dispatch(m.get(), m->pc);  // LDH A,(0x80)
    EXPECT_EQ(m->a, 0x6B);
}

TEST_F(GeneratedCode, GameStartLoadsTheImageAndTheDefaultConfiguration) {
    GBConfig defaults;
    gb_default_config(&defaults);
    // The generated default configuration must match gb_default_config byte for byte.
    EXPECT_EQ(0, std::memcmp(Orlenvale_default_config(), &defaults, sizeof defaults));
    // 0x20000 is eight banks of 0x4000, the size the fixture layout describes.
    EXPECT_EQ(rom_size, 0x20000u);
    Machine m;
    EXPECT_EQ(m->mbc_type, rom_data[0x147]);
    // A new Machine starts at 0x0100 with the generated image copied in.
    EXPECT_EQ(m->pc, 0x0100);
    EXPECT_EQ(m->rom_image_size, rom_size);
    EXPECT_EQ(0, std::memcmp(m->rom_image, rom_data, rom_size));
}

}  // namespace
