// The SM83 interpreter: one basic block per call, timed like the translated code.
#pragma once

#include <cstdint>

struct GBContext;

void gb_interpret(GBContext* ctx, uint16_t pc);
