#include "datamod/data_mod.h"

#include "core/context.h"

// Placeholder until data mods land: no mod is ever loaded.
void vexa_data_mod_unload(GBContext* ctx) {
    if (ctx) ctx->data_mod = nullptr;
}

uint8_t vexa_data_mod_read_rom(const GBContext* ctx, uint64_t offset, bool) {
    if (!ctx || !ctx->rom_image || offset >= ctx->rom_image_size) return 0xFF;
    return ctx->rom_image[offset];
}
