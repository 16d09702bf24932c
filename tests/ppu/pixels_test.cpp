#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ppu_machine.h"

namespace {

struct Pixel {
    int x, y;
    uint8_t value;  // framebuffer: shade (DMG, compatibility) or colour number (CGB native)
};

void expect_pixels(const PpuMachine& m, const std::vector<Pixel>& pixels) {
    for (const Pixel& p : pixels) EXPECT_EQ(m.shade_at(p.x, p.y), p.value) << "at " << p.x << "," << p.y;
}

// Tiles 1-3 filled with colours 1-3, identity palettes.
void solid_tiles(PpuMachine& m, uint8_t lcdc = 0x93) {
    for (uint8_t c = 1; c < 4; ++c) m.fill_tile(0, c, c);
    m.write(0xFF40, lcdc);
    m.write(0xFF47, 0xE4);
    m.write(0xFF48, 0xE4);
    m.write(0xFF49, 0xE4);
}

struct PriorityCase {
    const char* name;
    Machine machine;
    uint8_t opri;
    uint8_t overlap;  // colour where the object further left overlaps one earlier in OAM
    friend void PrintTo(const PriorityCase& c, std::ostream* os) { *os << c.name; }
};

class ObjectPriority : public ::testing::TestWithParam<PriorityCase> {};

TEST_P(ObjectPriority, ByXOrByOamIndex) {
    const PriorityCase& c = GetParam();
    PpuMachine m(c.machine);
    solid_tiles(m);
    m.ppu->opri = c.opri;
    m.set_object(0, 16, 20, 1);  // pixels 12-19
    m.set_object(1, 16, 16, 2);  // pixels 8-15, further left
    m.set_object(2, 16, 40, 1);  // same X: the lower index wins in every mode
    m.set_object(3, 16, 40, 2);
    m.set_object(4, 16, 60, 0);  // transparent: the one below shows
    m.set_object(5, 16, 60, 3);
    m.render_frame();
    expect_pixels(m, {{10, 0, 2}, {13, 0, c.overlap}, {17, 7, 1}, {35, 3, 1}, {55, 0, 3}, {100, 0, 0}, {13, 8, 0}});
}

INSTANTIATE_TEST_SUITE_P(Modes, ObjectPriority,
                         ::testing::Values(PriorityCase{"dmg_by_x", Machine::Dmg, 0, 2},
                                           PriorityCase{"compat_by_x", Machine::CgbCompat, 0, 2},
                                           PriorityCase{"native_opri0_by_oam_index", Machine::CgbNative, 0, 1},
                                           PriorityCase{"native_opri1_by_x", Machine::CgbNative, 1, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Pixels, TenObjectsPerLineCountingThoseOffScreen) {
    PpuMachine m;
    solid_tiles(m);
    m.set_object(0, 16, 0, 1);    // off the left edge
    m.set_object(1, 16, 170, 1);  // off the right edge
    for (int k = 0; k < 8; ++k) m.set_object(2 + k, 16, static_cast<uint8_t>(16 + 8 * k), 2);
    m.set_object(10, 16, 100, 3);  // eleventh on the line
    m.render_frame();
    expect_pixels(m, {{8, 0, 2}, {71, 7, 2}, {95, 0, 0}});

    m.set_object(1, 120, 170, 1);  // no longer on lines 0-7
    m.render_frame();
    expect_pixels(m, {{8, 0, 2}, {95, 0, 3}});
}

TEST(Pixels, TallObjectsIgnoreTileBitZero) {
    PpuMachine m;
    solid_tiles(m, 0x97);
    m.fill_tile(0, 4, 1);
    m.fill_tile(0, 5, 2);
    m.set_object(0, 16, 8, 5);
    m.set_object(1, 16, 24, 5, 0x40);  // flipped vertically: the two halves swap
    m.render_frame();
    expect_pixels(m, {{0, 0, 1}, {7, 7, 1}, {0, 8, 2}, {0, 15, 2}, {0, 16, 0}, {16, 0, 2}, {16, 15, 1}});
}

TEST(Pixels, ObjectTileAndAttributesAreReadLivePositionIsLatched) {
    PpuMachine m;
    solid_tiles(m);
    m.set_object(0, 16 + 50, 8, 1);
    m.run_to_line_start(50);
    m.run_until([&] { return m.ppu->mode == GB_PPU_MODE_DRAW && m.ppu->pixel_x == 4; });
    m.set_object(0, 0, 100, 2);
    m.run_to_line_start(51);
    expect_pixels(m, {{0, 50, 1}, {3, 50, 1}, {4, 50, 2}, {7, 50, 2}, {95, 50, 0}});
}

// Window tiles: tile 6 has colour 1 in rows 0-3 and 2 in rows 4-7; tile 7 colour 1 in columns 0-3 and 2 in 4-7.
void window_scene(PpuMachine& m, uint8_t window_tile) {
    m.fill_tile(0, 3, 3);
    for (int row = 0; row < 8; ++row) m.set_tile_row(0, 6, row, row < 4 ? 1 : 2);
    for (int row = 0; row < 8; ++row) {
        m.ctx->vram[7 * 16 + row * 2] = 0xF0;
        m.ctx->vram[7 * 16 + row * 2 + 1] = 0x0F;
    }
    m.fill_map(0, 3);
    m.fill_map(1, window_tile);
    m.write(0xFF40, 0xF1);  // window from map 1
    m.write(0xFF47, 0xE4);
    m.write(0xFF4A, 0);
    m.write(0xFF4B, 7);
}

TEST(Pixels, WindowLineCounterSkipsLinesWithoutTheWindow) {
    PpuMachine m;
    window_scene(m, 6);
    m.run_to_line_start(4);
    m.write(0xFF4B, 200);
    m.run_to_line_start(8);
    EXPECT_EQ(m.ppu->window_line, 4);
    m.write(0xFF4B, 7);
    m.run_to_line_start(0);
    expect_pixels(m, {{0, 0, 1}, {80, 3, 1}, {0, 4, 3}, {159, 7, 3}, {0, 8, 2}, {80, 11, 2}, {0, 12, 1}, {0, 143, 1}});
    EXPECT_EQ(m.ppu->window_line, 0) << "cleared as the frame ends";
}

struct WindowCase {
    const char* name;
    uint8_t wx;
    uint8_t scx;
    std::vector<Pixel> pixels;
    friend void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }
};

class WindowPosition : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowPosition, StartsAtWxMinusSeven) {
    const WindowCase& c = GetParam();
    PpuMachine m;
    window_scene(m, 7);
    m.write(0xFF4B, c.wx);
    m.write(0xFF43, c.scx);
    m.render_frame();
    expect_pixels(m, c.pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Wx, WindowPosition,
    ::testing::Values(WindowCase{"wx7", 7, 0, {{0, 0, 1}, {4, 0, 2}, {8, 0, 1}, {159, 0, 2}}},
                      WindowCase{"wx3_hides_four_columns", 3, 0, {{0, 0, 2}, {3, 0, 2}, {4, 0, 1}}},
                      WindowCase{"wx0_with_fine_scroll", 0, 5, {{0, 0, 2}, {1, 0, 1}}},
                      WindowCase{"wx166_last_pixel", 166, 0, {{158, 0, 3}, {159, 0, 1}}},
                      WindowCase{"wx167_never", 167, 0, {{159, 0, 3}, {0, 143, 3}}},
                      WindowCase{"wx100", 100, 3, {{92, 0, 3}, {93, 0, 1}, {97, 0, 2}, {101, 0, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Pixels, DmgBackgroundOffShowsColourZeroKeepsWindowShutAndLetsObjectsThrough) {
    PpuMachine m;
    solid_tiles(m, 0xB2);  // window and objects on, background off
    m.write(0xFF47, 0xE7);  // colour 0 shows shade 3
    m.fill_map(0, 1);
    m.write(0xFF4B, 7);
    m.set_object(0, 16, 8, 2, 0x80);  // behind the background
    m.render_frame();
    expect_pixels(m, {{20, 0, 3}, {0, 0, 2}, {100, 100, 3}});
    EXPECT_EQ(m.color_at(20, 0), dmg_palette_rgb555[3]);
    EXPECT_EQ(m.ppu->window_line, 0);

    m.write(0xFF40, 0xB3);  // background on again: the window opens and hides the object
    m.render_frame();
    expect_pixels(m, {{20, 0, 1}, {0, 0, 1}});
}

TEST(Pixels, DmgObjectPaletteAndPriority) {
    PpuMachine m;
    solid_tiles(m);
    m.write(0xFF49, 0x1B);  // OBP1 reversed
    m.fill_map(0, 1);
    m.set_object(0, 16, 8, 3, 0x10);   // OBP1: colour 3 shows shade 0
    m.set_object(1, 16, 16, 2, 0x80);  // behind a non-zero background
    m.render_frame();
    expect_pixels(m, {{0, 0, 0}, {8, 0, 1}, {30, 0, 1}});
    EXPECT_EQ(m.color_at(0, 0), dmg_palette_rgb555[0]);
    EXPECT_EQ(m.color_at(8, 0), dmg_palette_rgb555[1]);
}

uint16_t bg_rgb(int palette, int color) { return static_cast<uint16_t>(0x1000 | palette << 4 | color); }
uint16_t obj_rgb(int palette, int color) { return static_cast<uint16_t>(0x2000 | palette << 4 | color); }

struct NativePixel {
    int x, y;
    uint8_t color;
    uint16_t rgb;
};

// Background columns: 0 bank-1 tile, 1 palette 3, 2 x-flip, 3 y-flip, 4 priority over an object,
// 5 colour 0 with priority under an object, 6 under an object marked behind, 7 under a palette-5 object,
// 9 under an object whose tile is in bank 1.
void native_scene(PpuMachine& m, uint8_t lcdc) {
    m.fill_tile(0, 1, 1);
    m.fill_tile(0, 2, 2);
    m.fill_tile(1, 1, 2);
    for (int row = 0; row < 8; ++row) m.ctx->vram[8 * 16 + row * 2] = m.ctx->vram[8 * 16 + row * 2 + 1] = 0x80;
    m.set_tile_row(0, 9, 0, 1);
    const uint8_t tiles[10] = {1, 1, 8, 9, 1, 0, 1, 1, 0, 0};
    const uint8_t attrs[10] = {0x08, 0x03, 0x20, 0x40, 0x80, 0x80, 0x00, 0x00, 0x00, 0x00};
    for (int col = 0; col < 10; ++col) {
        m.ctx->vram[0x1800 + col] = tiles[col];
        m.ctx->vram[0x3800 + col] = attrs[col];
    }
    for (int p = 0; p < 8; ++p) {
        for (int c = 0; c < 4; ++c) {
            m.set_cgb_color(false, p, c, bg_rgb(p, c));
            m.set_cgb_color(true, p, c, obj_rgb(p, c));
        }
    }
    m.set_object(0, 16, 40, 2);
    m.set_object(1, 16, 48, 2);
    m.set_object(2, 16, 56, 2, 0x80);
    m.set_object(3, 16, 64, 2, 0x05);
    m.set_object(4, 16, 80, 1, 0x08);
    m.write(0xFF40, lcdc);
}

struct NativeCase {
    const char* name;
    uint8_t lcdc;
    std::vector<NativePixel> pixels;
    friend void PrintTo(const NativeCase& c, std::ostream* os) { *os << c.name; }
};

class NativeScene : public ::testing::TestWithParam<NativeCase> {};

TEST_P(NativeScene, AttributesAndPriority) {
    PpuMachine m(Machine::CgbNative);
    native_scene(m, GetParam().lcdc);
    m.render_frame();
    for (const NativePixel& p : GetParam().pixels) {
        EXPECT_EQ(m.shade_at(p.x, p.y), p.color) << "at " << p.x << "," << p.y;
        EXPECT_EQ(m.color_at(p.x, p.y), p.rgb) << "at " << p.x << "," << p.y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cgb, NativeScene,
    ::testing::Values(
        NativeCase{"banks_flips_palettes_and_priority",
                   0x93,
                   {{0, 0, 2, bg_rgb(0, 2)},
                    {8, 0, 1, bg_rgb(3, 1)},
                    {16, 0, 0, bg_rgb(0, 0)},
                    {23, 0, 3, bg_rgb(0, 3)},
                    {24, 0, 0, bg_rgb(0, 0)},
                    {24, 7, 1, bg_rgb(0, 1)},
                    {32, 0, 1, bg_rgb(0, 1)},
                    {40, 0, 2, obj_rgb(0, 2)},
                    {48, 0, 1, bg_rgb(0, 1)},
                    {56, 0, 2, obj_rgb(5, 2)},
                    {72, 0, 2, obj_rgb(0, 2)}}},
        // LCDC bit 0 clear: the background is still drawn, but objects always show over it.
        NativeCase{"master_priority_off",
                   0x92,
                   {{0, 0, 2, bg_rgb(0, 2)}, {8, 0, 1, bg_rgb(3, 1)}, {32, 0, 2, obj_rgb(0, 2)}, {48, 0, 2, obj_rgb(0, 2)}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Pixels, ScrolledBackgroundWrapsAndSignedTileData) {
    PpuMachine m;
    m.write(0xFF40, 0x81);  // tiles at 0x8800 with signed numbers, map 0
    m.write(0xFF47, 0xE4);
    // Tile -1 (0x8FF0) colour 3, tile 0 (0x9000) colour 2.
    for (int row = 0; row < 8; ++row) {
        m.ctx->vram[0x0FF0 + row * 2] = m.ctx->vram[0x0FF1 + row * 2] = 0xFF;
        m.ctx->vram[0x1001 + row * 2] = 0xFF;
    }
    m.ctx->vram[0x1800 + 31 * 32 + 31] = 0xFF;  // bottom-right map entry: tile -1
    m.write(0xFF42, 0xF8);  // SCY 248: line 0 reads map row 31
    m.write(0xFF43, 0xF8);  // SCX 248: pixel 0 reads map column 31
    m.render_frame();
    expect_pixels(m, {{0, 0, 3}, {7, 7, 3}, {8, 0, 2}, {0, 8, 2}, {159, 143, 2}});
}

}  // namespace
