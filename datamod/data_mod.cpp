/*
 * Loads a patch file onto the cartridge image already held in the context and overlays it on reads
 * of that image. Loading checks the 92-byte header against the image's size and SHA-256 digest. It
 * then reads each entry, checks its range and that its source bytes equal the image, and keeps
 * only the replacement. The mod is built under a deleter and handed to ctx->data_mod only after
 * every check passes. vexa_data_mod_read_rom finds the covering entry by binary search, and
 * vexa_data_mod_unload frees what a load installed.
 */
#include "datamod/data_mod.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/context.h"
#include "datamod/sha256.h"
#include "persist/input_file.h"

static_assert(std::endian::native == std::endian::little, "data-mod fields are read as little-endian");

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Owns a mod while it is being built; released into the context only when complete.
struct ModDeleter {
    // Frees only the first entry_count replacements; read_entries raises that count just after
    // storing each one, so a load abandoned midway frees exactly what it had allocated.
    void operator()(GBDataMod* mod) const {
        for (uint64_t i = 0; i < mod->entry_count; ++i) std::free(mod->entries[i].replacement);
        std::free(mod->entries);
        std::free(mod);
    }
};
using ModPtr = std::unique_ptr<GBDataMod, ModDeleter>;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t[], FreeDeleter>;

template <typename T>
T le_at(const uint8_t* raw, size_t offset) {
    T value;
    std::memcpy(&value, raw + offset, sizeof(value));
    return value;
}

bool read_exact(FILE* f, void* dst, size_t size) { return std::fread(dst, 1, size, f) == size; }

// Header bytes: magic 0-7, version at 8, header size at 12, image size at 16, image digest 24-55,
// identifier 56-87, entry count at 88. The checks run in that order, so a file with a wrong magic
// reports InvalidArtifact even if its version is also wrong.
GBDataModStatus check_header(const GBContext* ctx, const uint8_t* h) {
    if (std::memcmp(h, GB_DATA_MOD_MAGIC, sizeof(GB_DATA_MOD_MAGIC)) != 0) return GBDataModStatus::InvalidArtifact;
    if (le_at<uint32_t>(h, 8) != GB_DATA_MOD_VERSION) return GBDataModStatus::AbiMismatch;
    if (le_at<uint32_t>(h, 12) != GB_DATA_MOD_HEADER_SIZE) return GBDataModStatus::InvalidArtifact;
    if (le_at<uint64_t>(h, 16) != ctx->rom_image_size) return GBDataModStatus::RomMismatch;
    uint8_t digest[32];
    // The digest is computed over the whole image on every load.
    vexa_sha256(ctx->rom_image, ctx->rom_image_size, digest);
    if (std::memcmp(digest, h + 24, sizeof(digest)) != 0) return GBDataModStatus::RomMismatch;
    const uint32_t count = le_at<uint32_t>(h, 88);
    // Zero entries is rejected, and the upper bound caps the entry array the loader allocates.
    if (count < 1 || count > GB_DATA_MOD_MAX_ENTRIES) return GBDataModStatus::InvalidArtifact;
    return GBDataModStatus::Ok;
}

// Reads the entries after the header into `mod`, checking each range before anything is allocated for it.
GBDataModStatus read_entries(const GBContext* ctx, FILE* f, GBDataMod* mod, uint32_t count) {
    const uint64_t image_size = ctx->rom_image_size;
    uint64_t previous_end = 0;
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t raw[8];
        if (!read_exact(f, raw, sizeof(raw))) return GBDataModStatus::InvalidArtifact;
        const uint64_t offset = le_at<uint32_t>(raw, 0);
        const uint64_t length = le_at<uint32_t>(raw, 4);
        if (length == 0) return GBDataModStatus::InvalidArtifact;
        // offset is tested first so image_size - offset cannot wrap; for a 0x8000-byte image,
        // offset 0x7FFF with length 2 fails since 2 > 1. An entry may start exactly where the
        // previous one ended but not before, and the running total stays within 1 MiB.
        if (offset > image_size || length > image_size - offset || (i > 0 && offset < previous_end) ||
            length > GB_DATA_MOD_MAX_PATCHED_BYTES - total) {
            return GBDataModStatus::InvalidArtifact;
        }
        Buffer source(static_cast<uint8_t*>(std::malloc(length)));
        Buffer replacement(static_cast<uint8_t*>(std::malloc(length)));
        if (!source || !replacement) return GBDataModStatus::OutOfMemory;
        if (!read_exact(f, source.get(), length) || !read_exact(f, replacement.get(), length)) {
            return GBDataModStatus::InvalidArtifact;
        }
        if (std::memcmp(source.get(), ctx->rom_image + offset, length) != 0) {
            return GBDataModStatus::SourceByteMismatch;
        }
        // Ownership of the replacement moves into the mod; the source copy is freed when this
        // iteration ends.
        mod->entries[i] = {offset, length, replacement.release()};
        mod->entry_count = i + 1;
        total += length;
        previous_end = offset + length;
    }
    // The file must end exactly after the last entry.
    if (std::fgetc(f) != EOF || std::ferror(f)) return GBDataModStatus::InvalidArtifact;
    return GBDataModStatus::Ok;
}

}  // namespace

GBDataModStatus vexa_data_mod_load_file(GBContext* ctx, const char* path) {
    if (!ctx) return GBDataModStatus::InvalidArgument;
    // Runs before the argument checks, so even a rejected call leaves the context without a mod.
    vexa_data_mod_unload(ctx);
    if (!path || !*path || !ctx->rom_image || ctx->rom_image_size == 0) return GBDataModStatus::InvalidArgument;

    File f(vexa_open_input_file(path).file);
    if (!f) return GBDataModStatus::IoError;
    uint8_t header[GB_DATA_MOD_HEADER_SIZE];
    if (!read_exact(f.get(), header, sizeof(header))) return GBDataModStatus::InvalidArtifact;
    const GBDataModStatus header_status = check_header(ctx, header);
    if (header_status != GBDataModStatus::Ok) return header_status;

    const uint32_t count = le_at<uint32_t>(header, 88);
    ModPtr mod(static_cast<GBDataMod*>(std::calloc(1, sizeof(GBDataMod))));
    if (!mod) return GBDataModStatus::OutOfMemory;
    mod->entries = static_cast<GBDataModEntry*>(std::calloc(count, sizeof(GBDataModEntry)));
    if (!mod->entries) return GBDataModStatus::OutOfMemory;
    std::memcpy(mod->identifier, header + 56, sizeof(mod->identifier));

    const GBDataModStatus status = read_entries(ctx, f.get(), mod.get(), count);
    if (status != GBDataModStatus::Ok) return status;
    // On every earlier return the ModPtr frees the partial mod, so ctx->data_mod stays null.
    ctx->data_mod = mod.release();
    return GBDataModStatus::Ok;
}

void vexa_data_mod_unload(GBContext* ctx) {
    if (!ctx || !ctx->data_mod) return;
    ModDeleter{}(ctx->data_mod);
    ctx->data_mod = nullptr;
}

uint64_t vexa_data_mod_entry_count(const GBContext* ctx) {
    return ctx && ctx->data_mod ? ctx->data_mod->entry_count : 0;
}

uint8_t vexa_data_mod_read_rom(const GBContext* ctx, uint64_t offset, bool raw) {
    if (!ctx || !ctx->rom_image || offset >= ctx->rom_image_size) return 0xFF;
    const GBDataMod* mod = ctx->data_mod;
    if (!raw && mod) {
        // The entries ascend without overlap: the only candidate is the last one starting at or before
        // the offset.
        uint64_t lo = 0, hi = mod->entry_count;
        // Example: entries at 0x100 (length 4) and 0x200 (length 2). For offset 0x201 the loop
        // ends with lo = 2, entry 1 covers it, and byte 1 of its replacement is returned. For
        // 0x150, lo = 1 and entry 0 ends at 0x104, so the image byte is used.
        while (lo < hi) {
            const uint64_t mid = lo + (hi - lo) / 2;
            if (mod->entries[mid].offset <= offset) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        if (lo > 0) {
            const GBDataModEntry& e = mod->entries[lo - 1];
            if (offset - e.offset < e.length) return e.replacement[offset - e.offset];
        }
    }
    return ctx->rom_image[offset];
}

// Takes a plain integer, so a value outside the enumeration falls past the switch to "unknown".
const char* vexa_data_mod_status_string(uint32_t status) {
    switch (static_cast<GBDataModStatus>(status)) {
        case GBDataModStatus::Ok: return "ok";
        case GBDataModStatus::InvalidArgument: return "invalid argument";
        case GBDataModStatus::IoError: return "I/O error";
        case GBDataModStatus::InvalidArtifact: return "invalid artifact";
        case GBDataModStatus::AbiMismatch: return "ABI mismatch";
        case GBDataModStatus::RomMismatch: return "ROM mismatch";
        case GBDataModStatus::SourceByteMismatch: return "source byte mismatch";
        case GBDataModStatus::OutOfMemory: return "out of memory";
    }
    return "unknown";
}
