// Cost of the picture unit per frame, fed the way the clock feeds it (a few dots per call) and in one call.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/context.h"
#include "core/cycles.h"
#include "core/switches.h"
#include "ppu/ppu.h"

namespace {

// ObjectFree draws the background alone; Busy adds the window and 40 objects.
enum class Scene { ObjectFree, Busy };

GBContext* make_scene(Scene scene, bool cgb) {
    GBConfig config;
    gb_default_config(&config);
    config.audio_enabled = 0;
    config.model = cgb ? GB_MODEL_CGB : GB_MODEL_DMG;
    GBContext* ctx = gb_context_create(&config);
    // A fixed seed for this linear congruential step gives every run the same VRAM contents, taken
    // from bits 16 to 23 of each state.
    uint32_t x = 12345;
    for (size_t i = 0; i < GB_VRAM_SIZE; ++i) {
        x = x * 1103515245u + 12345u;
        ctx->vram[i] = static_cast<uint8_t>(x >> 16);
    }
    // Cleared so only the Busy branch places objects.
    std::memset(ctx->oam, 0, GB_OAM_SIZE);
    GBPPU* ppu = ctx->ppu;
    ppu_write_register(ppu, ctx, 0xFF43, 3);
    ppu_write_register(ppu, ctx, 0xFF42, 17);
    ppu_write_register(ppu, ctx, 0xFF47, 0xE4);
    if (scene == Scene::Busy) {
        // Window over the lower right, four bands of ten tall objects: 64 lines with ten objects each.
        ppu_write_register(ppu, ctx, 0xFF40, 0xF7);
        ppu_write_register(ppu, ctx, 0xFF4A, 40);
        ppu_write_register(ppu, ctx, 0xFF4B, 80);
        for (int i = 0; i < 40; ++i) {
            uint8_t* e = ctx->oam + i * 4;
            // Band i/10 sets the row, so y is 16, 52, 88 or 124; the column gives x from 8 to 143
            // in steps of 15. The tile is i*2, and the attribute is 0x80 for even entries and 0x10
            // for odd ones.
            e[0] = static_cast<uint8_t>(16 + (i / 10) * 36);
            e[1] = static_cast<uint8_t>(8 + (i % 10) * 15);
            e[2] = static_cast<uint8_t>(i * 2);
            e[3] = static_cast<uint8_t>((i & 1) ? 0x10 : 0x80);
        }
    } else {
        ppu_write_register(ppu, ctx, 0xFF40, 0x91);
    }
    return ctx;
}

void run_frames(benchmark::State& state, Scene scene, bool cgb) {
    GBContext* ctx = make_scene(scene, cgb);
    // The benchmark argument is the dot count per ppu_tick call.
    const uint32_t chunk = static_cast<uint32_t>(state.range(0));
    // As in benchmark runs: the ARGB conversion is measured on its own below.
    const uint8_t saved = vexa_rgb_framebuffer_enabled;
    vexa_rgb_framebuffer_enabled = 0;
    for (auto _ : state) {
        // Each iteration clears the frame-ready flag, then feeds exactly GB_FRAME_CYCLES dots.
        ppu_clear_frame_ready(ctx->ppu);
        for (uint32_t left = GB_FRAME_CYCLES; left > 0;) {
            // The last call takes the remainder, so a chunk of 4 needs GB_FRAME_CYCLES / 4 calls
            // when the frame length divides by 4, plus one short call otherwise.
            const uint32_t n = left < chunk ? left : chunk;
            ppu_tick(ctx->ppu, ctx, n);
            left -= n;
        }
        // Reading the middle pixel keeps the frame's work from being discarded.
        benchmark::DoNotOptimize(ctx->ppu->framebuffer[GB_SCREEN_PIXELS / 2]);
    }
    // Restores the saved switch so later benchmarks see its earlier value.
    vexa_rgb_framebuffer_enabled = saved;
    state.SetItemsProcessed(state.iterations());
    gb_context_destroy(ctx);
}

void BM_FrameObjectFreeDmg(benchmark::State& state) { run_frames(state, Scene::ObjectFree, false); }
void BM_FrameBusyDmg(benchmark::State& state) { run_frames(state, Scene::Busy, false); }
void BM_FrameObjectFreeCgb(benchmark::State& state) { run_frames(state, Scene::ObjectFree, true); }
void BM_FrameBusyCgb(benchmark::State& state) { run_frames(state, Scene::Busy, true); }

// Arguments: dots per ppu_tick call.
BENCHMARK(BM_FrameObjectFreeDmg)->Arg(4)->Arg(GB_FRAME_CYCLES)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameBusyDmg)->Arg(4)->Arg(GB_FRAME_CYCLES)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameObjectFreeCgb)->Arg(4)->Arg(GB_FRAME_CYCLES)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameBusyCgb)->Arg(4)->Arg(GB_FRAME_CYCLES)->Unit(benchmark::kMicrosecond);

// The ARGB conversion alone, done once per consumed frame.
void BM_ArgbConversion(benchmark::State& state) {
    // Each iteration renders one frame with the ARGB switch on and one with it off, so its time
    // minus that of one full-frame ObjectFree DMG run gives the conversion's cost.
    GBContext* ctx = make_scene(Scene::ObjectFree, false);
    const uint8_t saved = vexa_rgb_framebuffer_enabled;
    for (auto _ : state) {
        vexa_rgb_framebuffer_enabled = 1;
        ppu_clear_frame_ready(ctx->ppu);
        ppu_tick(ctx->ppu, ctx, GB_FRAME_CYCLES);
        vexa_rgb_framebuffer_enabled = 0;
        ppu_clear_frame_ready(ctx->ppu);
        ppu_tick(ctx->ppu, ctx, GB_FRAME_CYCLES);
        benchmark::DoNotOptimize(ctx->ppu->rgb_framebuffer[0]);
    }
    // The switch is left at 0 inside the loop, so the saved value is put back here.
    vexa_rgb_framebuffer_enabled = saved;
    gb_context_destroy(ctx);
}
BENCHMARK(BM_ArgbConversion)->Unit(benchmark::kMicrosecond);

}  // namespace
