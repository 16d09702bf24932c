/*
 * Tests the OAM DMA and HDMA engines, driving them through bus writes and checking timing, copied
 * bytes and register state. OAM DMA tests write FF46, then either advance the engine directly with
 * run_dma or let the clock do it, and check the active flag, the progress count, OAM contents and
 * what the bus returns during a transfer. The Hdma fixture fills four work-RAM pages, sets the
 * four address registers through FF51, then writes FF55 and checks cycles, VRAM bytes and the FF55
 * status read. Each source byte is distinct per page, so a mismatch shows which address the copy
 * read from.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/bus.h"
#include "core/clock.h"
#include "core/dma.h"
#include "support/machine.h"

namespace {

// Fills a 256-byte page so that every byte names its page and offset.
uint8_t pattern(uint8_t page, uint8_t offset) { return static_cast<uint8_t>(page * 7 + offset * 3 + 1); }

// Writes go through gb_write8, so each byte lands wherever the bus maps that address on the
// machine under test.
void fill_page(GBContext* ctx, uint8_t page) {
    for (int i = 0; i < 256; ++i) {
        gb_write8(ctx, static_cast<uint16_t>(page << 8 | i), pattern(page, static_cast<uint8_t>(i)));
    }
}

// Advances OAM DMA the way the clock does: only while a transfer is requested or running.
void run_dma(GBContext* ctx, uint32_t cycles, uint32_t chunk = 1) {
    // Splits the cycles into ticks of at most chunk; the last tick takes whatever is left, so the
    // total is exact for any chunk.
    while (cycles) {
        const uint32_t n = cycles < chunk ? cycles : chunk;
        // gb_dma_tick is only called while a transfer is requested or running, so idle cycles
        // never reach it.
        if (ctx->dma.start_pending || ctx->dma.active) gb_dma_tick(ctx, n);
        cycles -= n;
    }
}

// The transfer starts 8 cycles after the write and then copies one byte per 4 cycles, so its 160
// bytes are done 8 + 640 cycles after the write.
TEST(OamDma, ByteTimingFromTheWrite) {
    ContextPtr ctx = make_machine(Machine::Dmg);
    fill_page(ctx.get(), 0xC1);
    gb_write8(ctx.get(), 0xFF46, 0xC1);
    // The written page number reads back from the register straight away.
    EXPECT_EQ(ctx->io[0x46], 0xC1);

    struct Step {
        uint32_t at;  // cycles since the FF46 write
        bool active;
        uint8_t progress;
    };
    // At 7 cycles the transfer has not started, at 8 it is active with nothing counted, and
    // progress reaches 1 at 12 and 2 at 16. It reaches 160 and goes inactive at 648, and later
    // ticks change nothing.
    const Step steps[] = {
        {7, false, 0}, {8, true, 0}, {11, true, 0}, {12, true, 1}, {16, true, 2}, {8 + 636, true, 159},
        {8 + 639, true, 159}, {8 + 640, false, 160}, {8 + 700, false, 160},
    };
    uint32_t now = 0;
    for (const Step& s : steps) {
        // Each step advances only the cycles since the previous check, so the checks observe one
        // continuous run.
        run_dma(ctx.get(), s.at - now);
        now = s.at;
        EXPECT_EQ(ctx->dma.active != 0, s.active) << "at " << s.at;
        EXPECT_EQ(ctx->dma.progress, s.progress) << "at " << s.at;
    }
    for (int i = 0; i < 160; ++i) EXPECT_EQ(ctx->oam[i], pattern(0xC1, static_cast<uint8_t>(i))) << i;
    EXPECT_EQ(ctx->oam[0], pattern(0xC1, 0));
}

// 108 cycles is the 8-cycle delay plus 100, which is 25 bytes at 4 cycles each; the remaining 600
// cycles cover the rest, with some to spare.
TEST(OamDma, TickSizesDoNotChangeTheResult) {
    // The clock hands over whole instructions' worth of cycles; the copy must not depend on the split.
    for (uint32_t chunk : {1u, 3u, 4u, 7u, 20u, 656u}) {
        ContextPtr ctx = make_machine(Machine::Dmg);
        fill_page(ctx.get(), 0xC2);
        gb_write8(ctx.get(), 0xFF46, 0xC2);
        run_dma(ctx.get(), 8 + 100, chunk);
        EXPECT_EQ(ctx->dma.progress, 25) << "chunk " << chunk;
        run_dma(ctx.get(), 600, chunk);
        EXPECT_FALSE(ctx->dma.active) << "chunk " << chunk;
        for (int i = 0; i < 160; ++i) ASSERT_EQ(ctx->oam[i], pattern(0xC2, static_cast<uint8_t>(i))) << chunk;
    }
}

// On the DMG, pages E0, FE and FF read from C000, DE00 and DF00. The CGB cases expect open bus
// (0xFF) for E0 and FE.
TEST(OamDma, SourcePages) {
    struct Case {
        Machine machine;
        uint8_t page;
        uint16_t expected_from;  // address whose byte lands in OAM byte 0, 0 for open bus
    };
    const Case cases[] = {
        {Machine::Dmg, 0xC0, 0xC000},       {Machine::Dmg, 0xE0, 0xC000},       {Machine::Dmg, 0xFE, 0xDE00},
        {Machine::Dmg, 0xFF, 0xDF00},       {Machine::CgbNative, 0xE0, 0},      {Machine::CgbCompat, 0xFE, 0},
        {Machine::CgbNative, 0xD0, 0xD000}, {Machine::Dmg, 0x80, 0x8000},       {Machine::Dmg, 0x40, 0x4000},
    };
    for (const Case& c : cases) {
        ContextPtr ctx = make_machine(c.machine);
        for (uint8_t page : {0x80, 0xC0, 0xD0, 0xDE, 0xDF}) fill_page(ctx.get(), page);
        gb_write8(ctx.get(), 0xFF46, c.page);
        // The expected bytes are read after the transfer has finished, so the bus is no longer
        // blocked when they are read.
        run_dma(ctx.get(), 8 + 640);
        const uint8_t want = c.expected_from ? gb_read8(ctx.get(), c.expected_from) : 0xFF;
        const uint8_t want_last = c.expected_from ? gb_read8(ctx.get(), c.expected_from + 159) : 0xFF;
        EXPECT_EQ(ctx->oam[0], want) << machine_name(c.machine) << " page " << int(c.page);
        EXPECT_EQ(ctx->oam[159], want_last) << machine_name(c.machine) << " page " << int(c.page);
    }
}

// The expected total is 648 cycles at normal speed and 324 at double speed. Both are multiples of
// the 4-cycle ticks, so the loop can stop exactly on them.
TEST(OamDma, TheClockRunsTheTransferInCpuCycles) {
    struct Speed {
        uint8_t double_speed;
        uint32_t base_cycles;  // of the whole transfer after the write
    };
    for (const Speed& sp : {Speed{0, 8 + 640}, Speed{1, (8 + 640) / 2}}) {
        ContextPtr ctx = make_machine(Machine::CgbNative);
        fill_page(ctx.get(), 0xC1);
        ctx->cgb_double_speed = sp.double_speed;
        gb_write8(ctx.get(), 0xFF46, 0xC1);
        // ctx->cycles is the clock's own count, so this measures what gb_tick charged rather than
        // what run_dma was asked for.
        const uint32_t start = ctx->cycles;
        while (ctx->dma.start_pending || ctx->dma.active) gb_tick(ctx.get(), 4);
        EXPECT_EQ(ctx->cycles - start, sp.base_cycles) << int(sp.double_speed);
        EXPECT_EQ(ctx->oam[159], pattern(0xC1, 159));
    }
}

// The second write takes over only after its own 8-cycle delay, and the old transfer keeps copying
// until then.
TEST(OamDma, SecondWriteRestartsAfterItsDelay) {
    ContextPtr ctx = make_machine(Machine::Dmg);
    fill_page(ctx.get(), 0xC1);
    fill_page(ctx.get(), 0xC3);
    gb_write8(ctx.get(), 0xFF46, 0xC1);
    run_dma(ctx.get(), 8 + 100);
    // 108 cycles after the first write is 25 bytes, as in the tick-size test.
    ASSERT_EQ(ctx->dma.progress, 25);

    gb_write8(ctx.get(), 0xFF46, 0xC3);
    EXPECT_TRUE(ctx->dma.active);
    EXPECT_EQ(ctx->dma.active_source_high, 0xC1);
    run_dma(ctx.get(), 7);
    EXPECT_EQ(ctx->dma.progress, 26);  // the old transfer goes on through the delay
    run_dma(ctx.get(), 1);
    EXPECT_EQ(ctx->dma.active_source_high, 0xC3);
    // Progress restarts at 0 for the new page. The OAM bytes that were already copied stay in
    // place until they are overwritten.
    EXPECT_EQ(ctx->dma.progress, 0);
    EXPECT_EQ(ctx->oam[26], pattern(0xC1, 26));
    EXPECT_EQ(ctx->oam[27], 0);  // the 27th old byte never landed

    // The first byte from the new page lands 4 cycles after the restart.
    run_dma(ctx.get(), 4);
    EXPECT_EQ(ctx->oam[0], pattern(0xC3, 0));
    run_dma(ctx.get(), 636);
    EXPECT_FALSE(ctx->dma.active);
    EXPECT_EQ(ctx->oam[159], pattern(0xC3, 159));
}

// 28 cycles after the write, progress is 5. Reads are compared against the value read before the
// transfer (Normal), 0xFF (OpenBus), or oam[4] (LastCopied).
TEST(OamDma, BusConflictsDuringARealTransfer) {
    // Each case runs a transfer to progress 5 (the last copied byte is offset 4) and then probes one address.
    enum class Sees { Normal, OpenBus, LastCopied };
    struct Case {
        Machine machine;
        uint8_t page;
        uint16_t addr;
        Sees read;
    };
    const Case cases[] = {
        {Machine::Dmg, 0xC1, 0x4000, Sees::LastCopied},  // external and work-RAM buses are one on the DMG
        {Machine::Dmg, 0xC1, 0xC000, Sees::LastCopied},
        {Machine::Dmg, 0xC1, 0xE010, Sees::LastCopied},  // echo RAM is tested at its WRAM address
        {Machine::Dmg, 0xC1, 0x8000, Sees::Normal},
        {Machine::Dmg, 0xC1, 0xFE00, Sees::OpenBus},
        {Machine::Dmg, 0xC1, 0xFF44, Sees::OpenBus},
        {Machine::Dmg, 0xC1, 0xFFFF, Sees::OpenBus},
        {Machine::Dmg, 0xC1, 0xFF80, Sees::Normal},
        {Machine::Dmg, 0xC1, 0xFFFE, Sees::Normal},
        {Machine::Dmg, 0x80, 0x8123, Sees::LastCopied},
        {Machine::Dmg, 0x80, 0xC000, Sees::Normal},
        {Machine::Dmg, 0x80, 0x4000, Sees::Normal},
        {Machine::Dmg, 0x40, 0xC000, Sees::LastCopied},
        {Machine::CgbNative, 0xC1, 0x4000, Sees::Normal},
        {Machine::CgbNative, 0xC1, 0xC000, Sees::OpenBus},
        {Machine::CgbNative, 0xC1, 0xD000, Sees::OpenBus},
        {Machine::CgbNative, 0xC1, 0xFF44, Sees::Normal},
        {Machine::CgbNative, 0xC1, 0xFFFF, Sees::Normal},
        {Machine::CgbNative, 0x40, 0x0100, Sees::OpenBus},
        {Machine::CgbNative, 0x40, 0xC000, Sees::Normal},
        {Machine::CgbCompat, 0x80, 0x9000, Sees::OpenBus},
        {Machine::CgbCompat, 0x80, 0x0000, Sees::Normal},
    };
    for (const Case& c : cases) {
        ContextPtr ctx = make_machine(c.machine);
        // These pages cover every source and probe page used by the cases, so each expected byte
        // is a known pattern value.
        for (uint8_t page : {0x80, 0x81, 0x90, 0xC0, 0xC1, 0xD0, 0xFE}) fill_page(ctx.get(), page);
        // HRAM and FFFF are given values that differ from 0xFF, so an open-bus read of them cannot
        // pass as a normal one.
        gb_write8(ctx.get(), 0xFF80, 0x5A);
        gb_write8(ctx.get(), 0xFFFE, 0xA5);
        gb_write8(ctx.get(), 0xFFFF, 0x15);
        const uint8_t idle = gb_read8(ctx.get(), c.addr);
        gb_write8(ctx.get(), 0xFF46, c.page);
        run_dma(ctx.get(), 8 + 20);
        ASSERT_EQ(ctx->dma.progress, 5);
        uint8_t want = idle;
        if (c.read == Sees::OpenBus) want = 0xFF;
        if (c.read == Sees::LastCopied) want = ctx->oam[4];
        EXPECT_EQ(gb_read8(ctx.get(), c.addr), want)
            << machine_name(c.machine) << " page " << std::hex << int(c.page) << " addr " << c.addr;

        // A blocked write is dropped; an open one lands (checked after the transfer has finished).
        if (c.addr >= 0xC000 && c.addr < 0xFE00) {
            gb_write8(ctx.get(), c.addr, 0x3C);
            run_dma(ctx.get(), 640);
            EXPECT_EQ(gb_read8(ctx.get(), c.addr), c.read == Sees::Normal ? 0x3C : idle)
                << machine_name(c.machine) << " write " << std::hex << c.addr;
        }
    }
}

// Three cycles after the write, the bus still reads normally. One cycle later, with 4 cycles of
// delay left, work RAM already reads 0xFF and writes to it are dropped, although no byte has been
// copied yet.
TEST(OamDma, StartDelayBlocksOnlyInItsLastFourCycles) {
    for (Machine machine : {Machine::Dmg, Machine::CgbNative}) {
        ContextPtr ctx = make_machine(machine);
        fill_page(ctx.get(), 0xC0);
        const uint8_t idle = gb_read8(ctx.get(), 0xC010);
        gb_write8(ctx.get(), 0xFF46, 0xC0);
        run_dma(ctx.get(), 3);  // delay 5 left
        EXPECT_EQ(gb_read8(ctx.get(), 0xC010), idle) << machine_name(machine);
        run_dma(ctx.get(), 1);  // delay 4 left: requested, not yet copying
        EXPECT_EQ(gb_read8(ctx.get(), 0xC010), 0xFF) << machine_name(machine);
        gb_write8(ctx.get(), 0xC010, 0x00);
        run_dma(ctx.get(), 8 + 640);
        EXPECT_EQ(gb_read8(ctx.get(), 0xC010), idle) << "write during the delay was dropped";
    }
}

// A write 40 cycles in, mid-transfer, replaces source_high and queues a new start instead of being
// ignored.
TEST(OamDma, FF46StaysWritableWhileRunning) {
    ContextPtr ctx = make_machine(Machine::Dmg);
    gb_write8(ctx.get(), 0xFF46, 0xC0);
    run_dma(ctx.get(), 40);
    gb_write8(ctx.get(), 0xFF46, 0xC4);
    EXPECT_EQ(ctx->dma.source_high, 0xC4);
    EXPECT_TRUE(ctx->dma.start_pending);
}

// HDMA: the source is WRAM at C000 (one pattern page per 256 bytes), the destination VRAM.
struct Hdma : ::testing::Test {
    // HDMA only runs on CgbNative, so the fixture builds that machine.
    ContextPtr ctx = make_machine(Machine::CgbNative);
    void SetUp() override {
        // Fills C000 to C3FF, so any 16-byte block from these pages is a known pattern.
        for (uint8_t page = 0xC0; page < 0xC4; ++page) fill_page(ctx.get(), page);
    }
    void set_registers(uint16_t source, uint16_t dest) {
        poke(ctx.get(), 0xFF51,
             {static_cast<uint8_t>(source >> 8), static_cast<uint8_t>(source), static_cast<uint8_t>(dest >> 8),
              static_cast<uint8_t>(dest)});
    }
    // Indexes the currently selected VRAM bank, each 0x2000 bytes long.
    uint8_t vram(uint16_t addr) const { return ctx->vram[ctx->vram_bank * 0x2000 + (addr - 0x8000)]; }
    uint8_t hdma5() { return gb_read8(ctx.get(), 0xFF55); }
};

// FF55 = 0x01 asks for two 16-byte blocks. The whole general transfer happens inside the write and
// costs 32 cycles per block, which is 64 here.
TEST_F(Hdma, GeneralTransferRunsInsideTheWrite) {
    set_registers(0xC0F0, 0x8120);
    const uint32_t start = ctx->cycles;
    gb_write8(ctx.get(), 0xFF55, 0x01);  // two blocks
    EXPECT_EQ(ctx->cycles - start, 64u);
    for (int i = 0; i < 32; ++i) {
        const uint16_t src = static_cast<uint16_t>(0xC0F0 + i);
        // The source starts at C0F0, so the second block crosses into page C1 and checks the copy
        // across a page boundary.
        EXPECT_EQ(vram(static_cast<uint16_t>(0x8120 + i)), pattern(src >> 8, src & 0xFF)) << i;
    }
    // Nothing is written past the 32 requested bytes.
    EXPECT_EQ(vram(0x8140), 0);
    EXPECT_EQ(hdma5(), 0xFF);
    // The registers follow the transfer.
    EXPECT_EQ(gb_read8(ctx.get(), 0xFF51), 0xC1);
    EXPECT_EQ(gb_read8(ctx.get(), 0xFF52), 0x10);
    EXPECT_EQ(gb_read8(ctx.get(), 0xFF53), 0x01);
    EXPECT_EQ(gb_read8(ctx.get(), 0xFF54), 0x40);
}

// General blocks and HBlank blocks both cost 32 cycles each, whether the CPU runs at normal or
// double speed.
TEST_F(Hdma, BlocksCost32BaseCyclesAtEitherSpeed) {
    for (uint8_t double_speed : {0, 1}) {
        ctx->cgb_double_speed = double_speed;
        // Cleared on each pass, so both speeds start from the same remainder.
        ctx->cgb_system_cycle_remainder = 0;
        set_registers(0xC000, 0x8000);
        uint32_t start = ctx->cycles;
        gb_write8(ctx.get(), 0xFF55, 0x02);  // general, three blocks
        EXPECT_EQ(ctx->cycles - start, 96u) << int(double_speed);

        // An HBlank block's stall is ticked by the next catch-up.
        gb_write8(ctx.get(), 0xFF55, 0x80);
        // An HBlank block only records a stall; gb_sync is what advances ctx->cycles and uses the
        // stall up.
        vexa_hdma_hblank(ctx.get());
        start = ctx->cycles;
        gb_sync(ctx.get());
        EXPECT_EQ(ctx->cycles - start, 32u) << int(double_speed);
        EXPECT_EQ(ctx->hdma_stall_cycles, 0);
    }
}

TEST_F(Hdma, GeneralTransferIntoTheSecondVramBank) {
    // FF4F = 1 selects bank 1, so the copy lands at vram[0x2000] and bank 0 stays zero.
    gb_write8(ctx.get(), 0xFF4F, 0x01);
    set_registers(0xC200, 0x8000);
    gb_write8(ctx.get(), 0xFF55, 0x00);
    EXPECT_EQ(ctx->vram[0x2000], pattern(0xC2, 0));
    EXPECT_EQ(ctx->vram[0x0000], 0);
}

// From 9FE0, only 32 bytes, or two blocks, fit before the end of VRAM. The transfer stops there
// with its count at zero instead of wrapping round to 8000.
TEST_F(Hdma, GeneralTransferStopsAtTheEndOfVram) {
    set_registers(0xC000, 0x9FE0);
    const uint32_t start = ctx->cycles;
    gb_write8(ctx.get(), 0xFF55, 0x05);  // six blocks asked, two fit
    EXPECT_EQ(ctx->cycles - start, 64u);
    EXPECT_EQ(vram(0x9FFF), pattern(0xC0, 0x1F));
    EXPECT_EQ(vram(0x8000), 0);  // nothing wrapped round
    EXPECT_EQ(hdma5(), 0xFF);
    EXPECT_EQ(ctx->hdma.blocks_remaining, 0);
}

// 0x81 starts an HBlank transfer of two blocks. FF55 reads the remaining count minus one with bit
// 7 clear while the transfer is pending, and nothing is copied until an HBlank.
TEST_F(Hdma, HBlankBlocksAndStatusReads) {
    set_registers(0xC100, 0x8800);
    gb_write8(ctx.get(), 0xFF55, 0x81);
    EXPECT_EQ(hdma5(), 0x01);
    EXPECT_EQ(vram(0x8800), 0);

    ctx->halted = 1;
    // The HBlank happens while the CPU is halted, so no block is copied and no stall is added.
    vexa_hdma_hblank(ctx.get());  // lost: the CPU is halted
    ctx->halted = 0;
    EXPECT_EQ(hdma5(), 0x01);
    EXPECT_EQ(ctx->hdma_stall_cycles, 0);

    vexa_hdma_hblank(ctx.get());
    EXPECT_EQ(hdma5(), 0x00);
    // One block costs 32 stall cycles at normal speed. At double speed the next block adds 64.
    EXPECT_EQ(ctx->hdma_stall_cycles, 32);
    EXPECT_EQ(vram(0x880F), pattern(0xC1, 0x0F));
    EXPECT_EQ(vram(0x8810), 0);

    ctx->cgb_double_speed = 1;
    vexa_hdma_hblank(ctx.get());
    EXPECT_EQ(ctx->hdma_stall_cycles, 32 + 64);
    EXPECT_EQ(vram(0x881F), pattern(0xC1, 0x1F));
    // After the last block, FF55 reads 0xFF and later HBlanks copy nothing.
    EXPECT_EQ(hdma5(), 0xFF);

    vexa_hdma_hblank(ctx.get());  // finished: nothing more
    EXPECT_EQ(vram(0x8820), 0);
}

TEST_F(Hdma, CancelKeepsTheCountAndRestartContinues) {
    set_registers(0xC000, 0x8000);
    gb_write8(ctx.get(), 0xFF55, 0x83);  // four blocks
    vexa_hdma_hblank(ctx.get());
    EXPECT_EQ(hdma5(), 0x02);
    // Writing with bit 7 clear while an HBlank transfer runs cancels it. FF55 then reads the
    // remaining count (2) with bit 7 set, and HBlanks stop copying.
    gb_write8(ctx.get(), 0xFF55, 0x00);  // cancel
    EXPECT_EQ(hdma5(), 0x82);
    vexa_hdma_hblank(ctx.get());
    EXPECT_EQ(vram(0x8010), 0);

    // A new transfer starts from where the registers now point.
    gb_write8(ctx.get(), 0xFF55, 0x80);
    vexa_hdma_hblank(ctx.get());
    EXPECT_EQ(vram(0x8010), pattern(0xC0, 0x10));
    EXPECT_EQ(hdma5(), 0xFF);
}

// On DMG and CGB compatibility, neither a general nor an HBlank transfer charges cycles or writes
// VRAM, and FF55 reads 0xFF. A null context also reads 0xFF.
TEST(HdmaModels, OnlyCgbNativeHasHdma) {
    for (Machine machine : {Machine::Dmg, Machine::CgbCompat}) {
        ContextPtr ctx = make_machine(machine);
        fill_page(ctx.get(), 0xC0);
        poke(ctx.get(), 0xFF51, {0xC0, 0x00, 0x00, 0x00});
        const uint32_t start = ctx->cycles;
        gb_write8(ctx.get(), 0xFF55, 0x00);
        gb_write8(ctx.get(), 0xFF55, 0x81);
        vexa_hdma_hblank(ctx.get());
        EXPECT_EQ(ctx->cycles, start) << machine_name(machine);
        EXPECT_EQ(ctx->vram[0], 0) << machine_name(machine);
        EXPECT_EQ(gb_read8(ctx.get(), 0xFF55), 0xFF) << machine_name(machine);
    }
    EXPECT_EQ(gb_hdma_status_read(nullptr), 0xFF);
}

}  // namespace
