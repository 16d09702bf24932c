// The cartridge image as the translator sees it: banks, header and the bank controller's register map.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xlat {

// Home code is translated as bank 0 (0x0000-0x3FFF); banks 1..kMaxBank as the switchable area (0x4000-0x7FFF).
inline constexpr int kMaxBank = 7;
// The translated standard OAM-DMA routine in HRAM gets a code space of its own.
inline constexpr int kHramSpace = 0xFF;

enum class MbcFamily : uint8_t { None, Mbc1, Mbc2, Mbc3, Mbc5, Other };

// What a CPU write to 0x0000-0x7FFF does to the bank mapped at 0x4000-0x7FFF.
enum class BankEffect : uint8_t {
    Unchanged,  // RAM enable, RAM bank, clock latch, or a bank bit that cannot matter for this image
    Set,        // maps the bank given with it
    Unknown,    // changes the mapping in a way the value does not tell
};

struct Image {
    std::vector<uint8_t> bytes;
    std::string name;  // file name, for comments and the report
    int banks = 0;     // whole 16 KiB banks in the image
    uint8_t mbc_type = 0;
    MbcFamily family = MbcFamily::None;
    bool mbc1_multicart = false;  // MBC1 with a second header at 0x40104: the upper bits start at bank 16

    // Highest switchable bank that gets translated code.
    int last_translated_bank() const { return banks - 1 < kMaxBank ? banks - 1 : kMaxBank; }
    // The CGB support byte of the header.
    uint8_t cgb_flag() const { return bytes.size() > 0x143 ? bytes[0x143] : 0; }

    // Image offset of (bank, addr); false when the address is not in that bank's area or past the image.
    bool offset_of(int bank, uint16_t addr, size_t* offset) const;

    // The controller can map another bank than 0 at 0x0000-0x3FFF (MBC1 mode 1 on large images and multicarts).
    bool home_switchable() const;

    // The bank that the controller maps at 0x4000 after a power-on reset.
    int power_on_bank() const;

    // Effect of writing `value` (known when value_known) to `addr` (below 0x8000); sets *bank for Set.
    BankEffect rom_write_effect(uint16_t addr, bool value_known, uint8_t value, int* bank) const;
};

// Loads and checks an image file; on failure returns false with a message in *error.
bool load_image(const std::string& path, Image* out, std::string* error);

// Builds the view of an image held in memory (used by load_image and by tests of the translator itself).
bool make_image(std::vector<uint8_t> bytes, const std::string& name, Image* out, std::string* error);

}  // namespace xlat
