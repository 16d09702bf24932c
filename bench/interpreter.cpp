// Throughput of the fallback paths: interpreted blocks from ROM and native-stub instructions in RAM.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/bus.h"
#include "core/cartridge.h"
#include "core/context.h"
#include "fallback/interpreter.h"
#include "fallback/stubs.h"

namespace {

// LD B,0x20; loop: DEC B; LD (HL),B; INC HL; JR NZ,loop; JP start. Only the interpreter decodes ROM code.
constexpr uint8_t kLoop[] = {0x06, 0x20, 0x05, 0x70, 0x23, 0x20, 0xFB, 0xC3, 0x00, 0x10};

GBContext* make_bench_context() {
    std::vector<uint8_t> rom(0x8000, 0);
    rom[0x147] = 0x00;
    std::memcpy(&rom[0x1000], kLoop, sizeof(kLoop));
    GBConfig config;
    gb_default_config(&config);
    config.audio_enabled = 0;
    GBContext* ctx = gb_context_create(&config);
    gb_context_load_rom(ctx, rom.data(), rom.size());
    gb_context_reset(ctx, true);
    gb_write8(ctx, 0xFF40, 0x00);
    return ctx;
}

void BM_InterpretBlocks(benchmark::State& state) {
    GBContext* ctx = make_bench_context();
    ctx->pc = 0x1000;
    const uint64_t before = ctx->interpreter_instructions;
    for (auto _ : state) {
        if (ctx->hl >= 0xDF00) ctx->hl = 0xC000;
        ctx->stopped = 0;
        gb_interpret(ctx, ctx->pc);
    }
    state.SetItemsProcessed(static_cast<int64_t>(ctx->interpreter_instructions - before));
    gb_context_destroy(ctx);
}
BENCHMARK(BM_InterpretBlocks);

// A countdown loop in WRAM, every instruction of it run by the RAM stub: LD B,0x20; DEC B; JR NZ,-3; JP C000.
void BM_RamStub(benchmark::State& state) {
    GBContext* ctx = make_bench_context();
    const uint8_t loop[] = {0x06, 0x20, 0x05, 0x20, 0xFD, 0xC3, 0x00, 0xC0};
    for (size_t i = 0; i < sizeof(loop); ++i) gb_write8(ctx, static_cast<uint16_t>(0xC000 + i), loop[i]);
    ctx->pc = 0xC000;
    for (auto _ : state) benchmark::DoNotOptimize(vexa_try_execute_ram_stub(ctx, ctx->pc));
    state.SetItemsProcessed(state.iterations());
    gb_context_destroy(ctx);
}
BENCHMARK(BM_RamStub);

}  // namespace
