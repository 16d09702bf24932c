/*
 * Checks the SHA-256 functions against fixed message and digest pairs. The digest is computed both
 * in one call and fed in chunks through init, update and final. It also checks how the one-shot
 * call treats null pointers, comparing digests as 64 lowercase hex characters built by hex.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "datamod/sha256.h"

namespace {

// Formats all 32 digest bytes with %02x; the 3-byte buffer holds two digits and the terminator.
std::string hex(const uint8_t* digest) {
    std::string out;
    char byte[3];
    for (int i = 0; i < 32; ++i) {
        std::snprintf(byte, sizeof(byte), "%02x", digest[i]);
        out += byte;
    }
    return out;
}

struct Vector {
    std::string message;
    const char* digest;
};

// Published test vectors; the 56- and 112-byte messages straddle the padding boundary.
const std::vector<Vector>& vectors() {
    static const std::vector<Vector> v = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    return v;
}

TEST(Sha256, PublishedVectorsOneShot) {
    for (const Vector& v : vectors()) {
        uint8_t out[32];
        vexa_sha256(reinterpret_cast<const uint8_t*>(v.message.data()), v.message.size(), out);
        EXPECT_EQ(hex(out), v.digest) << "message length " << v.message.size();
    }
}

TEST(Sha256, UnevenIncrementalChunksMatch) {
    for (const Vector& v : vectors()) {
        // Chunk sizes around the 64-byte block make updates end before, on and past block edges;
        // the final chunk is cut to the bytes that remain.
        for (size_t chunk : {1u, 7u, 63u, 64u, 65u}) {
            VexaSha256 s;
            vexa_sha256_init(&s);
            const auto* data = reinterpret_cast<const uint8_t*>(v.message.data());
            for (size_t at = 0; at < v.message.size(); at += chunk) {
                vexa_sha256_update(&s, data + at, std::min(chunk, v.message.size() - at));
            }
            uint8_t out[32];
            vexa_sha256_final(&s, out);
            EXPECT_EQ(hex(out), v.digest) << "length " << v.message.size() << " chunk " << chunk;
        }
    }
}

TEST(Sha256, NullArgumentsLeaveOutputAlone) {
    uint8_t out[32];
    std::fill(std::begin(out), std::end(out), 0x5A);
    // A null message with a nonzero length writes nothing to out, while a null message of length
    // zero is hashed as the empty message.
    vexa_sha256(nullptr, 4, out);
    for (uint8_t b : out) EXPECT_EQ(b, 0x5A);
    vexa_sha256(nullptr, 0, out);
    EXPECT_EQ(hex(out), vectors()[0].digest);
    vexa_sha256(reinterpret_cast<const uint8_t*>("abc"), 3, nullptr);  // must not crash
}

}  // namespace
