/*
 * Tests the savestate file format and its loader with two contexts built from one cartridge image
 * that has a clock, a battery and 32 KiB of external RAM. The fixture scrambles both contexts with
 * different seeds, so any field that fails to travel from a to b shows up in a Snapshot
 * comparison. Corruption cases patch single bytes at fixed file offsets: a header, then the core
 * record, the memory blocks in a fixed order, and the picture unit record last. Messages on stdout
 * and stderr are captured and compared exactly, with the path filled in by substitute.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/cartridge.h"
#include "core/clock.h"
#include "core/context.h"
#include "datamod/data_mod.h"
#include "fake_platform.h"
#include "persist/battery.h"
#include "persist/savestate.h"
#include "ppu/ppu.h"
#include "support/data_mod_builder.h"
#include "support/rom_builder.h"
#include "support/temp_files.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

// File offsets of the body for the fixture's cartridge (32 KiB of external RAM).
constexpr size_t kCore = GB_SAVESTATE_HEADER_SIZE;
// SetUp asserts that the fixture's cartridge reports this size, so every offset derived from it
// holds.
constexpr size_t kEramSize = 0x8000;
constexpr size_t kPpu = kCore + GB_CORE_STATE_SIZE + kEramSize + GB_WRAM_SIZE + GB_VRAM_SIZE + GB_OAM_SIZE +
                        GB_HRAM_SIZE + GB_IO_SIZE;

// Everything a state file carries, as raw bytes. Defaulted equality compares every block, and the
// picture unit block is empty for a context without one.
struct Snapshot {
    std::vector<uint8_t> core, eram, wram, vram, oam, hram, io, ppu;
    bool operator==(const Snapshot&) const = default;
};

std::vector<uint8_t> bytes_of(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return {b, b + n};
}

// Context fields outside the core record are not compared here. That is why the round trip checks
// persistence_rejected and audio_sync separately.
Snapshot snapshot(const GBContext* ctx) {
    GBCoreState core;
    vexa_capture_core_state(ctx, &core);
    return {bytes_of(core.bytes, sizeof(core.bytes)), bytes_of(ctx->eram, ctx->eram_size),
            bytes_of(ctx->wram, GB_WRAM_SIZE),         bytes_of(ctx->vram, GB_VRAM_SIZE),
            bytes_of(ctx->oam, GB_OAM_SIZE),           bytes_of(ctx->hram, GB_HRAM_SIZE),
            bytes_of(ctx->io, GB_IO_SIZE),             bytes_of(ctx->ppu, ctx->ppu ? sizeof(GBPPU) : 0)};
}

// A pattern that depends on position, so shifted or swapped blocks differ. Seed 0x10 gives 0x10,
// 0x17, 0x1E at offsets 0, 1, 2, and from offset 256 on, i >> 8 adds a further step.
void fill(uint8_t* p, size_t n, uint8_t seed) {
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
}

// A machine far from power-on in every part the file carries.
void scramble(GBContext* ctx, uint8_t seed) {
    ctx->a = seed, ctx->b = seed + 1, ctx->c = seed + 2, ctx->h = seed + 3;
    ctx->sp = 0xC123, ctx->pc = 0x4567;
    ctx->f_z = 0, ctx->f_c = 1, ctx->ime = 1, ctx->halted = 1;
    ctx->wram_bank = 3, ctx->vram_bank = 1, ctx->ram_bank = 2, ctx->rom_bank = 5;
    ctx->ram_enabled = 1, ctx->rtc_mode = 1, ctx->rtc_reg = 0x0A;
    ctx->div_counter = 0xBEEF, ctx->tima_reload_state = 0x83;
    ctx->dma.active = 1, ctx->dma.progress = 77, ctx->dma.cycles_remaining = 332, ctx->dma.active_source_high = 0xC1;
    ctx->hdma.source = 0x1230, ctx->hdma.dest = 0x8800, ctx->hdma.blocks_remaining = 9;
    ctx->serial.active = 1, ctx->serial.cycles_remaining = 1000;
    // The remainder stays below 0x400000, which the loader rejects as a whole second, so the
    // scrambled state is still accepted.
    ctx->rtc.s = 33, ctx->rtc.dh = 0x41, ctx->rtc.cycle_remainder = 0x3ABCDE, ctx->rtc.active = 0;
    // cycles sits 256 below wraparound, and last_sync_cycles is 0x200 behind it. That is far
    // inside the gap the "a frame and more behind" case exceeds.
    ctx->cycles = 0xFFFFFF00u, ctx->total_cycles = 0x123456789ull, ctx->frame_cycles = 7000;
    ctx->last_sync_cycles = 0xFFFFFD00u;  // the picture unit a little behind, as benchmark runs leave it
    ctx->lcd_off = 1, ctx->lcd_off_start_cycles = 12, ctx->total_lcd_spans = 4;
    ctx->interpreter_instructions = 999, ctx->completed_frames = 321;
    ctx->interpreter_hotspots[0] = {1, 0, 2, 0xD000, {}, 10, 20, 30, 40};
    std::strcpy(ctx->config.host_configuration.policy_id, "policy");
    // The id differs from the one b receives in SetUp, so a round trip shows that the id travels
    // in the file.
    gb_context_set_save_id(ctx, "Other");
    fill(ctx->eram, ctx->eram_size, seed);
    fill(ctx->wram, GB_WRAM_SIZE, seed + 1);
    fill(ctx->vram, GB_VRAM_SIZE, seed + 2);
    fill(ctx->oam, GB_OAM_SIZE, seed + 3);
    fill(ctx->hram, GB_HRAM_SIZE, seed + 4);
    fill(ctx->io, GB_IO_SIZE, seed + 5);
    if (ctx->ppu) {
        fill(ctx->ppu->framebuffer, sizeof(ctx->ppu->framebuffer), seed + 6);
        ctx->ppu->lcdc = 0x11;  // off, as lcd_off says
        ctx->ppu->ly = 100, ctx->ppu->mode = GB_PPU_MODE_DRAW, ctx->ppu->sprites = 2;
        ctx->ppu->sprite_index[0] = 39, ctx->ppu->sprite_index[1] = 3;
    }
}

class SavestateTest : public ::testing::Test {
protected:
    void SetUp() override {
        rom = make_test_rom(0x10, 8, 3);  // MBC3 with clock and battery, 32 KiB RAM
        a = make_context_with_rom(rom);
        b = make_context_with_rom(rom);
        // ASSERT inside SetUp ends the test early, so later code can rely on both contexts and the
        // RAM size.
        ASSERT_TRUE(a && b && a->eram_size == kEramSize);
        scramble(a, 0x10);
        scramble(b, 0x80);
        // b keeps an id of its own, so a load that did not replace it would fail the "Other"
        // check.
        gb_context_set_save_id(b, "Orlenvale");
        path = temp_path("state.gbs");
    }
    void TearDown() override {
        gb_context_destroy(a);
        gb_context_destroy(b);
    }

    // Saves a's state and swallows the success message, so a test's own capture starts clean.
    std::vector<uint8_t> saved_file() {
        CaptureStdout();
        EXPECT_TRUE(gb_context_save_state_file(a, path.c_str()));
        GetCapturedStdout();
        return read_file(path);
    }

    std::vector<uint8_t> rom;
    GBContext* a = nullptr;
    GBContext* b = nullptr;
    std::string path;
};

// Each case sets one field in an otherwise zeroed context and expects exactly its little-endian
// bytes at its offset in the core record. For example, sp = 0x1234 gives 0x34, 0x12 at 0x008.
TEST(CoreState, EveryFieldAtItsOffsetAndGapsZero) {
    struct Case {
        size_t offset;
        std::vector<uint8_t> bytes;
        std::function<void(GBContext&)> set;
    };
    const std::vector<Case> cases = {
        {0x001, {0xA1}, [](GBContext& c) { c.a = 0xA1; }},
        {0x002, {0xC1}, [](GBContext& c) { c.c = 0xC1; }},
        {0x003, {0xB1}, [](GBContext& c) { c.b = 0xB1; }},
        {0x006, {0x11}, [](GBContext& c) { c.l = 0x11; }},
        {0x008, {0x34, 0x12}, [](GBContext& c) { c.sp = 0x1234; }},
        {0x00A, {0x78, 0x56}, [](GBContext& c) { c.pc = 0x5678; }},
        {0x00F, {1}, [](GBContext& c) { c.f_c = 1; }},
        {0x018, {1}, [](GBContext& c) { c.cgb_system_cycle_remainder = 1; }},
        {0x020, {1}, [](GBContext& c) { c.config.model = GB_MODEL_CGB; }},
        {0x120, {'I', 'd'}, [](GBContext& c) { std::strcpy(c.save_id, "Id"); }},
        {0x160, {0x05, 0x01}, [](GBContext& c) { c.rom_bank = 0x105; }},
        {0x163, {7}, [](GBContext& c) { c.wram_bank = 7; }},
        {0x16C, {0x0C}, [](GBContext& c) { c.rtc_reg = 0x0C; }},
        {0x170, {0x02, 0x01}, [](GBContext& c) { c.last_fallback_bank = 0x102; }},
        {0x172, {1}, [](GBContext& c) { c.coverage_gap = 1; }},
        {0x17A, {0x00, 0xD0}, [](GBContext& c) { c.last_fallback_pc = 0xD000; }},
        {0x17E, {0x80, 0xFF}, [](GBContext& c) { c.frame_last_fallback_pc = 0xFF80; }},
        {0x180, {0xCC, 0xAB}, [](GBContext& c) { c.div_counter = 0xABCC; }},
        {0x188, {160}, [](GBContext& c) { c.dma.progress = 160; }},
        {0x18A, {0x80, 0x02}, [](GBContext& c) { c.dma.cycles_remaining = 640; }},
        {0x18C, {8}, [](GBContext& c) { c.dma.start_delay = 8; }},
        {0x190, {0x10, 0x98}, [](GBContext& c) { c.hdma.dest = 0x9810; }},
        {0x196, {0x40, 0x00}, [](GBContext& c) { c.hdma_stall_cycles = 64; }},
        {0x1A0, {0x00, 0x10, 0, 0}, [](GBContext& c) { c.serial.cycles_remaining = 4096; }},
        {0x1B2, {1}, [](GBContext& c) { c.rtc.latch_state = 1; }},
        {0x1B8, {0x56, 0x34, 0x12}, [](GBContext& c) { c.rtc.cycle_remainder = 0x123456; }},
        {0x1C0, {1}, [](GBContext& c) { c.rtc.active = 1; }},
        {0x1C8, {1, 2, 3, 4}, [](GBContext& c) { c.cycles = 0x04030201; }},
        {0x1D0, {1, 0, 0, 0, 0, 0, 0, 9}, [](GBContext& c) { c.total_cycles = 0x0900000000000001ull; }},
        {0x1E4, {9}, [](GBContext& c) { c.run_start_cycles = 9; }},
        {0x1E9, {1}, [](GBContext& c) { c.lcd_off = 1; }},
        {0x200, {0x10}, [](GBContext& c) { c.last_lcd_off_span = 0x10; }},
        {0x218, {3}, [](GBContext& c) { c.total_lcd_spans = 3; }},
        {0x220, {4}, [](GBContext& c) { c.frame_fallbacks = 4; }},
        {0x228, {5}, [](GBContext& c) { c.dispatch_fallbacks = 5; }},
        {0x250, {6}, [](GBContext& c) { c.interp_cycles = 6; }},
        {0x258, {0x34, 0x12}, [](GBContext& c) { c.coverage_gap_pc = 0x1234; }},
        {0x260 + 40 + 4, {0x00, 0xC0}, [](GBContext& c) { c.interpreter_hotspots[1].pc = 0xC000; }},
        {0x4E0, {7}, [](GBContext& c) { c.completed_frames = 7; }},
    };
    // Raw zeroed storage is reused for every case, so unset fields are zero and no constructor
    // runs.
    auto* ctx = static_cast<GBContext*>(std::calloc(1, sizeof(GBContext)));
    for (const Case& c : cases) {
        std::memset(static_cast<void*>(ctx), 0, sizeof(GBContext));
        c.set(*ctx);
        GBCoreState core;
        vexa_capture_core_state(ctx, &core);
        std::vector<uint8_t> expected(GB_CORE_STATE_SIZE, 0);
        std::copy(c.bytes.begin(), c.bytes.end(), expected.begin() + c.offset);
        EXPECT_EQ(bytes_of(core.bytes, sizeof(core.bytes)), expected) << std::hex << c.offset;
    }

    // With every context byte set, exactly the gaps between fields stay zero.
    std::memset(static_cast<void*>(ctx), 0xA5, sizeof(GBContext));
    GBCoreState core;
    vexa_capture_core_state(ctx, &core);
    const std::vector<std::pair<size_t, size_t>> gaps = {
        {0x019, 7}, {0x16F, 1}, {0x183, 1}, {0x189, 1}, {0x18D, 1}, {0x195, 1}, {0x199, 3}, {0x19E, 2}, {0x1A4, 4},
        {0x1B3, 5}, {0x1C1, 7}, {0x1CC, 4}, {0x1EA, 2}, {0x204, 4}, {0x224, 4}, {0x25A, 6},
    };
    // The gaps are padding that capture must always zero. {0x019, 7} covers 0x019 to 0x01F,
    // between the byte at 0x018 and the model byte at 0x020.
    std::vector<uint8_t> expected(GB_CORE_STATE_SIZE, 0xA5);
    for (const auto& [at, n] : gaps) std::fill_n(expected.begin() + at, n, 0);
    EXPECT_EQ(bytes_of(core.bytes, sizeof(core.bytes)), expected);

    // Restoring into a zeroed context and capturing again must give back the same record, so every
    // stored byte survives a round trip.
    GBContext* fresh = static_cast<GBContext*>(std::calloc(1, sizeof(GBContext)));
    vexa_restore_core_state(fresh, &core);
    GBCoreState again;
    vexa_capture_core_state(fresh, &again);
    EXPECT_EQ(0, std::memcmp(again.bytes, core.bytes, sizeof(core.bytes)));
    std::free(fresh);
    std::free(ctx);
}

TEST(CoreState, FnvOfPublishedVectors) {
    // The empty input, passed as a null pointer with length zero, must give the starting value
    // without reading memory.
    EXPECT_EQ(vexa_fnv1a64(nullptr, 0), 0xCBF29CE484222325ull);
    EXPECT_EQ(vexa_fnv1a64(reinterpret_cast<const uint8_t*>("a"), 1), 0xAF63DC4C8601EC8Cull);
    EXPECT_EQ(vexa_fnv1a64(reinterpret_cast<const uint8_t*>("foobar"), 6), 0x85944171F73967E8ull);
}

TEST_F(SavestateTest, RoundTripRestoresEverythingStored) {
    // Set on b only to show that the load leaves this flag alone and rebuilds the audio sync.
    b->persistence_rejected = 1;
    b->audio_sync = {123, 456, 7, 1, 1};
    // Not touched by scramble, so set here to carry a nonzero value through the file.
    a->cgb_system_cycle_remainder = 1;
    const Snapshot expected = snapshot(a);

    CaptureStdout();
    ASSERT_TRUE(gb_context_save_state_file(a, path.c_str()));
    ASSERT_TRUE(gb_context_load_state_file(b, path.c_str()));
    EXPECT_EQ(GetCapturedStdout(), substitute("[VEXA] Saved state to %s\n[VEXA] Loaded state from %s\n", path));

    EXPECT_TRUE(snapshot(b) == expected);
    EXPECT_STREQ(b->save_id, "Other");
    EXPECT_EQ(b->persistence_rejected, 1);  // never part of a state
    EXPECT_EQ(b->audio_sync.pending_cycles, 0u);
    EXPECT_EQ(b->audio_sync.cycles_until_sample, 0u);
    // Rebuilt from the loaded divider counter, which scramble set to 0xBEEF on a.
    EXPECT_EQ(b->audio_sync.span_div, 0xBEEF);
    EXPECT_EQ(b->audio_sync.span_phase, 1);
    EXPECT_EQ(b->audio_sync.span_double_speed, 0);

    const std::vector<uint8_t> file = read_file(path);
    // The audio record is 192 bytes when a has one and absent otherwise. The file length and the
    // header field must agree on it.
    const size_t apu = a->apu ? 192 : 0;
    EXPECT_EQ(file.size(), kPpu + sizeof(GBPPU) + apu);
    GBSavestateHeader h;
    std::memcpy(&h, file.data(), sizeof(h));
    EXPECT_EQ(std::memcmp(file.data(), "GBSV", 4), 0);
    EXPECT_EQ(h.version, 9u);
    EXPECT_EQ(h.rom_hash, vexa_fnv1a64(rom.data(), rom.size()));
    EXPECT_EQ(h.rom_image_size, rom.size());
    EXPECT_EQ(h.eram_size, kEramSize);
    EXPECT_EQ(h.ppu_state_size, 161520u);
    EXPECT_EQ(h.apu_state_size, apu);
}

// Each case damages its own copy of a good file. The load must fail with exactly the given message
// and leave b byte for byte as it was.
TEST_F(SavestateTest, RejectedFilesLeaveContextUnchanged) {
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> corrupt;
        const char* message;  // %s is the path
    };
    const char* out_of_range = "[VEXA] Savestate state out of range for %s\n";
    const char* layout = "[VEXA] Savestate memory layout mismatch for %s\n";
    // Core offsets follow the layout checked in CoreState: 0x163 is the work RAM bank and 0x188 is
    // DMA progress. "DMA cycles 641" writes four bytes from 0x18A and folds in the start-delay
    // byte at 0x18C, so only the cycle count changes. A short core record is expected to fail with
    // no message at all.
    const std::vector<Case> cases = {
        {"empty file", [](auto& f) { f.clear(); }, "[VEXA] Failed to read savestate header: %s\n"},
        {"short header", [](auto& f) { f.resize(55); }, "[VEXA] Failed to read savestate header: %s\n"},
        {"magic", [](auto& f) { f[3] = 'X'; }, "[VEXA] Savestate has invalid magic: %s\n"},
        {"version", [](auto& f) { put_u32(f, 4, 8); },
         "[VEXA] Savestate version mismatch for %s (got 8, expected 9)\n"},
        {"image size", [](auto& f) { put_u32(f, 16, 0x10000); }, "[VEXA] Savestate ROM mismatch for %s\n"},
        {"image hash", [](auto& f) { f[8] ^= 1; }, "[VEXA] Savestate ROM mismatch for %s\n"},
        {"external RAM size", [](auto& f) { put_u32(f, 20, 0x2000); }, layout},
        {"work RAM size", [](auto& f) { put_u32(f, 24, 0x2000); }, layout},
        {"video RAM size", [](auto& f) { put_u32(f, 28, 0x2000); }, layout},
        {"OAM size", [](auto& f) { put_u32(f, 32, 0x9F); }, layout},
        {"high RAM size", [](auto& f) { put_u32(f, 36, 0x80); }, layout},
        {"I/O size", [](auto& f) { put_u32(f, 40, 0x80); }, layout},
        {"PPU size", [](auto& f) { put_u32(f, 44, 0); }, "[VEXA] Savestate PPU layout mismatch for %s\n"},
        {"APU size", [](auto& f) { f[48] ^= 0x40; }, "[VEXA] Savestate APU layout mismatch for %s\n"},
        {"short core record", [](auto& f) { f.resize(kCore + 100); }, ""},
        {"short work RAM", [](auto& f) { f.resize(kCore + GB_CORE_STATE_SIZE + kEramSize + 10); },
         "[VEXA] Failed to load savestate data: %s\n"},
        {"short PPU record", [](auto& f) { f.resize(kPpu + sizeof(GBPPU) - 1); },
         "[VEXA] Failed to load savestate data: %s\n"},
        {"work RAM bank 0", [](auto& f) { f[kCore + 0x163] = 0; }, out_of_range},
        {"work RAM bank 8", [](auto& f) { f[kCore + 0x163] = 8; }, out_of_range},
        {"video RAM bank 2", [](auto& f) { f[kCore + 0x164] = 2; }, out_of_range},
        {"external RAM bank 16", [](auto& f) { f[kCore + 0x162] = 16; }, out_of_range},
        {"clock register 7", [](auto& f) { f[kCore + 0x16C] = 7; }, out_of_range},
        {"model 2", [](auto& f) { f[kCore + 0x20] = 2; }, out_of_range},
        {"other cartridge type", [](auto& f) { f[kCore + 0x165] = 0x13; }, out_of_range},
        {"unterminated save id", [](auto& f) { std::fill_n(f.begin() + kCore + 0x120, 64, 'A'); }, out_of_range},
        {"unterminated policy id",
         [](auto& f) { std::fill_n(f.begin() + kCore + 0x20 + 0x70, 76, 'P'); }, out_of_range},
        {"unterminated digest text",
         [](auto& f) { std::fill_n(f.begin() + kCore + 0x20 + 0xBC, 68, 'D'); }, out_of_range},
        {"DMA progress 161", [](auto& f) { f[kCore + 0x188] = 161; }, out_of_range},
        {"DMA cycles 641", [](auto& f) { put_u32(f, kCore + 0x18A, 641 | (f[kCore + 0x18C] << 16)); },
         out_of_range},
        {"DMA start delay 9", [](auto& f) { f[kCore + 0x18C] = 9; }, out_of_range},
        {"HDMA blocks 129", [](auto& f) { f[kCore + 0x192] = 129; }, out_of_range},
        {"serial cycles 4097", [](auto& f) { put_u32(f, kCore + 0x1A0, 4097); }, out_of_range},
        {"clock remainder of a whole second", [](auto& f) { put_u64(f, kCore + 0x1B8, 0x400000); }, out_of_range},
        {"PPU mode 4", [](auto& f) { put_u32(f, kPpu + 0x1C, 4); }, out_of_range},
        {"PPU line 154", [](auto& f) { f[kPpu + 0x04] = 154; }, out_of_range},
        {"PPU 11 objects", [](auto& f) { f[kPpu + 0x30] = 11; }, out_of_range},
        {"PPU object index 40", [](auto& f) { f[kPpu + 0x31 + 1] = 40; }, out_of_range},
        // Counters out of step: one byte makes the picture unit owe 2^32 cycles, or a budget already spent.
        {"clock behind the picture unit", [](auto& f) { f[kCore + 0x1C9] = 0xF0; }, out_of_range},
        {"picture unit a frame and more behind", [](auto& f) { put_u32(f, kCore + 0x1DC, 0xFFFEEC00u); },
         out_of_range},
        {"run budget spent", [](auto& f) { put_u32(f, kCore + 0x1E0, 0x100); }, out_of_range},
        // A budget belongs to the scheduler run that set it, and none is running when a file is loaded.
        {"run budget left",
         [](auto& f) {
             // With the start left at 0, a budget of 0x100 is long spent by 0xFFFFFF00 cycles.
             // Starting it at the saved count leaves it whole, which must still be refused.
             put_u32(f, kCore + 0x1E0, 0x100);
             put_u32(f, kCore + 0x1E4, 0xFFFFFF00u);  // started at `cycles`
         },
         out_of_range},
        // The LCD-off byte and the picture unit's LCD switch (LCDC bit 7) tell the same thing.
        {"LCD off, picture unit on", [](auto& f) { f[kPpu + 0x00] |= 0x80; }, out_of_range},
        {"LCD on, picture unit off", [](auto& f) { f[kCore + 0x1E9] = 0; }, out_of_range},
        // Bytes that only ever hold 0 or 1.
        {"double speed 2", [](auto& f) { f[kCore + 0x017] = 2; }, out_of_range},
        {"double speed on a DMG", [](auto& f) { f[kCore + 0x017] = 1; }, out_of_range},
        {"compatibility mode 2", [](auto& f) { f[kCore + 0x24] = 2; }, out_of_range},
        {"carry 2", [](auto& f) { f[kCore + 0x00F] = 2; }, out_of_range},
        {"IME 0xFF", [](auto& f) { f[kCore + 0x010] = 0xFF; }, out_of_range},
        {"half cycle carry 2", [](auto& f) { f[kCore + 0x018] = 2; }, out_of_range},
        {"clock chip running 2", [](auto& f) { f[kCore + 0x1C0] = 2; }, out_of_range},
        {"DMA active 2", [](auto& f) { f[kCore + 0x184] = 2; }, out_of_range},
    };
    // One baseline serves every case, because each case must leave b untouched.
    const std::vector<uint8_t> good = saved_file();
    const Snapshot before = snapshot(b);
    for (const Case& c : cases) {
        std::vector<uint8_t> file = good;
        c.corrupt(file);
        // The damaged copy replaces the file at the fixture path before each load.
        write_file(path, file);
        CaptureStderr();
        EXPECT_FALSE(gb_context_load_state_file(b, path.c_str())) << c.name;
        EXPECT_EQ(GetCapturedStderr(), substitute(c.message, path)) << c.name;
        EXPECT_TRUE(snapshot(b) == before) << c.name;
    }
}

// Each case saves from some source, optionally edits the file, loads it into b and checks fields
// that can only have come from the file.
TEST_F(SavestateTest, AcceptedVariants) {
    GBConfig cgb;
    gb_default_config(&cgb);
    cgb.model = GB_MODEL_CGB;
    struct Case {
        const char* name;
        std::function<GBContext*()> source;  // the context whose state is saved
        std::function<void(std::vector<uint8_t>&)> edit;
        std::function<void(const GBContext*)> check;
    };
    const std::vector<Case> cases = {
        {"extra bytes appended", [&] { return a; }, [](auto& f) { f.insert(f.end(), 100, 0xEE); },
         [](const GBContext* c) { EXPECT_EQ(c->a, 0x10); }},
        {"colour state into a monochrome context",
         [&] {
             GBContext* c = make_context_with_rom(rom, &cgb);
             // scramble gave b a work RAM bank of 3, so a 5 after loading can only come from this
             // file.
             c->wram_bank = 5;
             return c;
         },
         [](auto&) {}, [](const GBContext* c) {
             EXPECT_EQ(c->config.model, GB_MODEL_CGB);
             EXPECT_EQ(c->wram_bank, 5);
         }},
        {"saved with a data mod active",
         [&] {
             // The mod file is written at path and then overwritten by the save. A loaded context
             // with no mod shows that mods are not part of a state.
             write_file(path, build_data_mod(rom, {{0x150, {0x99}}}));
             EXPECT_EQ(vexa_data_mod_load_file(a, path.c_str()), GBDataModStatus::Ok);
             return a;
         },
         [](auto&) {}, [](const GBContext* c) { EXPECT_EQ(c->data_mod, nullptr); }},
    };
    for (const Case& c : cases) {
        GBContext* src = c.source();
        CaptureStdout();
        ASSERT_TRUE(gb_context_save_state_file(src, path.c_str())) << c.name;
        std::vector<uint8_t> file = read_file(path);
        c.edit(file);
        write_file(path, file);
        EXPECT_TRUE(gb_context_load_state_file(b, path.c_str())) << c.name;
        GetCapturedStdout();
        c.check(b);
        // a belongs to the fixture, so only contexts built by a case are destroyed here.
        if (src != a) gb_context_destroy(src);
    }
}

// Whatever the loaders before it accept, a savestate written afterwards loads again.
TEST(SavestateAfterLoads, ASaveLoadsAgain) {
    const std::vector<uint8_t> rom = make_test_rom(0x10, 8, 3);
    const std::string budgeted = temp_path("budgeted.gbs");
    const std::string saved = temp_path("saved.gbs");
    GBContext* src = make_context_with_rom(rom);
    // An unspent budget at save time, which the first case's load must refuse.
    src->run_budget = 0x1000;
    src->run_start_cycles = src->cycles;
    CaptureStdout();
    const bool budget_saved = gb_context_save_state_file(src, budgeted.c_str());
    GetCapturedStdout();
    ASSERT_TRUE(budget_saved);
    gb_context_destroy(src);

    struct Case {
        const char* name;
        std::function<void(GBContext*, FakePlatform&)> load;  // what comes into the machine before the save
    };
    const std::vector<Case> cases = {
        // Refusing the file is as good as carrying no budget.
        {"a savestate with a run budget left",
         [&](GBContext* ctx, FakePlatform&) { gb_context_load_state_file(ctx, budgeted.c_str()); }},
        {"a clock record with latch state 2",
         [](GBContext* ctx, FakePlatform& p) {
             GBRealTimeClockRecord r = {};
             r.magic = GB_RTC_RECORD_MAGIC;
             r.version = GB_RTC_RECORD_VERSION;
             // A latch state outside 0 and 1, stored as a clock record that the install picks up
             // under the save id set below.
             r.latch_state = 2;
             const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
             p.rtc["Orlenvale"].assign(bytes, bytes + sizeof(r));
             gb_context_set_save_id(ctx, "Orlenvale");
             p.install(ctx);  // the first table loads battery RAM and the clock record
         }},
    };
    for (const Case& c : cases) {
        FakePlatform p;
        GBContext* ctx = make_context_with_rom(rom);
        GBContext* again = make_context_with_rom(rom);
        CaptureStdout();
        CaptureStderr();
        c.load(ctx, p);
        gb_add_cycles(ctx, 0x2000);  // the machine runs on before it is saved
        const bool stored = gb_context_save_state_file(ctx, saved.c_str());
        const bool loaded = gb_context_load_state_file(again, saved.c_str());
        GetCapturedStdout();
        const std::string err = GetCapturedStderr();
        // Neither input may leave the context flagged as having rejected its persistence data.
        EXPECT_EQ(ctx->persistence_rejected, 0) << c.name;
        EXPECT_TRUE(stored) << c.name;
        EXPECT_TRUE(loaded) << c.name << ": " << err;
        // Detaches the fake's table, so ctx holds no callbacks into this case's p when it is
        // destroyed.
        ctx->callbacks = {};
        gb_context_destroy(ctx);
        gb_context_destroy(again);
    }
}

// A save that fails part-way (here a file-size cap, as a full disk) keeps the slot's previous savestate whole.
TEST_F(SavestateTest, AFailedSaveKeepsThePreviousFile) {
    const std::vector<uint8_t> previous = saved_file();
    scramble(a, 0x33);
    CaptureStderr();
    {
        // The cap lasts only for this scope, so the retry below writes freely. A third of the
        // previous size cuts the write partway through.
        const FileSizeLimit cap(previous.size() / 3);
        EXPECT_FALSE(gb_context_save_state_file(a, path.c_str()));
    }
    EXPECT_EQ(GetCapturedStderr(), substitute("[VEXA] Failed to write savestate: %s\n", path));
    EXPECT_EQ(read_file(path), previous);
    // No temporary file beside the slot may remain, whether the save fails or succeeds.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp-v1"));

    CaptureStdout();
    EXPECT_TRUE(gb_context_save_state_file(a, path.c_str()));
    EXPECT_EQ(GetCapturedStdout(), substitute("[VEXA] Saved state to %s\n", path));
    // After the rescramble with seed 0x33, the new file must differ from the one kept through the
    // failure.
    EXPECT_NE(read_file(path), previous);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp-v1"));
}

TEST_F(SavestateTest, PreconditionsAndUnopenablePaths) {
    GBContext* no_image = gb_context_create(nullptr);
    CaptureStderr();
    // Null and image-less contexts, and empty or null paths, fail without any message on stderr.
    for (GBContext* ctx : {static_cast<GBContext*>(nullptr), no_image}) {
        EXPECT_FALSE(gb_context_save_state_file(ctx, path.c_str()));
        EXPECT_FALSE(gb_context_load_state_file(ctx, path.c_str()));
    }
    EXPECT_FALSE(gb_context_save_state_file(a, ""));
    EXPECT_FALSE(gb_context_save_state_file(a, nullptr));
    EXPECT_FALSE(gb_context_load_state_file(a, ""));
    EXPECT_EQ(GetCapturedStderr(), "");
    gb_context_destroy(no_image);

    // The directory does not exist, so opening fails for both writing and reading, with one
    // message each.
    const std::string missing = temp_path("no-such-dir") + "/state.gbs";
    const Snapshot before = snapshot(a);
    CaptureStderr();
    EXPECT_FALSE(gb_context_save_state_file(a, missing.c_str()));
    EXPECT_FALSE(gb_context_load_state_file(a, missing.c_str()));
    EXPECT_EQ(GetCapturedStderr(), substitute("[VEXA] Failed to open savestate for writing: %s\n"
                                              "[VEXA] Failed to open savestate for reading: %s\n",
                                              missing));
    // Neither failed call may change a.
    EXPECT_TRUE(snapshot(a) == before);
}

}  // namespace
