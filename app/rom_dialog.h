// The start-up dialog that lets the user pick another image of the game.
#pragma once

#include <cstdint>

// Returns the chosen image (the caller frees it with std::free) and sets the size, or returns null with size 0
// when the user cancelled, no dialog can be shown or the file was unusable (reported to the user).
uint8_t* gb_prompt_for_rom(uint64_t* out_size);

// Reports a cartridge-image error in a message box captioned "Error" and on standard error.
void gb_show_rom_error(const char* text);
