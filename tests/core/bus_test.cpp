/*
 * Drives the memory bus through gb_read8, gb_write8 and their 16-bit forms on contexts built per
 * machine kind. It covers echo and unusable regions, PPU-gated VRAM and OAM access, joypad,
 * interrupt and machine-specific registers, WRAM and VRAM banking, timer reload writes, and OAM
 * DMA conflicts. Each test puts the machine into a state by writing GBContext, ppu and dma fields
 * directly, then checks what reads return or where writes land. The joypad test changes the shared
 * globals g_joypad_dpad and g_joypad_buttons and sets both back to 0xFF before returning.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/bus.h"
#include "core/cartridge.h"
#include "core/context.h"
#include "core/switches.h"
#include "ppu/ppu.h"
#include "support/machine.h"
#include "support/rom_builder.h"

namespace {

// Cartridge type 0x03 with eight ROM banks and RAM code 3, configured for the requested machine
// kind; ContextPtr owns the result.
ContextPtr make(Machine machine) {
    const GBConfig cfg = machine_config(machine);
    std::vector<uint8_t> rom = make_test_rom(0x03, 8, 3);
    return ContextPtr(make_context_with_rom(rom, &cfg));
}

// Puts OAM DMA into its running state as the copy engine would have left it.
void running_dma(GBContext* ctx, uint8_t page, uint8_t progress) {
    ctx->dma.active = 1;
    ctx->dma.active_source_high = page;
    ctx->dma.source_high = page;
    ctx->dma.progress = progress;
    // Each copied byte counts as four of 640 cycles, so progress 5 leaves 620.
    ctx->dma.cycles_remaining = static_cast<uint16_t>(640 - progress * 4);
}

// E000-FDFF mirrors C000-DDFF at an offset of 0x2000, for writes and reads in either direction.
TEST(Bus, EchoRamMirrorsWorkRam) {
    ContextPtr ctx = make(Machine::Dmg);
    GBContext* c = ctx.get();
    gb_write8(c, 0xC123, 0x42);
    EXPECT_EQ(gb_read8(c, 0xE123), 0x42);
    gb_write8(c, 0xFDFF, 0x99);
    EXPECT_EQ(gb_read8(c, 0xDDFF), 0x99);
    EXPECT_EQ(ctx->wram[0x1DFF], 0x99);  // bank 1
}

TEST(Bus, UnusableAreaReadsFFAndDropsWrites) {
    ContextPtr ctx = make(Machine::Dmg);
    GBContext* c = ctx.get();
    // HBLANK with visible mode 0 leaves OAM open, so the FE10 round trip shows the 0xFF reads come
    // from the region itself rather than from PPU blocking.
    ctx->ppu->mode = GB_PPU_MODE_HBLANK;
    ctx->ppu->visible_mode = 0;
    for (uint16_t a : {0xFEA0, 0xFEC5, 0xFEFF}) {
        gb_write8(c, a, 0x12);
        EXPECT_EQ(gb_read8(c, a), 0xFF);
    }
    gb_write8(c, 0xFE10, 0x12);
    EXPECT_EQ(gb_read8(c, 0xFE10), 0x12);
}

// Each row sets the internal mode, the visible mode and the STAT mirror. In these rows VRAM reads
// fail whenever either mode is 3, OAM reads whenever either is 2 or 3, and OAM writes only when
// visible mode is 3 or both modes are 2.
TEST(Bus, VideoMemoryAccessWindows) {
    ContextPtr ctx = make(Machine::Dmg);
    GBContext* c = ctx.get();
    GBPPU* ppu = ctx->ppu;
    ctx->vram[0x0010] = 0x5A;
    ctx->oam[0x10] = 0xA5;

    struct WindowCase {
        uint32_t mode;
        uint8_t visible;
        uint8_t stat_mode;
        bool vram_read, oam_read, oam_write;
    };
    const WindowCase cases[] = {
        {0, 0, 0, true, true, true},    {1, 1, 1, true, true, true},    {2, 2, 2, true, false, false},
        {3, 3, 3, false, false, false}, {3, 2, 2, false, false, true},  {2, 0, 0, true, false, true},
        {0, 3, 3, false, false, false}, {0, 2, 2, true, false, true},
    };
    for (const WindowCase& w : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << w.mode << " visible " << int(w.visible));
        ppu->mode = w.mode;
        ppu->visible_mode = w.visible;
        // STAT's low bits track the visible mode, with bit 7 set as in the other tests here.
        ctx->io[0x41] = static_cast<uint8_t>(0x80 | w.stat_mode);
        EXPECT_EQ(gb_read8(c, 0x8010), w.vram_read ? 0x5A : 0xFF);
        EXPECT_EQ(gb_read8(c, 0xFE10), w.oam_read ? 0xA5 : 0xFF);
        EXPECT_EQ(gb_ppu_blocks_cpu_oam_write(c), !w.oam_write);
    }
}

// The internal mode stays DRAW throughout, yet the VRAM write goes through while STAT's low bits
// read 2 and is dropped once they read 3.
TEST(Bus, VideoMemoryWritesFollowTheStatMirror) {
    ContextPtr ctx = make(Machine::Dmg);
    GBContext* c = ctx.get();
    ctx->ppu->mode = GB_PPU_MODE_DRAW;
    ctx->ppu->visible_mode = 2;
    ctx->io[0x41] = 0x82;
    gb_write8(c, 0x8000, 0x11);
    EXPECT_EQ(ctx->vram[0], 0x11);
    ctx->io[0x41] = 0x83;
    gb_write8(c, 0x8000, 0x22);
    EXPECT_EQ(ctx->vram[0], 0x11);
}

// With no picture unit the bus gates VRAM and OAM from STAT's low bits alone: 3 closes both, 1
// opens both. LCDC reads 0xFF, and the write to it must complete with ppu null.
TEST(Bus, WindowsFallBackToStatWithoutPictureUnit) {
    ContextPtr ctx = make(Machine::Dmg);
    GBContext* c = ctx.get();
    GBPPU* ppu = ctx->ppu;
    ctx->ppu = nullptr;
    ctx->vram[0] = 7;
    ctx->oam[0] = 8;
    ctx->io[0x41] = 0x83;
    EXPECT_EQ(gb_read8(c, 0x8000), 0xFF);
    EXPECT_EQ(gb_read8(c, 0xFE00), 0xFF);
    ctx->io[0x41] = 0x81;
    EXPECT_EQ(gb_read8(c, 0x8000), 7);
    EXPECT_EQ(gb_read8(c, 0xFE00), 8);
    EXPECT_EQ(gb_read8(c, 0xFF40), 0xFF);
    gb_write8(c, 0xFF40, 0x00);
    // The saved pointer goes back so the context is destroyed with the unit it was created with.
    ctx->ppu = ppu;
}

// A 0 in bit 4 selects the g_joypad_dpad nibble and a 0 in bit 5 the g_joypad_buttons nibble; both
// selected are ANDed, and bits 6-7 read 1. Traces: select 0x20 with dpad 0xFE gives
// 0xC0|0x20|0xE=0xEE; select 0x00 gives 0xE&0xD=0xC, so 0xCC; select 0x30 gives 0xFF.
TEST(Bus, JoypadRegister) {
    ContextPtr ctx = make(Machine::Dmg);
    GBContext* c = ctx.get();
    struct JoypadCase {
        uint8_t select, dpad, buttons, expect;
    };
    const JoypadCase cases[] = {
        {0x20, 0xFE, 0xFF, 0xEE}, {0x30, 0xF0, 0xF0, 0xFF}, {0x10, 0xFF, 0xF5, 0xD5},
        {0x00, 0xFE, 0xFD, 0xCC}, {0x20, 0xF7, 0x00, 0xE7},
    };
    for (const JoypadCase& j : cases) {
        g_joypad_dpad = j.dpad;
        g_joypad_buttons = j.buttons;
        gb_write8(c, 0xFF00, j.select);
        EXPECT_EQ(gb_read8(c, 0xFF00), j.expect) << std::hex << int(j.select);
    }
    const uint8_t override_bytes[2] = {0xFB, 0xFF};
    // override_bytes[0] stands in for the d-pad nibble: select 0x20 gives 0xC0|0x20|0xB=0xEB.
    ctx->joypad_override = override_bytes;
    gb_write8(c, 0xFF00, 0x20);
    EXPECT_EQ(gb_read8(c, 0xFF00), 0xEB);
    ctx->joypad_override = nullptr;
    g_joypad_dpad = g_joypad_buttons = 0xFF;
}

// IF keeps five bits in io[0x0F] and reads back with bits 5-7 set, so 0x04 reads 0xE4; IE keeps
// all eight bits.
TEST(Bus, InterruptRegisters) {
    ContextPtr ctx = make(Machine::Dmg);
    GBContext* c = ctx.get();
    gb_write8(c, 0xFF0F, 0xFF);
    EXPECT_EQ(ctx->io[0x0F], 0x1F);
    EXPECT_EQ(gb_read8(c, 0xFF0F), 0xFF);
    gb_write8(c, 0xFF0F, 0x04);
    EXPECT_EQ(gb_read8(c, 0xFF0F), 0xE4);
    gb_write8(c, 0xFFFF, 0xAB);
    EXPECT_EQ(gb_read8(c, 0xFFFF), 0xAB);
    EXPECT_EQ(ctx->io[GB_IO_IE], 0xAB);
}

// Registers that only exist on some machine kinds: reads and the effect of a write, per kind.
TEST(Bus, ModelGatedRegisters) {
    struct GateCase {
        uint16_t addr;
        uint8_t write;
        int dmg, native, compat;  // expected read after the write
    };
    const GateCase cases[] = {
        {0xFF4D, 0x01, 0xFF, 0x7F, 0xFF}, {0xFF4F, 0x01, 0xFF, 0xFF, 0xFF}, {0xFF51, 0x12, 0xFF, 0x12, 0xFF},
        {0xFF52, 0x34, 0xFF, 0x30, 0xFF}, {0xFF53, 0xFF, 0xFF, 0x1F, 0xFF}, {0xFF56, 0x01, 0xFF, 0x3E, 0xFF},
        {0xFF6C, 0x00, 0xFF, 0xFE, 0xFF}, {0xFF70, 0x00, 0xFF, 0xF9, 0xFF}, {0xFF72, 0x5A, 0xFF, 0x5A, 0x5A},
        {0xFF74, 0x5A, 0xFF, 0x5A, 0xFF}, {0xFF75, 0xFF, 0xFF, 0xFF, 0xFF}, {0xFF75, 0x00, 0xFF, 0x8F, 0x8F},
        {0xFF76, 0x00, 0xFF, 0x00, 0x00}, {0xFF03, 0x3C, 0x3C, 0x3C, 0x3C}, {0xFF50, 0x21, 0x21, 0x21, 0x21},
        {0xFF7F, 0x99, 0x99, 0x99, 0x99}, {0xFF55, 0x00, 0xFF, -1, 0xFF},
    };
    // One fresh context per kind, with rows run in order on it, so the two FF75 rows follow each
    // other's writes.
    for (Machine machine : {Machine::Dmg, Machine::CgbNative, Machine::CgbCompat}) {
        ContextPtr ctx = make(machine);
        for (const GateCase& g : cases) {
            gb_write8(ctx.get(), g.addr, g.write);
            const int expect = machine == Machine::Dmg ? g.dmg : machine == Machine::CgbNative ? g.native : g.compat;
            // A -1 row still performs its write; only the read-back is skipped.
            if (expect < 0) continue;
            EXPECT_EQ(gb_read8(ctx.get(), g.addr), expect)
                << std::hex << g.addr << " on " << machine_name(machine);
        }
    }
}

// FF70 picks which 0x1000-byte slice of wram appears at D000-DFFF and reads back with unused bits
// set, so bank 1 reads 0xF9. FF4F=1 moves 8000 to vram offset 0x2000.
TEST(Bus, WorkRamBankSwitching) {
    ContextPtr ctx = make(Machine::CgbNative);
    GBContext* c = ctx.get();
    gb_write8(c, 0xFF70, 0x03);
    gb_write8(c, 0xD000, 0x33);
    EXPECT_EQ(ctx->wram[3 * 0x1000], 0x33);
    gb_write8(c, 0xFF70, 0x00);  // bank 0 selects bank 1
    EXPECT_EQ(ctx->wram_bank, 1);
    EXPECT_EQ(gb_read8(c, 0xFF70), 0xF9);
    gb_write8(c, 0xD000, 0x11);
    EXPECT_EQ(ctx->wram[0x1000], 0x11);
    gb_write8(c, 0xFF70, 0x0B);  // only three bits
    EXPECT_EQ(ctx->wram_bank, 3);
    EXPECT_EQ(gb_read8(c, 0xF000), 0x33);  // echo follows the bank

    gb_write8(c, 0xFF4F, 0x01);
    gb_write8(c, 0x8000, 0x44);
    EXPECT_EQ(ctx->vram[0x2000], 0x44);
    EXPECT_EQ(gb_read8(c, 0xFF4F), 0xFF);
}

// Bank bytes can come from a savestate: out-of-range values must stay inside the memories.
TEST(Bus, OutOfRangeBankBytesStayInsideTheMemories) {
    // Bank bytes are poked straight into wram_bank and vram_bank, so they never pass through the
    // register masks; 0x00 is included. The test shows only that the bus, the echo and the DMA
    // source reader each read back what was written.
    ContextPtr ctx = make(Machine::CgbNative);
    GBContext* c = ctx.get();
    // Bit 7 and mode 0 in STAT plus an HBLANK PPU leave VRAM at 9FFF open to the CPU.
    ctx->io[0x41] = 0x80;
    ctx->ppu->mode = GB_PPU_MODE_HBLANK;
    ctx->ppu->visible_mode = 0;
    for (uint8_t bank : {0x00, 0x08, 0x0F, 0x80, 0xFF}) {
        ctx->wram_bank = bank;
        ctx->vram_bank = bank;
        gb_write8(c, 0xDDFF, bank);
        EXPECT_EQ(gb_read8(c, 0xDDFF), bank);
        EXPECT_EQ(gb_read8(c, 0xFDFF), bank);
        gb_write8(c, 0x9FFF, bank);
        EXPECT_EQ(gb_read8(c, 0x9FFF), bank);
        EXPECT_EQ(gb_direct_read_dma_source(c, 0x9FFF), bank);
        EXPECT_EQ(gb_direct_read_dma_source(c, 0xFDFF), bank);
    }
}

TEST(Bus, TimerReloadWindowWrites) {
    ContextPtr ctx = make(Machine::Dmg);
    GBContext* c = ctx.get();
    // In this reload state a TIMA write is dropped, and a TMA write lands in TIMA as well as TMA.
    ctx->tima_reload_state = 0x83;
    ctx->io[0x05] = 0x10;
    gb_write8(c, 0xFF05, 0x55);
    EXPECT_EQ(ctx->io[0x05], 0x10);
    gb_write8(c, 0xFF06, 0x66);
    EXPECT_EQ(ctx->io[0x05], 0x66);
    EXPECT_EQ(ctx->io[0x06], 0x66);
    ctx->tima_reload_state = 3;  // overflow delay: the write cancels the reload
    gb_write8(c, 0xFF05, 0x77);
    EXPECT_EQ(ctx->io[0x05], 0x77);
    EXPECT_EQ(ctx->tima_reload_state, 0);
}

// The low byte goes to the lower address; at 0xFFFF the high byte wraps round to 0x0000.
TEST(Bus, SixteenBitAccessesAreLittleEndianAndWrap) {
    ContextPtr ctx = make(Machine::Dmg);
    GBContext* c = ctx.get();
    gb_write16(c, 0xC100, 0xBEEF);
    EXPECT_EQ(ctx->wram[0x100], 0xEF);
    EXPECT_EQ(ctx->wram[0x101], 0xBE);
    EXPECT_EQ(gb_read16(c, 0xC100), 0xBEEF);
    gb_write16(c, 0xFFFF, 0x1234);  // low byte to IE, high byte to the ROM controller
    EXPECT_EQ(ctx->io[GB_IO_IE], 0x34);
}

// page is the DMA source high byte, addr the CPU address probed, blocked the expected answer.
struct ConflictCase {
    const char* name;
    Machine machine;
    uint8_t page;
    uint16_t addr;
    bool blocked;
};

// On DMG a work-RAM source blocks ROM, work RAM, the I/O page and IE but not FF46, HRAM or VRAM,
// while a VRAM source blocks VRAM and OAM. On CGB a work-RAM source leaves ROM and I/O alone, and
// ROM and cartridge-RAM sources block each other.
TEST(Bus, OamDmaConflictClasses) {
    const ConflictCase cases[] = {
        {"DMG wram source blocks rom", Machine::Dmg, 0xC1, 0x4000, true},
        {"DMG wram source blocks wram", Machine::Dmg, 0xC1, 0xC000, true},
        {"DMG wram source leaves vram", Machine::Dmg, 0xC1, 0x8000, false},
        {"DMG blocks the I/O page", Machine::Dmg, 0xC1, 0xFF44, true},
        {"DMG blocks IE", Machine::Dmg, 0xC1, 0xFFFF, true},
        {"DMG never blocks FF46", Machine::Dmg, 0xC1, 0xFF46, false},
        {"DMG never blocks HRAM", Machine::Dmg, 0xC1, 0xFF80, false},
        {"DMG vram source blocks only vram", Machine::Dmg, 0x80, 0x9000, true},
        {"DMG vram source leaves wram", Machine::Dmg, 0x80, 0xC000, false},
        {"DMG vram source still blocks OAM", Machine::Dmg, 0x80, 0xFE00, true},
        {"CGB wram source leaves rom", Machine::CgbNative, 0xC1, 0x4000, false},
        {"CGB wram source blocks wram", Machine::CgbNative, 0xC1, 0xC000, true},
        {"CGB wram source blocks echo", Machine::CgbCompat, 0xC1, 0xE000, true},
        {"CGB leaves the I/O page", Machine::CgbNative, 0xC1, 0xFF44, false},
        {"CGB rom source blocks cart ram", Machine::CgbNative, 0x40, 0xA000, true},
        {"CGB cart ram source blocks rom", Machine::CgbNative, 0xA0, 0x0100, true},
    };
    for (const ConflictCase& k : cases) {
        SCOPED_TRACE(k.name);
        ContextPtr ctx = make(k.machine);
        running_dma(ctx.get(), k.page, 5);
        EXPECT_EQ(gb_oam_dma_blocks_cpu_addr(ctx.get(), k.addr), k.blocked);
    }
    // A null context reports no conflict.
    EXPECT_FALSE(gb_oam_dma_blocks_cpu_addr(nullptr, 0x0000));
}

// At progress 5 the last copied byte is index 4 of page C1, and each conflicting memory read
// returns it. The I/O page also conflicts but reads 0xFF, HRAM stays readable, and writes to
// conflicting memory are dropped.
TEST(Bus, DmgConflictingReadsSeeTheByteDmaCopiedLast) {
    ContextPtr ctx = make(Machine::Dmg);
    GBContext* c = ctx.get();
    ctx->wram[0x104] = 0x77;
    ctx->hram[0] = 0x12;
    running_dma(c, 0xC1, 5);
    EXPECT_EQ(gb_read8(c, 0x4000), 0x77);  // source 0xC104
    EXPECT_EQ(gb_read8(c, 0xC000), 0x77);
    EXPECT_EQ(gb_read8(c, 0xE000), 0x77);  // echo is lowered, then tested again
    EXPECT_EQ(gb_read8(c, 0xFF44), 0xFF);
    EXPECT_EQ(gb_read8(c, 0xFF80), 0x12);
    gb_write8(c, 0xC000, 0x99);
    EXPECT_EQ(ctx->wram[0], 0x00);
    gb_write8(c, 0xFF46, 0xC2);
    EXPECT_EQ(ctx->dma.source_high, 0xC2);
    EXPECT_EQ(ctx->dma.active_source_high, 0xC1);  // the running transfer keeps its page

    // Progress 0 means nothing has been copied, so a conflicting read gives 0xFF.
    ctx->dma.progress = 0;
    EXPECT_EQ(gb_read8(c, 0x4000), 0xFF);

    // An echo-page source is read through work RAM.
    ctx->wram[0x0003] = 0x3C;
    // Progress 4 from page E0 points at byte 3, fetched from wram[3].
    running_dma(c, 0xE0, 4);
    EXPECT_EQ(gb_read8(c, 0x0000), 0x3C);
}

// On CGB, conflicting work-RAM reads give 0xFF, ROM answers with the test image's bank byte, and
// FF44 returns the live LY.
TEST(Bus, CgbConflictingReadsGiveFF) {
    ContextPtr ctx = make(Machine::CgbNative);
    GBContext* c = ctx.get();
    ctx->wram[0x104] = 0x77;
    running_dma(c, 0xC1, 5);
    EXPECT_EQ(gb_read8(c, 0xC000), 0xFF);
    EXPECT_NE(gb_read8(c, 0x4000), 0xFF);  // different bus: the ROM answers
    EXPECT_EQ(gb_read8(c, 0xFF44), ctx->ppu->ly);
}

// An FF46 write only requests the transfer, with an eight-cycle start delay; conflicts begin once
// the delay is down to 4, while 5 is still clear.
TEST(Bus, ConflictsStartInTheLastFourCyclesOfTheDelay) {
    ContextPtr ctx = make(Machine::Dmg);
    GBContext* c = ctx.get();
    gb_write8(c, 0xFF46, 0xC1);
    EXPECT_EQ(ctx->dma.start_pending, 1);
    EXPECT_EQ(ctx->dma.start_delay, 8);
    EXPECT_FALSE(gb_oam_dma_blocks_cpu_addr(c, 0xC000));
    ctx->dma.start_delay = 5;
    EXPECT_FALSE(gb_oam_dma_blocks_cpu_addr(c, 0xC000));
    ctx->dma.start_delay = 4;
    EXPECT_TRUE(gb_oam_dma_blocks_cpu_addr(c, 0xC000));
    ctx->wram[0] = 0x42;
    EXPECT_EQ(gb_read8(c, 0xC000), 0xFF);  // requested only: nothing copied yet
}

// The DMA source reader reads VRAM despite STAT mode 3 and DRAW and reads cart RAM only when
// enabled. With a clock register selected it still returns eram. It gives 0xFF at FE00 and reads
// ROM bank 1, whose bytes hold 1, at 4000.
TEST(Bus, DirectSourceReadIgnoresWindowsAndClockRegisters) {
    std::vector<uint8_t> rom = make_test_rom(0x10, 8, 2);
    ContextPtr ctx(make_context_with_rom(rom));
    GBContext* c = ctx.get();
    ctx->io[0x41] = 0x83;
    ctx->ppu->mode = GB_PPU_MODE_DRAW;
    ctx->vram[5] = 0x55;
    EXPECT_EQ(gb_direct_read_dma_source(c, 0x8005), 0x55);
    ctx->eram[1] = 0x66;
    EXPECT_EQ(gb_direct_read_dma_source(c, 0xA001), 0xFF);  // RAM disabled
    ctx->ram_enabled = 1;
    ctx->rtc_mode = 1;
    ctx->rtc_reg = 0x08;
    EXPECT_EQ(gb_direct_read_dma_source(c, 0xA001), 0x66);
    EXPECT_EQ(gb_direct_read_dma_source(c, 0xFE00), 0xFF);
    EXPECT_EQ(gb_direct_read_dma_source(c, 0x4000), 1);
}

}  // namespace
