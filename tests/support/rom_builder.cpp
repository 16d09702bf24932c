/*
 * Builds cartridge images for tests in which every byte names its own bank, fills in the header's
 * controller type, size code and RAM code, and loads an image into a new context after a reset.
 * make_test_rom calls fix_header_checksum last, because the checksum covers the fields it has just
 * written.
 */
#include "support/rom_builder.h"

#include "core/cartridge.h"
#include "core/context.h"

std::vector<uint8_t> make_test_rom(uint8_t mbc_type, size_t banks, uint8_t ram_code) {
    std::vector<uint8_t> rom(banks * 0x4000);
    // Byte i holds i / 0x4000; for example, offset 0x4001 holds 1.
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i / 0x4000);
    for (size_t i = 0x100; i < 0x150 && i < rom.size(); ++i) rom[i] = 0;
    if (rom.size() >= 0x150) {
        rom[0x147] = mbc_type;
        uint8_t code = 0;
        while ((size_t{0x8000} << code) < rom.size()) ++code;
        rom[0x148] = code;
        rom[0x149] = ram_code;
        fix_header_checksum(rom);
    }
    return rom;
}

void fix_header_checksum(std::vector<uint8_t>& rom) {
    uint8_t sum = 0;
    for (size_t i = 0x134; i <= 0x14C; ++i) sum = static_cast<uint8_t>(sum - rom[i] - 1);
    rom[0x14D] = sum;
}

GBContext* make_context_with_rom(const std::vector<uint8_t>& rom, const GBConfig* config) {
    GBContext* ctx = gb_context_create(config);
    if (!ctx) return nullptr;
    gb_context_load_rom(ctx, rom.data(), rom.size());
    gb_context_reset(ctx, true);
    return ctx;
}
