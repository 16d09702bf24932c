// C++ generation: translated bodies and their thunks, page dispatchers, the image and the game start.
#pragma once

#include <string>

#include "translator/program.h"

namespace xlat {

// "0x" and `digits` upper-case hexadecimal digits, as literals in generated code.
std::string hex(unsigned v, int digits);

// One translation unit of bodies and thunks.
std::string emit_code_unit(const Program& prog, int unit);

// The page dispatchers 0x00-0x7F and 0xFF.
std::string emit_dispatch_unit(const Program& prog);

// rom_data, rom_size, Orlenvale_default_config and Orlenvale_init.
std::string emit_data_unit(const Program& prog);

// What was found: routines, instructions and bytes covered per bank.
std::string make_report(const Program& prog);

}  // namespace xlat
