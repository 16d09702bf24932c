// Builds data-mod files in memory for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct DataModPatch {
    uint32_t offset;
    std::vector<uint8_t> replacement;  // the source bytes are taken from the image
};

// A valid file for `image` with the given patches; the header fields sit at their file offsets.
std::vector<uint8_t> build_data_mod(const std::vector<uint8_t>& image, const std::vector<DataModPatch>& patches);

// Little-endian field stores into a built file.
void put_u32(std::vector<uint8_t>& file, size_t offset, uint32_t value);
void put_u64(std::vector<uint8_t>& file, size_t offset, uint64_t value);
