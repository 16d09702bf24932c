// The page dispatchers of the ROM area (0x0000-0x7FFF), as a table that the central dispatcher indexes by the high
// byte of the PC. Each context holds the table it runs: the translated code's, or the interpreter's once an image
// that the translated code was not made from is installed. The choice is made at install; dispatching through
// either table costs the same.
#pragma once

#include <cstdint>

struct GBContext;

using GBRomPageDispatcher = void (*)(GBContext* ctx, uint16_t addr, uint16_t bank);

inline constexpr int GB_ROM_PAGES = 0x80;

// Interpreted: every ROM address goes to the dispatch fallback. Otherwise the translated page dispatchers
// (Orlenvale_dispatch_00 .. Orlenvale_dispatch_7f), which a new context starts with.
void vexa_set_rom_code_interpreted(GBContext* ctx, bool interpreted);
bool vexa_rom_code_interpreted(const GBContext* ctx);

// True when `image` is as large as the compiled-in image and holds its bytes wherever the translated code was made
// from them (Orlenvale_translated_spans): the translated code then does what the image's own code would.
bool vexa_image_matches_translation(const uint8_t* image, uint64_t size);
