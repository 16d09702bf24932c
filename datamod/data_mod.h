// Data mods: validated patch files overlaid on cartridge reads.
#pragma once

#include <cstdint>

struct GBContext;

void vexa_data_mod_unload(GBContext* ctx);
uint8_t vexa_data_mod_read_rom(const GBContext* ctx, uint64_t offset, bool raw);
