/*
 * Assembles a data-mod file in memory: a fixed-size header with magic, version, header size, image
 * length and the image's SHA-256 digest, then one record per patch holding offset, length, the
 * image's bytes in that range and the replacement bytes. Tests can then overwrite header fields
 * with put_u32 and put_u64.
 */
#include "support/data_mod_builder.h"

#include <cstring>

#include "datamod/data_mod.h"
#include "datamod/sha256.h"

void put_u32(std::vector<uint8_t>& file, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) file[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void put_u64(std::vector<uint8_t>& file, size_t offset, uint64_t value) {
    for (int i = 0; i < 8; ++i) file[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<uint8_t> build_data_mod(const std::vector<uint8_t>& image, const std::vector<DataModPatch>& patches) {
    std::vector<uint8_t> file(GB_DATA_MOD_HEADER_SIZE);
    std::memcpy(file.data(), GB_DATA_MOD_MAGIC, sizeof(GB_DATA_MOD_MAGIC));
    put_u32(file, 8, GB_DATA_MOD_VERSION);
    put_u32(file, 12, GB_DATA_MOD_HEADER_SIZE);
    put_u64(file, 16, image.size());
    vexa_sha256(image.data(), image.size(), file.data() + 24);
    for (int i = 0; i < 32; ++i) file[56 + i] = static_cast<uint8_t>(0xA0 + i);
    put_u32(file, 88, static_cast<uint32_t>(patches.size()));
    for (const DataModPatch& p : patches) {
        const size_t at = file.size();
        file.resize(at + 8);
        put_u32(file, at, p.offset);
        put_u32(file, at + 4, static_cast<uint32_t>(p.replacement.size()));
        for (size_t i = 0; i < p.replacement.size(); ++i) {
            // Source bytes past the end of the image are stored as zero, so a patch may reach
            // beyond the image.
            file.push_back(p.offset + i < image.size() ? image[p.offset + i] : 0);
        }
        file.insert(file.end(), p.replacement.begin(), p.replacement.end());
    }
    return file;
}
