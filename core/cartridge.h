// Cartridge image, bank controllers, external RAM and the MBC3 clock registers.
#pragma once

#include <cstddef>
#include <cstdint>

struct GBContext;

bool gb_context_load_rom(GBContext* ctx, const uint8_t* data, size_t size);
uint16_t gb_resolve_rom_bank(const GBContext* ctx, uint16_t addr);
bool gb_resolve_rom_offset(const GBContext* ctx, uint16_t addr, uint64_t* offset);

// Battery-backed cartridge types, whose RAM and clock are persisted.
bool gb_cart_type_has_battery(uint8_t mbc_type);
// Cartridge types with the MBC3 clock chip.
bool gb_cart_type_has_rtc(uint8_t mbc_type);

// Bus hooks: CPU writes to 0000-7FFF, and the A000-BFFF window.
void gb_cart_write_register(GBContext* ctx, uint16_t addr, uint8_t value);
uint8_t gb_cart_read_ram(GBContext* ctx, uint16_t addr);
void gb_cart_write_ram(GBContext* ctx, uint16_t addr, uint8_t value);
