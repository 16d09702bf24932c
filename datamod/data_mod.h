// Data mods: patch files validated against the cartridge image and overlaid on its reads.
#pragma once

#include <cstddef>
#include <cstdint>

struct GBContext;

inline constexpr size_t GB_DATA_MOD_HEADER_SIZE = 92;
inline constexpr uint32_t GB_DATA_MOD_VERSION = 1;
inline constexpr uint32_t GB_DATA_MOD_MAX_ENTRIES = 4096;
inline constexpr uint64_t GB_DATA_MOD_MAX_PATCHED_BYTES = 0x100000;
inline constexpr char GB_DATA_MOD_MAGIC[8] = {'G', 'B', 'D', 'M', 'O', 'D', '1', '\0'};

enum class GBDataModStatus : uint32_t {
    Ok = 0,
    InvalidArgument = 1,
    IoError = 2,
    InvalidArtifact = 3,
    AbiMismatch = 4,
    RomMismatch = 5,
    SourceByteMismatch = 6,
    OutOfMemory = 7,
};

// One patched range; the source bytes are checked at load and not kept.
struct GBDataModEntry {
    uint64_t offset;
    uint64_t length;
    uint8_t* replacement;
};

struct GBDataMod {
    uint8_t identifier[32];  // kept with the mod, never interpreted
    uint64_t entry_count;
    GBDataModEntry* entries;  // ascending, non-overlapping
};

// Any earlier mod is removed first, whatever the outcome.
GBDataModStatus vexa_data_mod_load_file(GBContext* ctx, const char* path);
void vexa_data_mod_unload(GBContext* ctx);
uint64_t vexa_data_mod_entry_count(const GBContext* ctx);
// The image byte at `offset`, through the overlay unless `raw`; 0xFF past the image.
uint8_t vexa_data_mod_read_rom(const GBContext* ctx, uint64_t offset, bool raw);
const char* vexa_data_mod_status_string(uint32_t status);
inline const char* vexa_data_mod_status_string(GBDataModStatus status) {
    return vexa_data_mod_status_string(static_cast<uint32_t>(status));
}
