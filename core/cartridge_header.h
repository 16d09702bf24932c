// The second header of an MBC1 multicart, as the runtime and the translator both recognise it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The logo every valid cartridge carries at 0x104.
inline constexpr uint8_t kGbHeaderLogo[48] = {
    0xCE, 0xED, 0x66, 0x66, 0xCC, 0x0D, 0x00, 0x0B, 0x03, 0x73, 0x00, 0x83, 0x00, 0x0C, 0x00, 0x0D,
    0x00, 0x08, 0x11, 0x1F, 0x88, 0x89, 0x00, 0x0E, 0xDC, 0xCC, 0x6E, 0xE6, 0xDD, 0xDD, 0xD9, 0x99,
    0xBB, 0xBB, 0x67, 0x63, 0x6E, 0x0E, 0xEC, 0xCC, 0xDD, 0xDC, 0x99, 0x9F, 0xBB, 0xB9, 0x33, 0x3E,
};

// Where an MBC1 multicart's second game keeps its logo.
inline constexpr size_t kGbMulticartLogo = 0x40104;

// An MBC1 image whose second game's header (at 0x40104) carries the logo: its upper bank bits start at bank 16.
inline bool gb_image_has_multicart_header(const uint8_t* rom, size_t size) {
    return size >= kGbMulticartLogo + sizeof kGbHeaderLogo &&
           std::memcmp(rom + kGbMulticartLogo, kGbHeaderLogo, sizeof kGbHeaderLogo) == 0;
}
