// The start-up dialog that lets the user pick another image of the game.
#pragma once

#include <cstdint>

struct GBContext;

// Returns the chosen image (the caller frees it with std::free) and sets the size, or returns null with size 0
// when the user cancelled, no dialog can be shown or the file was unusable (reported to the user).
uint8_t* gb_prompt_for_rom(uint64_t* out_size);

// Reports a cartridge-image error in a message box captioned "Error" and on standard error.
void gb_show_rom_error(const char* text);

// Installs a picked image over the compiled-in one and resets the machine. An image whose header title is not the
// compiled-in image's is refused (reported as the dialog's failures are) and the compiled-in image stays, with the
// game's saved files; one whose code differs from what the translated code was made from runs in the interpreter.
void gb_install_picked_image(GBContext* ctx, const uint8_t* image, uint64_t size);
