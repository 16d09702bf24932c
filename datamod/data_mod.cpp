#include "datamod/data_mod.h"

#include "core/context.h"

// Placeholder until data mods land: no mod is ever loaded.
uint32_t vexa_data_mod_load_file(GBContext*, const char*) { return 2; }  // "I/O error"
size_t vexa_data_mod_entry_count(const GBContext*) { return 0; }

const char* vexa_data_mod_status_string(uint32_t status) {
    static const char* const kTexts[] = {"ok", "invalid argument", "I/O error", "invalid artifact", "ABI mismatch",
                                         "ROM mismatch", "source byte mismatch", "out of memory"};
    return status < sizeof(kTexts) / sizeof(kTexts[0]) ? kTexts[status] : "unknown";
}

void vexa_data_mod_unload(GBContext* ctx) {
    if (ctx) ctx->data_mod = nullptr;
}

uint8_t vexa_data_mod_read_rom(const GBContext* ctx, uint64_t offset, bool) {
    if (!ctx || !ctx->rom_image || offset >= ctx->rom_image_size) return 0xFF;
    return ctx->rom_image[offset];
}
