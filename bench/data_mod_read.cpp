// ROM reads through the bus with and without a data mod of the largest allowed entry count.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/cartridge.h"
#include "core/context.h"
#include "datamod/data_mod.h"
#include "datamod/sha256.h"

namespace {

// Appends v low byte first in exactly `bytes` bytes; higher bytes are dropped.
void put(std::vector<uint8_t>& f, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// 4096 one-byte patches spread over the image.
std::vector<uint8_t> spread_mod(const std::vector<uint8_t>& image) {
    // After the 8-byte tag come version and header size in 4 bytes each and the image size in 8,
    // which puts the digest at offset 24, followed by 32 more zero bytes before the entry count.
    std::vector<uint8_t> f = {'G', 'B', 'D', 'M', 'O', 'D', '1', 0};
    put(f, GB_DATA_MOD_VERSION, 4);
    put(f, GB_DATA_MOD_HEADER_SIZE, 4);
    put(f, image.size(), 8);
    f.resize(f.size() + 32);
    vexa_sha256(image.data(), image.size(), f.data() + 24);
    f.resize(f.size() + 32);
    put(f, GB_DATA_MOD_MAX_ENTRIES, 4);
    // With the 0x20000-byte image and 4096 entries the step is 32, so patches land at 0, 32, 64
    // and so on; each entry holds offset, length 1, the current byte and the replacement 0xAA.
    const uint64_t step = image.size() / GB_DATA_MOD_MAX_ENTRIES;
    for (uint64_t i = 0; i < GB_DATA_MOD_MAX_ENTRIES; ++i) {
        put(f, i * step, 4);
        put(f, 1, 4);
        f.push_back(image[i * step]);
        f.push_back(0xAA);
    }
    return f;
}

void BM_RomRead(benchmark::State& state) {
    std::vector<uint8_t> image(0x20000);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 31);
    image[0x147] = 0x19;  // MBC5
    GBContext* ctx = gb_context_create(nullptr);
    gb_context_load_rom(ctx, image.data(), image.size());
    if (state.range(0)) {
        // The context address makes the temporary name distinct per run; the file is removed once
        // loaded.
        const std::string path = "/tmp/orlenvale-bench-" + std::to_string(reinterpret_cast<uintptr_t>(ctx)) + ".mod";
        const std::vector<uint8_t> file = spread_mod(image);
        FILE* out = std::fopen(path.c_str(), "wb");
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
        if (vexa_data_mod_load_file(ctx, path.c_str()) != GBDataModStatus::Ok) state.SkipWithError("mod rejected");
        std::remove(path.c_str());
    }
    uint16_t addr = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gb_read8(ctx, addr));
        // Stepping by the odd value 0x0123 under the 0x7FFF mask visits all 32768 addresses of the
        // lower range before repeating.
        addr = static_cast<uint16_t>((addr + 0x0123) & 0x7FFF);
    }
    gb_context_destroy(ctx);
}
BENCHMARK(BM_RomRead)->Arg(0)->Arg(1);

}  // namespace
