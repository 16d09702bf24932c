// Colourisation of monochrome cartridges on the CGB: the compatibility palettes of the CGB start-up
// program, chosen by a checksum of the cartridge title.
#include <iterator>
#include <cstring>

#include "core/context.h"
#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"

namespace {

// Entries 0-64 are distinct; entries 65-93 repeat checksums that several titles share and are told apart by
// the title's fourth letter.
constexpr uint8_t compat_title_checksums[] = {
    0x00, 0x88, 0x16, 0x36, 0xD1, 0xDB, 0xF2, 0x3C, 0x8C, 0x92, 0x3D, 0x5C, 0x58, 0xC9, 0x3E, 0x70,
    0x1D, 0x59, 0x69, 0x19, 0x35, 0xA8, 0x14, 0xAA, 0x75, 0x95, 0x99, 0x34, 0x6F, 0x15, 0xFF, 0x97,
    0x4B, 0x90, 0x17, 0x10, 0x39, 0xF7, 0xF6, 0xA2, 0x49, 0x4E, 0x43, 0x68, 0xE0, 0x8B, 0xF0, 0xCE,
    0x0C, 0x29, 0xE8, 0xB7, 0x86, 0x9A, 0x52, 0x01, 0x9D, 0x71, 0x9C, 0xBD, 0x5D, 0x6D, 0x67, 0x3F,
    0x6B,
    0xB3, 0x46, 0x28, 0xA5, 0xC6, 0xD3, 0x27, 0x61, 0x18, 0x66, 0x6A, 0xBF, 0x0D, 0xF4, 0xB3, 0x46,
    0x28, 0xA5, 0xC6, 0xD3, 0x27, 0x61, 0x18, 0x66, 0x6A, 0xBF, 0x0D, 0xF4, 0xB3,
};
// Entries at this index and above may share a checksum with other entries, so a match there also
// needs the title's fourth byte to agree.
constexpr size_t kFirstSharedChecksum = 65;

// Character i of this string goes with checksum entry 65 + i; the lookup compares it with ROM byte
// 0x137.
constexpr char compat_dup_fourth_letters[] = "BEFAARBEKEK R-URAR INAILICE R";
// The literal's length, less its terminating NUL, must equal the 29 shared entries (94 - 65), so
// every shared entry has exactly one letter.
static_assert(sizeof(compat_dup_fourth_letters) - 1 == std::size(compat_title_checksums) - kFirstSharedChecksum);

// Bits 0-6 the palette combination; bit 7 is a flag of the start-up program's own and is ignored here.
constexpr uint8_t compat_palette_per_checksum[] = {
    0x00, 0x04, 0x05, 0x23, 0x22, 0x03, 0x1F, 0x0F, 0x0A, 0x05, 0x13, 0x24, 0x87, 0x25, 0x1E, 0x2C,
    0x15, 0x20, 0x1F, 0x14, 0x05, 0x21, 0x0D, 0x0E, 0x05, 0x1D, 0x05, 0x12, 0x09, 0x03, 0x02, 0x1A,
    0x19, 0x19, 0x29, 0x2A, 0x1A, 0x2D, 0x2A, 0x2D, 0x24, 0x26, 0x9A, 0x2A, 0x1E, 0x29, 0x22, 0x22,
    0x05, 0x2A, 0x06, 0x05, 0x21, 0x19, 0x2A, 0x2A, 0x28, 0x02, 0x10, 0x19, 0x2A, 0x2A, 0x05, 0x00,
    0x27, 0x24, 0x16, 0x19, 0x06, 0x20, 0x0C, 0x24, 0x0B, 0x27, 0x12, 0x27, 0x18, 0x1F, 0x32, 0x11,
    0x2E, 0x06, 0x1B, 0x00, 0x2F, 0x29, 0x29, 0x00, 0x00, 0x13, 0x22, 0x17, 0x12, 0x1D,
};

struct PaletteCombination {
    // These are raw word offsets, not palette numbers; load_palette reads four words from each.
    uint8_t obj0, obj1, bg;  // word offsets into compat_palette_words
};

// Palette k starts at word 4k; a few combinations start one word early and so straddle two palettes.
constexpr PaletteCombination palettes(uint8_t obj0, uint8_t obj1, uint8_t bg) {
    // The largest palette number used is 29, so 29 * 4 = 116 still fits in a byte.
    return {static_cast<uint8_t>(obj0 * 4), static_cast<uint8_t>(obj1 * 4), static_cast<uint8_t>(bg * 4)};
}

// Indexed by the low seven bits of compat_palette_per_checksum; entry 0 is also the combination
// used when no title matches.
constexpr PaletteCombination compat_palette_combo_offsets[] = {
    palettes(4, 4, 29),   palettes(18, 18, 18), palettes(20, 20, 20), palettes(24, 24, 24), palettes(9, 9, 9),
    palettes(0, 0, 0),    palettes(27, 27, 27), palettes(5, 5, 5),    palettes(12, 12, 12), palettes(26, 26, 26),
    palettes(16, 8, 8),   palettes(4, 28, 28),  palettes(4, 2, 2),    palettes(3, 4, 4),    palettes(4, 29, 29),
    palettes(28, 4, 28),  palettes(2, 17, 2),   palettes(16, 16, 8),  palettes(4, 4, 7),    palettes(4, 4, 18),
    palettes(4, 4, 20),   palettes(19, 19, 9),  {15, 15, 44},         palettes(17, 17, 2),  palettes(4, 4, 2),
    palettes(4, 4, 3),    palettes(28, 28, 0),  palettes(3, 3, 0),    palettes(0, 0, 1),    palettes(18, 22, 18),
    palettes(20, 22, 20), palettes(24, 22, 24), palettes(16, 22, 8),  palettes(17, 4, 13),  {111, 0, 56},
    {111, 16, 60},        {76, 91, 36},         palettes(16, 28, 10), palettes(4, 23, 28),  palettes(17, 22, 2),
    palettes(4, 0, 2),    palettes(4, 28, 3),   palettes(28, 3, 0),   palettes(3, 28, 4),   palettes(21, 28, 4),
    palettes(3, 28, 0),   palettes(25, 3, 28),  palettes(0, 28, 8),   palettes(4, 3, 28),   palettes(28, 3, 6),
    palettes(4, 28, 29),
};

// 30 palettes of four RGB555 colours.
constexpr uint16_t compat_palette_words[] = {
    0x7FFF, 0x32BF, 0x00D0, 0x0000, 0x639F, 0x4279, 0x15B0, 0x04CB, 0x7FFF, 0x6E31, 0x454A, 0x0000,
    0x7FFF, 0x1BEF, 0x0200, 0x0000, 0x7FFF, 0x421F, 0x1CF2, 0x0000, 0x7FFF, 0x5294, 0x294A, 0x0000,
    0x7FFF, 0x03FF, 0x012F, 0x0000, 0x7FFF, 0x03EF, 0x01D6, 0x0000, 0x7FFF, 0x42B5, 0x3DC8, 0x0000,
    0x7E74, 0x03FF, 0x0180, 0x0000, 0x67FF, 0x77AC, 0x1A13, 0x2D6B, 0x7ED6, 0x4BFF, 0x2175, 0x0000,
    0x53FF, 0x4A5F, 0x7E52, 0x0000, 0x4FFF, 0x7ED2, 0x3A4C, 0x1CE0, 0x03ED, 0x7FFF, 0x255F, 0x0000,
    0x036A, 0x021F, 0x03FF, 0x7FFF, 0x7FFF, 0x01DF, 0x0112, 0x0000, 0x231F, 0x035F, 0x00F2, 0x0009,
    0x7FFF, 0x03EA, 0x011F, 0x0000, 0x299F, 0x001A, 0x000C, 0x0000, 0x7FFF, 0x027F, 0x001F, 0x0000,
    0x7FFF, 0x03E0, 0x0206, 0x0120, 0x7FFF, 0x7EEB, 0x001F, 0x7C00, 0x7FFF, 0x3FFF, 0x7E00, 0x001F,
    0x7FFF, 0x03FF, 0x001F, 0x0000, 0x03FF, 0x001F, 0x000C, 0x0000, 0x7FFF, 0x033F, 0x0193, 0x0000,
    0x0000, 0x4200, 0x037F, 0x7FFF, 0x7FFF, 0x7E8C, 0x7C00, 0x0000, 0x7FFF, 0x1BEF, 0x6180, 0x0000,
};

static_assert(std::size(compat_title_checksums) == 94);
static_assert(std::size(compat_palette_per_checksum) == 94);
static_assert(std::size(compat_palette_combo_offsets) == 51);
static_assert(std::size(compat_palette_words) == 120);

// Evaluated at compile time, so a table edit that breaks lookup or palette reads fails the build
// instead of reading out of bounds.
constexpr bool tables_consistent() {
    // Only the distinct part is checked; the shared entries repeat checksums by design.
    for (size_t i = 0; i < kFirstSharedChecksum; ++i) {
        for (size_t j = i + 1; j < kFirstSharedChecksum; ++j) {
            if (compat_title_checksums[i] == compat_title_checksums[j]) return false;
        }
    }
    for (uint8_t c : compat_palette_per_checksum) {
        // Bit 7 is masked here exactly as in ppu_compat_combination, so 0x87 counts as combination
        // 7.
        if ((c & 0x7F) >= std::size(compat_palette_combo_offsets)) return false;
    }
    for (const PaletteCombination& p : compat_palette_combo_offsets) {
        for (uint8_t offset : {p.obj0, p.obj1, p.bg}) {
            // Each palette load reads four words, so offset 116 is the last one allowed in 120
            // words.
            if (offset + 4u > std::size(compat_palette_words)) return false;
        }
    }
    return true;
}
static_assert(tables_consistent());

// A ROM shorter than this cannot hold the licensee and title bytes, and the lookup gives
// combination 0.
constexpr size_t kHeaderEnd = 0x14C;  // one past the last header byte read (the old licensee code)

void load_palette(uint8_t* ram, uint8_t word_offset) {
    for (int k = 0; k < 4; ++k) {
        const uint16_t c = compat_palette_words[word_offset + k];
        // Low byte first, the order palette_color reads back.
        ram[k * 2] = c & 0xFF;
        ram[k * 2 + 1] = c >> 8;
    }
}

}  // namespace

// Returns 0 for a null context, a missing or short ROM, an unrecognised maker or an unmatched
// checksum; 0 is itself a valid combination index.
uint8_t ppu_compat_combination(const GBContext* ctx) {
    if (!ctx || !ctx->rom_image || ctx->rom_image_size < kHeaderEnd) return 0;
    const uint8_t* rom = ctx->rom_image;
    // Only the console maker's own titles are recognised.
    const bool maker = rom[0x14B] == 0x01 || (rom[0x14B] == 0x33 && rom[0x144] == '0' && rom[0x145] == '1');
    if (!maker) return 0;
    uint8_t checksum = 0;
    // The sum wraps modulo 256. Example: title bytes summing to 0x188 give 0x88, which matches
    // entry 1; its palette byte 0x04 selects combination 4, palettes(9, 9, 9), word offset 36 for
    // all three palettes.
    for (size_t i = 0x134; i <= 0x143; ++i) checksum = static_cast<uint8_t>(checksum + rom[i]);
    for (size_t i = 0; i < std::size(compat_title_checksums); ++i) {
        if (compat_title_checksums[i] != checksum) continue;
        // For a shared checksum the first entry whose letter also matches wins; if none matches,
        // the search runs to the end and returns 0.
        if (i >= kFirstSharedChecksum &&
            rom[0x137] != static_cast<uint8_t>(compat_dup_fourth_letters[i - kFirstSharedChecksum])) {
            continue;
        }
        return compat_palette_per_checksum[i] & 0x7F;
    }
    return 0;
}

void ppu_colorize(GBPPU* ppu, const GBContext* ctx) {
    const PaletteCombination& combo = compat_palette_combo_offsets[ppu_compat_combination(ctx)];
    // Clearing first leaves every palette that is not loaded below at colour 0 in RGB555.
    std::memset(ppu->bg_palette_ram, 0, sizeof(ppu->bg_palette_ram));
    std::memset(ppu->obj_palette_ram, 0, sizeof(ppu->obj_palette_ram));
    // Object palette 1 goes in bytes 8 to 15. In compatibility mode obj_color indexes object
    // palette RAM by palette * 4 + shade and bg_color uses shades 0 to 3 of background palette 0,
    // so only these three palettes are ever shown.
    load_palette(ppu->obj_palette_ram, combo.obj0);
    load_palette(ppu->obj_palette_ram + 8, combo.obj1);
    load_palette(ppu->bg_palette_ram, combo.bg);
}
