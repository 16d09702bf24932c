// The benchmark clock paths against the plain one: one program runs on two machines, one with the fast paths on
// and one with them off, instruction by instruction; after each instruction the guest must see the same machine.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "core/bus.h"
#include "core/context.h"
#include "core/scheduler.h"
#include "core/switches.h"
#include "support/machine.h"
#include "support/rom_builder.h"

namespace {

void place(std::vector<uint8_t>& rom, uint16_t addr, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) rom[addr++] = b;
}

// A program that keeps every clock path busy: the LCD on with HBlank and LY=LYC requests, a timer overflowing
// every 256 cycles, serial transfers back to back, an OAM DMA from HRAM in every VBlank, and a main loop that
// reads LY and STAT into the DMA's source and halts every sixteenth pass. `ie` picks the interrupts; with `double_speed` the program
// first switches a CGB to double speed.
std::vector<uint8_t> lockstep_program(bool double_speed, uint8_t ie) {
    std::vector<uint8_t> rom = make_test_rom(0x00, 2);
    place(rom, 0x0040, {0xC3, 0x00, 0x02});  // the vectors jump to their handlers
    place(rom, 0x0048, {0xC3, 0x10, 0x02});
    place(rom, 0x0050, {0xC3, 0x20, 0x02});
    place(rom, 0x0058, {0xC3, 0x30, 0x02});
    place(rom, 0x0100, {0xC3, 0x50, 0x01});
    // Each handler counts its interrupts at C000 + its number; VBlank runs the DMA, serial starts the next transfer.
    place(rom, 0x0200, {0xF5, 0xFA, 0x00, 0xC0, 0x3C, 0xEA, 0x00, 0xC0, 0xCD, 0x80, 0xFF, 0xF1, 0xD9});
    place(rom, 0x0210, {0xF5, 0xFA, 0x01, 0xC0, 0x3C, 0xEA, 0x01, 0xC0, 0xF1, 0xD9});
    place(rom, 0x0220, {0xF5, 0xFA, 0x02, 0xC0, 0x3C, 0xEA, 0x02, 0xC0, 0xF1, 0xD9});
    place(rom, 0x0230, {0xF5, 0xFA, 0x03, 0xC0, 0x3C, 0xEA, 0x03, 0xC0, 0x3E, 0x81, 0xE0, 0x02, 0xF1, 0xD9});
    // The DMA routine copied to FF80: start from C100, wait 40 passes, return.
    place(rom, 0x0240, {0x3E, 0xC1, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9});

    std::vector<uint8_t> code = {
        0xF3,              // di
        0xAF, 0xE0, 0x0F,  // IF = 0, before anything can raise a request
    };
    if (double_speed) code.insert(code.end(), {0x3E, 0x01, 0xE0, 0x4D, 0x10, 0x00});  // KEY1 armed, STOP
    code.insert(code.end(), {
        0x21, 0x40, 0x02, 0x0E, 0x80, 0x06, 0x0A,  // hl = routine, c = 80, b = 10
        0x2A, 0xE2, 0x0C, 0x05, 0x20, 0xFA,        // copy it to HRAM
        0x3E, 0x40, 0xE0, 0x45,                    // LYC = 64
        0x3E, 0x48, 0xE0, 0x41,                    // STAT: LY=LYC and HBlank interrupts
        0x3E, 0xF0, 0xE0, 0x06,                    // TMA = F0
        0x3E, 0x05, 0xE0, 0x07,                    // TAC: on, 16 cycles a count
        0x3E, ie, 0xE0, 0xFF,                      // IE
        0x3E, 0x81, 0xE0, 0x02,                    // the first serial transfer
        0xFB,                                      // ei
        // loop:
        0xF0, 0x44, 0x47, 0xF0, 0x41, 0xE6, 0x03, 0x80,  // a = LY + mode
        0xEA, 0x10, 0xC1,                                 // kept at C110
        0x21, 0x20, 0xC1, 0x34, 0x7E, 0xE6, 0x0F,         // count the passes at C120
        0x20, 0xEC,                                       // jr nz, loop
        0x76, 0x00,                                       // halt every sixteenth pass
        0x18, 0xE8,                                       // jr loop
    });
    for (size_t i = 0; i < code.size(); ++i) rom[0x0150 + i] = code[i];
    return rom;
}

// What the guest can observe after an instruction.
struct Observed {
    uint16_t pc;
    uint8_t halted, ime, double_speed, remainder;
    uint32_t cycles, frame_cycles;
    uint64_t total_cycles;
    uint16_t div_counter;
    uint8_t div, tima, ly, stat, if_;
    uint32_t oam_hash;
    bool operator==(const Observed&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Observed& o) {
    return os << std::hex << "pc " << o.pc << " halted " << int(o.halted) << " ime " << int(o.ime) << " speed "
              << int(o.double_speed) << " remainder " << int(o.remainder) << " cycles " << o.cycles << " frame "
              << o.frame_cycles << " total " << o.total_cycles << " div_counter " << o.div_counter << " DIV "
              << int(o.div) << " TIMA " << int(o.tima) << " LY " << int(o.ly) << " STAT " << int(o.stat) << " IF "
              << int(o.if_) << " OAM hash " << o.oam_hash;
}

// One instruction (or one 4-cycle step of a halted CPU) with the fast paths as given, and what it left. STAT and
// LY are read through the bus, which catches a trailing picture unit up, and IF after them; then a finished
// frame is reset the way the run loops do.
Observed step(GBContext* ctx, uint8_t fast) {
    vexa_benchmark_fast_tick_enabled = fast;
    gb_debug_step(ctx, 1);
    vexa_benchmark_fast_tick_enabled = 0;
    Observed o{};
    o.ly = gb_read8(ctx, 0xFF44);
    o.stat = gb_read8(ctx, 0xFF41);
    o.if_ = gb_read8(ctx, 0xFF0F);
    o.div = gb_read8(ctx, 0xFF04);
    o.tima = gb_read8(ctx, 0xFF05);
    if (ctx->frame_done) gb_reset_frame(ctx);
    o.pc = ctx->pc;
    o.halted = ctx->halted;
    o.ime = ctx->ime;
    o.double_speed = ctx->cgb_double_speed;
    o.remainder = ctx->cgb_system_cycle_remainder;
    o.cycles = ctx->cycles;
    o.frame_cycles = ctx->frame_cycles;
    o.total_cycles = ctx->total_cycles;
    o.div_counter = ctx->div_counter;
    o.oam_hash = 2166136261u;  // FNV-1a over what the DMA wrote
    for (size_t i = 0; i < GB_OAM_SIZE; ++i) o.oam_hash = (o.oam_hash ^ ctx->oam[i]) * 16777619u;
    return o;
}

constexpr uint8_t kPictureUnit = 0x03, kTimerAndSerial = 0x0C;

struct LockstepCase {
    const char* name;
    Machine machine;
    bool double_speed;
    uint8_t ie;
};

// Names the case in test listings.
void PrintTo(const LockstepCase& c, std::ostream* os) { *os << c.name; }

class ClockLockstep : public testing::TestWithParam<LockstepCase> {};

TEST_P(ClockLockstep, FastPathsMatchThePlainPathAtEveryInstruction) {
    const LockstepCase& k = GetParam();
    GBConfig config = machine_config(k.machine);
    config.audio_enabled = 0;  // as in benchmark runs
    const std::vector<uint8_t> rom = lockstep_program(k.double_speed, k.ie);
    ContextPtr fast(make_context_with_rom(rom, &config));
    ContextPtr plain(make_context_with_rom(rom, &config));
    ASSERT_TRUE(fast && plain);

    constexpr uint32_t kFrames = 3;
    uint32_t instructions = 0;
    while (plain->completed_frames < kFrames) {
        const Observed got = step(fast.get(), 1);
        const Observed want = step(plain.get(), 0);
        ++instructions;
        ASSERT_EQ(got, want) << "after " << instructions << " instructions";
    }
    EXPECT_EQ(plain->cgb_double_speed, k.double_speed ? 1 : 0);
    // Every enabled source interrupted, and only those.
    for (int source = 0; source < 4; ++source) {
        const uint16_t counter = static_cast<uint16_t>(0xC000 + source);
        EXPECT_EQ(gb_read8(plain.get(), counter) != 0, ((k.ie >> source) & 1) != 0) << source;
        EXPECT_EQ(gb_read8(fast.get(), counter), gb_read8(plain.get(), counter)) << source;
    }
}

// At normal speed the benchmark paths catch the picture unit up at 1024-cycle boundaries and for a serviceable
// interrupt, so within an instruction its requests may come late: an interrupt dispatch that one of them would
// overtake while it runs keeps its vector. Those runs enable either the picture unit's interrupts or the timer's
// and serial port's. At double speed the picture unit trails only while nothing it raises can change, and all
// four are on.
INSTANTIATE_TEST_SUITE_P(Speeds, ClockLockstep,
                         testing::Values(LockstepCase{"DmgPictureUnit", Machine::Dmg, false, kPictureUnit},
                                         LockstepCase{"DmgTimerAndSerial", Machine::Dmg, false, kTimerAndSerial},
                                         LockstepCase{"CgbPictureUnit", Machine::CgbNative, false, kPictureUnit},
                                         LockstepCase{"CgbTimerAndSerial", Machine::CgbNative, false, kTimerAndSerial},
                                         LockstepCase{"CgbDoubleSpeed", Machine::CgbNative, true,
                                                      kPictureUnit | kTimerAndSerial}),
                         [](const testing::TestParamInfo<LockstepCase>& info) { return info.param.name; });

}  // namespace
