// The door from the machine core into the translated code.
#pragma once

#include <cstdint>

struct GBContext;

void gb_dispatch(GBContext* ctx, uint16_t pc);
