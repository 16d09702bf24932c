// Data mods: validated patch files overlaid on cartridge reads.
#pragma once

#include <cstddef>
#include <cstdint>

struct GBContext;

// Status codes of vexa_data_mod_load_file; 0 is success.
uint32_t vexa_data_mod_load_file(GBContext* ctx, const char* path);
size_t vexa_data_mod_entry_count(const GBContext* ctx);
const char* vexa_data_mod_status_string(uint32_t status);

void vexa_data_mod_unload(GBContext* ctx);
uint8_t vexa_data_mod_read_rom(const GBContext* ctx, uint64_t offset, bool raw);
