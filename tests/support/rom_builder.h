// Builds small cartridge images in memory for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct GBContext;
struct GBConfig;

// An image of `banks` 16 KiB banks whose every byte outside the header holds its bank number.
std::vector<uint8_t> make_test_rom(uint8_t mbc_type, size_t banks, uint8_t ram_code = 0);

// Fixes the header checksum (0x14D) of an image.
void fix_header_checksum(std::vector<uint8_t>& rom);

// A context with the image loaded and a power-on reset done.
GBContext* make_context_with_rom(const std::vector<uint8_t>& rom, const GBConfig* config = nullptr);
