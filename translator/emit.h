// C++ generation: translated bodies and their thunks, page dispatchers, the image and the game start.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "translator/program.h"

namespace xlat {

// "0x" and `digits` upper-case hexadecimal digits, as literals in generated code.
std::string hex(unsigned v, int digits);

// One translation unit of bodies and thunks.
std::string emit_code_unit(const Program& prog, int unit);

// The page dispatchers 0x00-0x7F and 0xFF.
std::string emit_dispatch_unit(const Program& prog);

// A stretch of the image: `length` bytes from `offset`.
struct ImageSpan {
    size_t offset = 0;
    size_t length = 0;
    bool operator==(const ImageSpan&) const = default;
};

// The image bytes the translated code was made from, ascending and merged: every translated instruction's bytes,
// the cartridge type and, on MBC1 images that can hold one, the second header a multicart is known by. With the
// image size, they are all the code depends on; the rest of the image is data it reads at run time.
std::vector<ImageSpan> translated_spans(const Program& prog);

// rom_data, rom_size, the translated spans, Orlenvale_default_config and Orlenvale_init.
std::string emit_data_unit(const Program& prog);

// What was found: routines, instructions and bytes covered per bank.
std::string make_report(const Program& prog);

}  // namespace xlat
