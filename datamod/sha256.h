// SHA-256 (FIPS 180-4), one-shot and incremental.
#pragma once

#include <cstddef>
#include <cstdint>

struct VexaSha256 {
    uint32_t state[8];
    uint64_t length;  // bytes hashed so far
    uint8_t block[64];
    size_t block_used;
};

void vexa_sha256_init(VexaSha256* s);
void vexa_sha256_update(VexaSha256* s, const uint8_t* data, size_t length);
void vexa_sha256_final(VexaSha256* s, uint8_t out[32]);

// Nothing happens for a null output, or for null data with a non-zero length.
void vexa_sha256(const uint8_t* data, size_t length, uint8_t out[32]);
