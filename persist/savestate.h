// Savestate files: header, core record, memories and the raw unit records of one machine.
#pragma once

#include <cstddef>
#include <cstdint>

struct GBContext;

inline constexpr uint32_t GB_SAVESTATE_MAGIC = 0x56534247;  // "GBSV"
inline constexpr uint32_t GB_SAVESTATE_VERSION = 9;
inline constexpr size_t GB_SAVESTATE_HEADER_SIZE = 56;
inline constexpr size_t GB_CORE_STATE_SIZE = 1256;

// File header, little-endian; the sizes tie a file to one memory and unit layout.
struct GBSavestateHeader {
    uint32_t magic;
    uint32_t version;
    uint64_t rom_hash;  // FNV-1a over the raw image, without data-mod overlays
    uint32_t rom_image_size;
    uint32_t eram_size;
    uint32_t wram_size;
    uint32_t vram_size;
    uint32_t oam_size;
    uint32_t hram_size;
    uint32_t io_size;
    uint32_t ppu_state_size;
    uint32_t apu_state_size;
    uint32_t reserved;
};
static_assert(sizeof(GBSavestateHeader) == GB_SAVESTATE_HEADER_SIZE);

// The context's registers, banking, counters and statistics, assembled field by field.
struct GBCoreState {
    uint8_t bytes[GB_CORE_STATE_SIZE];
};

bool gb_context_save_state_file(GBContext* ctx, const char* path);
// Validates the whole file before touching the context; a failed load leaves it as it was.
bool gb_context_load_state_file(GBContext* ctx, const char* path);

void vexa_capture_core_state(const GBContext* ctx, GBCoreState* out);
void vexa_restore_core_state(GBContext* ctx, const GBCoreState* in);

// The header this context would write (hash over its image).
void vexa_savestate_build_header(const GBContext* ctx, GBSavestateHeader* out);
uint64_t vexa_fnv1a64(const uint8_t* data, size_t size);
