/*
 * Checks how a machine in CGB compatibility mode picks a colour combination from the cartridge
 * header and loads it into palette RAM. Headers are built byte by byte, so that the title
 * checksum, the fourth title letter, the licensee bytes and the image size select each case; the
 * image is loaded and reset, then the chosen combination and the palette RAM are read back. Dmg
 * and CgbNative machines serve as contrast. A rendered frame checks that shades reach the screen
 * through background palette 0 and object palettes 0 and 1.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cartridge.h"
#include "ppu_machine.h"

namespace {

// Palette RAM holds four little-endian 16-bit colours per palette, 8 bytes each, so palette 1
// index 2 reads bytes 12 and 13.
uint16_t color(const uint8_t* ram, int palette, int index) {
    const int offset = (palette * 4 + index) * 2;
    return static_cast<uint16_t>(ram[offset] | ram[offset + 1] << 8);
}

std::vector<uint16_t> palette(const uint8_t* ram, int p) {
    return {color(ram, p, 0), color(ram, p, 1), color(ram, p, 2), color(ram, p, 3)};
}

// The colours loaded when no image is present, into background palette 0 and object palettes 0 and
// 1.
const std::vector<uint16_t> kDefaultBackground = {0x7FFF, 0x1BEF, 0x6180, 0x0000};
const std::vector<uint16_t> kDefaultObjects = {0x7FFF, 0x421F, 0x1CF2, 0x0000};

// The defaults give a 0x150-byte image with old licensee 0x01, which the lookup accepts.
struct Header {
    size_t size = 0x150;
    uint8_t old_licensee = 0x01;
    char new_licensee[2] = {'0', '0'};
    uint8_t checksum = 0;
    char fourth = 'A';
};

// A header whose title bytes add up to `checksum`, with the given fourth letter.
std::vector<uint8_t> make_header(const Header& h) {
    std::vector<uint8_t> rom(h.size, 0);
    // Returns null past the end of the image, so a short image simply lacks any field that would
    // fall outside it.
    auto at = [&](size_t i) -> uint8_t* { return i < rom.size() ? &rom[i] : nullptr; };
    if (uint8_t* p = at(0x137)) *p = static_cast<uint8_t>(h.fourth);
    // Only this byte and the fourth letter at 0x137 are non-zero in the title, so this byte is the
    // checksum minus the letter, wrapping mod 256: for 0x88 and 'A' (0x41) it is 0x47.
    if (uint8_t* p = at(0x134)) *p = static_cast<uint8_t>(h.checksum - h.fourth);
    if (uint8_t* p = at(0x144)) *p = static_cast<uint8_t>(h.new_licensee[0]);
    if (uint8_t* p = at(0x145)) *p = static_cast<uint8_t>(h.new_licensee[1]);
    if (uint8_t* p = at(0x14B)) *p = h.old_licensee;
    return rom;
}

void load_and_reset(PpuMachine& m, const std::vector<uint8_t>& rom) {
    gb_context_load_rom(m.ctx, rom.data(), rom.size());
    gb_context_reset(m.ctx, true);
}

TEST(Colorize, WithoutAnImageTheDefaultCombinationIsLoaded) {
    PpuMachine m(Machine::CgbCompat);
    EXPECT_EQ(palette(m.ppu->bg_palette_ram, 0), kDefaultBackground);
    EXPECT_EQ(palette(m.ppu->obj_palette_ram, 0), kDefaultObjects);
    EXPECT_EQ(palette(m.ppu->obj_palette_ram, 1), kDefaultObjects);
    // Only background palette 0 (8 bytes) and object palettes 0 and 1 (16 bytes) are filled; the
    // rest of each 64-byte RAM stays zero.
    for (int i = 8; i < 64; ++i) EXPECT_EQ(m.ppu->bg_palette_ram[i], 0) << i;
    for (int i = 16; i < 64; ++i) EXPECT_EQ(m.ppu->obj_palette_ram[i], 0) << i;
}

struct LookupCase {
    const char* name;
    Header header;
    uint8_t combination;
    friend void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }
};

class TitleLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(TitleLookup, PicksTheCombination) {
    const LookupCase& c = GetParam();
    PpuMachine m(Machine::CgbCompat);
    load_and_reset(m, make_header(c.header));
    EXPECT_EQ(ppu_compat_combination(m.ctx), c.combination);
}

Header with(uint8_t checksum, char fourth = 'A') {
    Header h;
    h.checksum = checksum;
    h.fourth = fourth;
    return h;
}

Header licensed(uint8_t old_licensee, char a, char b) {
    Header h = with(0x88);
    h.old_licensee = old_licensee;
    h.new_licensee[0] = a;
    h.new_licensee[1] = b;
    return h;
}

Header sized(size_t size) {
    Header h = with(0x88);
    h.size = size;
    return h;
}

// A new licensee code counts only with old licensee 0x33, and it must then be "01"; any other old
// licensee gives 0. A checksum that several titles share is settled by the fourth letter, and
// gives 0 when no letter matches. An image of 0x14C bytes still holds the byte at 0x14B, while one
// byte shorter gives 0.
INSTANTIATE_TEST_SUITE_P(
    Headers, TitleLookup,
    ::testing::Values(LookupCase{"checksum_zero", with(0x00), 0}, LookupCase{"distinct_checksum", with(0x88), 4},
                      LookupCase{"flag_bit_ignored", with(0x58), 7}, LookupCase{"last_distinct", with(0x6B), 39},
                      LookupCase{"shared_first_letter_wins", with(0xB3, 'B'), 36},
                      LookupCase{"shared_second_entry", with(0xB3, 'U'), 17},
                      LookupCase{"shared_third_entry", with(0xB3, 'R'), 29},
                      LookupCase{"shared_no_letter_matches", with(0xB3, 'X'), 0},
                      LookupCase{"distinct_checksum_ignores_letter", with(0x88, 'Q'), 4},
                      LookupCase{"unknown_checksum", with(0x02), 0},
                      LookupCase{"new_licensee_01", licensed(0x33, '0', '1'), 4},
                      LookupCase{"new_licensee_other", licensed(0x33, '0', '8'), 0},
                      LookupCase{"other_old_licensee", licensed(0x08, '0', '1'), 0},
                      LookupCase{"image_holds_the_header", sized(0x14C), 4},
                      LookupCase{"image_too_short", sized(0x14B), 0},
                      LookupCase{"image_much_too_short", sized(0x146), 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Combination 22 gives object palettes 0 and 1 the same four colours: 0x0000 followed by the first
// three default object colours.
TEST(Colorize, CombinationStraddlingTwoPalettes) {
    PpuMachine m(Machine::CgbCompat);
    load_and_reset(m, make_header(with(0x46, 'E')));
    ASSERT_EQ(ppu_compat_combination(m.ctx), 22);
    const std::vector<uint16_t> straddled = {0x0000, 0x7FFF, 0x421F, 0x1CF2};
    EXPECT_EQ(palette(m.ppu->obj_palette_ram, 0), straddled);
    EXPECT_EQ(palette(m.ppu->obj_palette_ram, 1), straddled);
}

// The same header leaves object palette 0 all zero on Dmg and all 0x7FFF in native CGB mode.
TEST(Colorize, OnlyCompatibilityModeIsColourised) {
    const std::vector<uint8_t> rom = make_header(with(0x46, 'E'));
    PpuMachine dmg(Machine::Dmg), native(Machine::CgbNative);
    load_and_reset(dmg, rom);
    load_and_reset(native, rom);
    EXPECT_EQ(palette(dmg.ppu->obj_palette_ram, 0), std::vector<uint16_t>(4, 0));
    EXPECT_EQ(palette(native.ppu->obj_palette_ram, 0), std::vector<uint16_t>(4, 0x7FFF));
}

TEST(Colorize, ShadesMapThroughBackgroundPaletteZeroAndObjectPalettesZeroAndOne) {
    PpuMachine m(Machine::CgbCompat);
    m.fill_tile(0, 3, 3);
    m.fill_tile(0, 1, 1);
    m.ctx->vram[0x1801] = 3;  // second background tile column: colour 3
    // BGP and OBP0 at 0xE4 map each colour to the same shade. Column 0 shows background colour 0
    // and column 8 shows tile colour 3. Column 24 shows the OBP1 object and column 40 the OBP0
    // object, each read through its object palette.
    m.write(0xFF40, 0x93);
    m.write(0xFF47, 0xE4);
    m.write(0xFF48, 0xE4);
    m.write(0xFF49, 0x1B);                // OBP1 reversed: colour 1 shows shade 2
    m.set_object(0, 16, 24 + 8, 1, 0x10);  // OBP1, over pixels 24-31
    m.set_object(1, 16, 40 + 8, 1);        // OBP0, over pixels 40-47
    m.render_frame();
    EXPECT_EQ(m.color_at(0, 0), 0x7FFF);
    EXPECT_EQ(m.color_at(8, 0), 0x0000);
    EXPECT_EQ(m.shade_at(8, 0), 3);
    EXPECT_EQ(m.color_at(24, 0), color(m.ppu->obj_palette_ram, 1, 2));
    EXPECT_EQ(m.shade_at(24, 0), 2);
    EXPECT_EQ(m.color_at(40, 0), 0x421F);
}

}  // namespace
