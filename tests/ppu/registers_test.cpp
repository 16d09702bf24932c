/*
 * Checks how the picture unit's registers read and write on a new context: power-on values for
 * each machine kind and their copies in the io array, the ignored LY write, the CGB palette index
 * and data ports with auto-increment and mode blocking, STAT writes with the LCD on and off, and
 * switching the LCD off and on. Each test builds its own PpuMachine. Registers go through its
 * write and read helpers, which call the register functions directly, and ticks advance the mode
 * machine where timing matters.
 */
#include <gtest/gtest.h>

#include "ppu_machine.h"

namespace {

// One row of expected power-on values; the fields hold what differs between machine kinds, while
// values shared by all three are written in the test body.
struct ResetCase {
    const char* name;
    Machine machine;
    uint8_t dma;
    uint8_t opri_mirror;
    uint16_t color;
    uint32_t argb;
    uint8_t palette_low, palette_high;  // every bg palette colour
    // Lets gtest print a failing parameter by its name instead of as raw bytes.
    friend void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.name; }
};

class PowerOnReset : public ::testing::TestWithParam<ResetCase> {};

TEST_P(PowerOnReset, RegistersMirrorsAndBlankPicture) {
    const ResetCase& c = GetParam();
    PpuMachine m(c.machine);
    EXPECT_EQ(m.read(0xFF40), 0x91);
    EXPECT_EQ(m.read(0xFF41), 0x81);
    EXPECT_EQ(m.read(0xFF44), 0x91);
    EXPECT_EQ(m.read(0xFF46), c.dma);
    EXPECT_EQ(m.read(0xFF47), 0xFC);
    EXPECT_EQ(m.read(0xFF48), 0xFF);
    EXPECT_EQ(m.read(0xFF68), 0xC0);
    EXPECT_EQ(m.read(0xFF6A), 0xC0);
    EXPECT_EQ(m.read(0xFF4C), 0xFF);
    // Each pair is an io index and the byte it must hold, so code that reads io directly sees the
    // same values the register reads return; failures print the index in hex.
    const uint8_t mirrors[][2] = {{0x40, 0x91}, {0x41, 0x81}, {0x44, 0x91}, {0x46, c.dma},     {0x47, 0xFC},
                                  {0x48, 0xFF}, {0x49, 0xFF}, {0x68, 0xC0}, {0x6A, 0xC0}, {0x6C, c.opri_mirror}};
    for (const auto& [index, value] : mirrors) EXPECT_EQ(m.ctx->io[index], value) << std::hex << int(index);
    EXPECT_EQ(m.ppu->mode, GB_PPU_MODE_VBLANK);
    EXPECT_EQ(m.ppu->mode_cycles, 4u);
    // Samples every 997th pixel; every sampled pixel must match the kind's blank colour, its RGB
    // form and shade 0.
    for (int i = 0; i < GB_SCREEN_PIXELS; i += 997) {
        EXPECT_EQ(m.ppu->color_framebuffer[i], c.color);
        EXPECT_EQ(m.ppu->rgb_framebuffer[i], c.argb);
        EXPECT_EQ(m.ppu->framebuffer[i], 0);
    }
    // Palette memory is not checked for Compat; Dmg expects all zero and native expects 0xFF/0x7F
    // pairs, with only the high bytes checked for objects.
    if (c.machine != Machine::CgbCompat) {
        for (int i = 0; i < 64; i += 2) {
            EXPECT_EQ(m.ppu->bg_palette_ram[i], c.palette_low);
            EXPECT_EQ(m.ppu->bg_palette_ram[i + 1], c.palette_high);
            EXPECT_EQ(m.ppu->obj_palette_ram[i + 1], c.palette_high);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PowerOnReset,
                         ::testing::Values(ResetCase{"Dmg", Machine::Dmg, 0xFF, 0xFF, 0x67DC, 0xFFE0F8D0, 0, 0},
                                           ResetCase{"Native", Machine::CgbNative, 0x00, 0xFE, 0x7FFF, 0xFFFFFFFF,
                                                     0xFF, 0x7F},
                                           ResetCase{"Compat", Machine::CgbCompat, 0x00, 0xFF, 0x67DC, 0xFFE0F8D0,
                                                     0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PpuRegisters, LyIsReadOnlyButItsWriteStillMirrors) {
    PpuMachine m;
    // A stale io byte first shows that the write restores the mirror to the unchanged LY, 0x91,
    // rather than leaving 0x12 or storing 0x55.
    m.ctx->io[0x44] = 0x12;
    m.write(0xFF44, 0x55);
    EXPECT_EQ(m.read(0xFF44), 0x91);
    EXPECT_EQ(m.ctx->io[0x44], 0x91);
}

TEST(PpuRegisters, PaletteIndexKeepsBitSixClearAndReadsItSet) {
    PpuMachine m(Machine::CgbNative);
    m.write(0xFF68, 0x40);
    EXPECT_EQ(m.ppu->bgpi, 0x00);
    EXPECT_EQ(m.read(0xFF68), 0x40);
    // The stored index drops bit 6 (0xBF), while the io mirror keeps the full byte that was
    // written.
    m.write(0xFF6A, 0xFF);
    EXPECT_EQ(m.ppu->obpi, 0xBF);
    EXPECT_EQ(m.ctx->io[0x6A], 0xFF);
}

TEST(PpuRegisters, PaletteDataAutoIncrementWrapsWithinTheMemory) {
    PpuMachine m(Machine::CgbNative);
    // Auto-increment with index 0x3E: three data writes land at 0x3E, 0x3F and then wrap to 0x00,
    // leaving index 1, which reads as 0xC1.
    m.write(0xFF6A, 0x80 | 0x3E);
    m.write(0xFF6B, 0x11);
    m.write(0xFF6B, 0x22);
    m.write(0xFF6B, 0x33);
    EXPECT_EQ(m.ppu->obj_palette_ram[0x3E], 0x11);
    EXPECT_EQ(m.ppu->obj_palette_ram[0x3F], 0x22);
    EXPECT_EQ(m.ppu->obj_palette_ram[0x00], 0x33);
    EXPECT_EQ(m.read(0xFF6A), 0xC1);
    EXPECT_EQ(m.ctx->io[0x6A], 0xC1);
    m.write(0xFF6A, 0x05);  // no auto-increment
    m.write(0xFF6B, 0x44);
    m.write(0xFF6B, 0x55);
    // Without auto-increment both writes hit 0x05, so the second overwrites the first.
    EXPECT_EQ(m.ppu->obj_palette_ram[0x05], 0x55);
    EXPECT_EQ(m.read(0xFF6B), 0x55);
}

// Writes follow the real mode, reads what STAT shows: they disagree for the first two dots of mode 3
// and for the first HBlank dot after a line without objects.
TEST(PpuRegisters, PalettePortsBlockOnModeForWritesAndOnVisibleModeForReads) {
    PpuMachine m(Machine::CgbNative);
    m.ppu->bg_palette_ram[0] = 0x21;
    m.ppu->bg_palette_ram[1] = 0x43;
    m.write(0xFF68, 0x80);
    m.run_to_line_start(5);
    m.tick(80);
    ASSERT_EQ(m.ppu->mode, GB_PPU_MODE_DRAW);
    ASSERT_EQ(m.read(0xFF41) & 3, 2);
    EXPECT_EQ(m.read(0xFF69), 0x21);
    m.write(0xFF69, 0x12);
    EXPECT_EQ(m.ppu->bg_palette_ram[0], 0x21) << "write dropped while drawing";
    EXPECT_EQ(m.read(0xFF68), 0xC1) << "index still advances";

    // STAT shows 2 for two more dots; on the third it shows 3, and from then on the data port
    // reads 0xFF.
    m.tick(2);
    EXPECT_EQ(m.read(0xFF41) & 3, 2);
    m.tick(1);
    ASSERT_EQ(m.read(0xFF41) & 3, 3);
    EXPECT_EQ(m.read(0xFF69), 0xFF);

    // No objects were placed, so at the first real HBlank dot STAT still reads 3; reads stay
    // blocked but the write already lands.
    m.run_until([&] { return m.ppu->mode == GB_PPU_MODE_HBLANK; });
    ASSERT_EQ(m.read(0xFF41) & 3, 3) << "no objects: STAT lags one dot";
    m.write(0xFF68, 0x00);
    EXPECT_EQ(m.read(0xFF69), 0xFF);
    m.write(0xFF69, 0x56);
    EXPECT_EQ(m.ppu->bg_palette_ram[0], 0x56);
    m.tick(1);
    EXPECT_EQ(m.read(0xFF41) & 3, 0);
    EXPECT_EQ(m.read(0xFF69), 0x56);
}

TEST(PpuRegisters, StatWriteWithLcdOnRecomputesLowBitsAndStoresBitSevenClear) {
    PpuMachine m;
    // LYC matches LY, so the stored 0x7D is bits 3-6 from the write, the coincidence bit and mode
    // 1, with bit 7 clear; reads and the mirror add bit 7.
    m.write(0xFF45, 0x91);  // LYC = LY
    m.write(0xFF41, 0xFF);
    EXPECT_EQ(m.ppu->stat, 0x78 | 0x04 | 0x01);
    EXPECT_EQ(m.read(0xFF41), 0xFD);
    EXPECT_EQ(m.ctx->io[0x41], 0xFD);
}

TEST(PpuRegisters, LcdOffFreezesStatAndKeepsThePicture) {
    PpuMachine m;
    m.write(0xFF45, 0x91);
    m.write(0xFF41, 0x00);
    ASSERT_EQ(m.read(0xFF41), 0x85);  // VBlank, coincidence
    m.ppu->framebuffer[100] = 3;
    m.ppu->color_framebuffer[100] = 0x1234;
    m.write(0xFF41, 0x40);  // LYC source enabled and LY == LYC
    // IF and the stored interrupt line are cleared so any STAT interrupt raised by switching the
    // LCD off would show up.
    m.if_reg() = 0;
    m.ppu->stat_irq_state = 0;
    // 0x11 differs from 0x91 only in bit 7, which switches the LCD off.
    m.write(0xFF40, 0x11);
    EXPECT_EQ(m.if_reg(), 0) << "no STAT check when the LCD goes off";
    EXPECT_EQ(m.read(0xFF44), 0);
    EXPECT_EQ(m.read(0xFF41), 0xC4) << "mode bits 0, coincidence kept";
    EXPECT_EQ(m.ctx->io[0x41], 0x44) << "the mode machine mirrors STAT as stored";
    m.write(0xFF41, 0x08);
    EXPECT_EQ(m.read(0xFF41), 0x8C) << "only bits 3-6 change while off";
    EXPECT_EQ(m.ppu->framebuffer[100], 3);
    EXPECT_EQ(m.ppu->color_framebuffer[100], 0x1234);

    // A byte copy of the whole PPU; after 1000 dots memcmp must find nothing changed.
    const GBPPU before = *m.ppu;
    m.tick(1000);
    EXPECT_EQ(std::memcmp(&before, m.ppu, sizeof(GBPPU)), 0) << "the mode machine stops while off";
}

TEST(PpuRegisters, LcdOnWithLycZeroRaisesStatAtOnce) {
    PpuMachine m;
    m.write(0xFF40, 0x11);
    m.write(0xFF41, 0x40);
    m.if_reg() = 0;
    // LY is 0 while the LCD is off, so on switch-on the zero LYC matches at once and sets the STAT
    // flag; STAT then reads mode 0 with coincidence and the LYC source.
    m.write(0xFF40, 0x91);
    EXPECT_EQ(m.if_reg(), GB_INT_STAT);
    EXPECT_EQ(m.read(0xFF41), 0xC4);
    EXPECT_EQ(m.ppu->startup, static_cast<uint8_t>(PpuStartup::Waiting));
}

}  // namespace
