#include "persist/savestate.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "audio/apu.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/cycles.h"
#include "persist/input_file.h"
#include "persist/staged_file.h"
#include "ppu/ppu.h"

// Records travel as their in-memory bytes, so the file format is the little-endian layout.
static_assert(std::endian::native == std::endian::little, "savestates store little-endian host records");
static_assert(sizeof(GBCoreState) == GB_CORE_STATE_SIZE);

namespace {

constexpr uint64_t kFnvOffsetBasis = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
// How far the picture unit may trail the clock in a stored machine: benchmark runs catch it up every 1024
// cycles; a whole frame leaves room and bounds what a load can cost.
constexpr uint32_t kMaxPictureUnitLag = GB_FRAME_CYCLES;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t[], FreeDeleter>;

Buffer allocate(size_t size) { return Buffer(static_cast<uint8_t*>(std::malloc(size ? size : 1))); }

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Every field of the core record at its offset; the gaps between them stay zero. One list serves
// capture and restore, so the two can never disagree.
template <typename Context, typename Op>
void visit_core_fields(Context& c, Op&& op) {
    op(0x000, c.f); op(0x001, c.a); op(0x002, c.c); op(0x003, c.b);
    op(0x004, c.e); op(0x005, c.d); op(0x006, c.l); op(0x007, c.h);
    op(0x008, c.sp);
    op(0x00A, c.pc);
    op(0x00C, c.f_z); op(0x00D, c.f_n); op(0x00E, c.f_h); op(0x00F, c.f_c);
    op(0x010, c.ime); op(0x011, c.ime_pending); op(0x012, c.halted); op(0x013, c.stopped);
    op(0x014, c.stop_mode_active); op(0x015, c.halt_bug); op(0x016, c.single_step);
    op(0x017, c.cgb_double_speed); op(0x018, c.cgb_system_cycle_remainder);
    op(0x020, c.config);
    op(0x120, c.save_id);
    op(0x160, c.rom_bank);
    op(0x162, c.ram_bank); op(0x163, c.wram_bank); op(0x164, c.vram_bank);
    op(0x165, c.mbc_type); op(0x166, c.ram_enabled); op(0x167, c.mbc_mode); op(0x168, c.rom_bank_lower);
    op(0x169, c.rom_bank_upper); op(0x16A, c.mbc1_multicart); op(0x16B, c.rtc_mode); op(0x16C, c.rtc_reg);
    op(0x16D, c.last_joypad);
    op(0x16E, c.fallback_taken);
    op(0x170, c.last_fallback_bank);
    op(0x172, c.coverage_gap);
    op(0x173, c.coverage_gap_opcode);
    op(0x174, c.coverage_gap_bank);
    op(0x176, c.frame_first_fallback_bank);
    op(0x178, c.frame_last_fallback_bank);
    op(0x17A, c.last_fallback_pc);
    op(0x17C, c.frame_first_fallback_pc);
    op(0x17E, c.frame_last_fallback_pc);
    op(0x180, c.div_counter);
    op(0x182, c.tima_reload_state);
    op(0x184, c.dma.active); op(0x185, c.dma.start_pending); op(0x186, c.dma.source_high);
    op(0x187, c.dma.active_source_high); op(0x188, c.dma.progress); op(0x18A, c.dma.cycles_remaining);
    op(0x18C, c.dma.start_delay);
    op(0x18E, c.hdma.source); op(0x190, c.hdma.dest); op(0x192, c.hdma.blocks_remaining);
    op(0x193, c.hdma.active); op(0x194, c.hdma.hblank_mode);
    op(0x196, c.hdma_stall_cycles); op(0x198, c.hdma_stall_in_progress);
    op(0x19C, c.serial.active); op(0x19D, c.serial.fast_clock); op(0x1A0, c.serial.cycles_remaining);
    op(0x1A8, c.rtc.s); op(0x1A9, c.rtc.m); op(0x1AA, c.rtc.h); op(0x1AB, c.rtc.dl); op(0x1AC, c.rtc.dh);
    op(0x1AD, c.rtc.latched_s); op(0x1AE, c.rtc.latched_m); op(0x1AF, c.rtc.latched_h);
    op(0x1B0, c.rtc.latched_dl); op(0x1B1, c.rtc.latched_dh); op(0x1B2, c.rtc.latch_state);
    op(0x1B8, c.rtc.cycle_remainder); op(0x1C0, c.rtc.active);
    op(0x1C8, c.cycles);
    op(0x1D0, c.total_cycles);
    op(0x1D8, c.frame_cycles); op(0x1DC, c.last_sync_cycles); op(0x1E0, c.run_budget);
    op(0x1E4, c.run_start_cycles);
    op(0x1E8, c.frame_done);
    op(0x1E9, c.lcd_off);
    op(0x1EC, c.lcd_off_start_cycles); op(0x1F0, c.lcd_off_start_frame_cycles);
    op(0x1F4, c.frame_lcd_off_cycles); op(0x1F8, c.lcd_transitions);
    op(0x1FC, c.lcd_spans); op(0x200, c.last_lcd_off_span);
    op(0x208, c.total_lcd_off_cycles); op(0x210, c.total_lcd_transitions);
    op(0x218, c.total_lcd_spans);
    op(0x220, c.frame_fallbacks);
    op(0x228, c.dispatch_fallbacks);
    op(0x230, c.interpreter_entries); op(0x238, c.interpreter_instructions);
    op(0x240, c.interpreter_cycles); op(0x248, c.interp_instr);
    op(0x250, c.interp_cycles);
    op(0x258, c.coverage_gap_pc);
    op(0x260, c.interpreter_hotspots);
    op(0x4E0, c.completed_frames);
}

static_assert(0x4E0 + sizeof(uint64_t) == GB_CORE_STATE_SIZE);
static_assert(sizeof(GBContext::interpreter_hotspots) == 640);

bool has_terminator(const char* text, size_t size) { return std::memchr(text, '\0', size) != nullptr; }

// Flags and switches the machine only ever sets to 0 or 1: any other value leaves it in a state it cannot leave
// (a speed that never toggles back, a model neither native nor compatible, carries of 2).
bool all_flags(std::initializer_list<uint8_t> bytes) {
    for (const uint8_t b : bytes) {
        if (b > 1) return false;
    }
    return true;
}

bool flags_in_range(const GBContext& s) {
    return all_flags({s.f_z, s.f_n, s.f_h, s.f_c, s.ime, s.ime_pending, s.halted, s.stopped, s.stop_mode_active,
                      s.halt_bug, s.single_step, s.cgb_double_speed, s.cgb_system_cycle_remainder,
                      s.config.cgb_compatibility_mode, s.ram_enabled, s.mbc_mode, s.rtc_mode, s.frame_done, s.lcd_off,
                      s.dma.active, s.dma.start_pending, s.hdma.active, s.hdma.hblank_mode, s.hdma_stall_in_progress,
                      s.serial.active, s.serial.fast_clock, s.rtc.active, s.rtc.latch_state}) &&
           (s.cgb_double_speed == 0 || gb_is_cgb_native(&s));
}

// Counters kept in step with `cycles`: the picture unit trails the clock by a few hundred cycles at most; a
// counter a little ahead would cost a catch-up of 2^32 cycles. A run budget belongs to the scheduler run that set
// it and is gone when the run returns, so a machine saved between runs carries none: one loaded would be spent
// soon after, and every later save would carry it.
bool counters_in_step(const GBContext& s) {
    return s.cycles - s.last_sync_cycles <= kMaxPictureUnitLag && s.run_budget == 0;
}

// Fields that index memories, count down loops or select hardware: a file is outside input.
// `s` holds the restored record, `live` the context it would replace.
bool core_state_in_range(const GBContext& s, const GBContext& live) {
    const GBHostConfiguration& host = s.config.host_configuration;
    return s.config.model <= GB_MODEL_CGB && flags_in_range(s) && counters_in_step(s) &&
           has_terminator(s.save_id, sizeof(s.save_id)) &&
           has_terminator(host.policy_id, sizeof(host.policy_id)) &&
           has_terminator(host.sha256, sizeof(host.sha256)) &&
           s.mbc_type == live.mbc_type && s.mbc1_multicart == live.mbc1_multicart &&
           s.wram_bank >= 1 && s.wram_bank <= 7 && s.vram_bank <= 1 && s.ram_bank <= 0x0F &&
           (s.rtc_reg == 0 || (s.rtc_reg >= 0x08 && s.rtc_reg <= 0x0C)) &&
           s.dma.progress <= 160 && s.dma.cycles_remaining <= 640 && s.dma.start_delay <= 8 &&
           s.hdma.blocks_remaining <= 0x80 &&
           s.serial.cycles_remaining <= 4096 &&
           s.rtc.cycle_remainder < GB_CYCLES_PER_SECOND;
}

template <typename T>
T field_at(const uint8_t* raw, size_t offset) {
    T value;
    std::memcpy(&value, raw + offset, sizeof(value));
    return value;
}

// The picture unit's mode, line and the line's object list, read from its raw record; and its LCD switch, which
// the context's LCD-off byte follows (`s` holds the restored record).
bool ppu_state_in_range(const uint8_t* raw, const GBContext& s) {
    const bool lcd_on = (field_at<uint8_t>(raw, offsetof(GBPPU, lcdc)) & 0x80) != 0;
    if (lcd_on == (s.lcd_off != 0)) return false;
    const auto mode = field_at<uint32_t>(raw, offsetof(GBPPU, mode));
    const auto visible_mode = field_at<uint8_t>(raw, offsetof(GBPPU, visible_mode));
    const auto ly = field_at<uint8_t>(raw, offsetof(GBPPU, ly));
    const auto sprites = field_at<uint8_t>(raw, offsetof(GBPPU, sprites));
    if (mode > GB_PPU_MODE_DRAW || visible_mode > 3 || ly > 153 || sprites > 10) return false;
    for (unsigned i = 0; i < sprites; ++i) {
        if (raw[offsetof(GBPPU, sprite_index) + i] >= 40) return false;
    }
    return true;
}

bool state_file_preconditions(const GBContext* ctx, const char* path) {
    return ctx && path && *path && ctx->rom_image && ctx->rom_image_size != 0 && ctx->wram && ctx->vram &&
           ctx->oam && ctx->hram && ctx->io;
}

uint64_t eram_block_size(const GBContext* ctx) { return ctx->eram ? ctx->eram_size : 0; }
uint32_t ppu_block_size(const GBContext* ctx) { return ctx->ppu ? sizeof(GBPPU) : 0; }
uint32_t apu_block_size(const GBContext* ctx) {
    return ctx->apu ? static_cast<uint32_t>(gb_audio_state_size()) : 0;
}

struct MemoryBlock {
    uint8_t* data;
    size_t size;
};

// The plain memory blocks in file order; the sound unit's record follows them.
int memory_blocks(GBContext* ctx, MemoryBlock out[7]) {
    int n = 0;
    if (eram_block_size(ctx) != 0) out[n++] = {ctx->eram, static_cast<size_t>(ctx->eram_size)};
    out[n++] = {ctx->wram, GB_WRAM_SIZE};
    out[n++] = {ctx->vram, GB_VRAM_SIZE};
    out[n++] = {ctx->oam, GB_OAM_SIZE};
    out[n++] = {ctx->hram, GB_HRAM_SIZE};
    out[n++] = {ctx->io, GB_IO_SIZE};
    if (ctx->ppu) out[n++] = {reinterpret_cast<uint8_t*>(ctx->ppu), sizeof(GBPPU)};
    return n;
}

bool read_all(FILE* f, void* data, size_t size) { return size == 0 || std::fread(data, 1, size, f) == size; }

}  // namespace

uint64_t vexa_fnv1a64(const uint8_t* data, size_t size) {
    uint64_t hash = kFnvOffsetBasis;
    for (size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= kFnvPrime;
    }
    return hash;
}

void vexa_savestate_build_header(const GBContext* ctx, GBSavestateHeader* out) {
    std::memset(out, 0, sizeof(*out));
    out->magic = GB_SAVESTATE_MAGIC;
    out->version = GB_SAVESTATE_VERSION;
    out->rom_hash = ctx->rom_image ? vexa_fnv1a64(ctx->rom_image, ctx->rom_image_size) : kFnvOffsetBasis;
    out->rom_image_size = static_cast<uint32_t>(ctx->rom_image_size);
    out->eram_size = static_cast<uint32_t>(eram_block_size(ctx));
    out->wram_size = GB_WRAM_SIZE;
    out->vram_size = GB_VRAM_SIZE;
    out->oam_size = GB_OAM_SIZE;
    out->hram_size = GB_HRAM_SIZE;
    out->io_size = GB_IO_SIZE;
    out->ppu_state_size = ppu_block_size(ctx);
    out->apu_state_size = apu_block_size(ctx);
}

void vexa_capture_core_state(const GBContext* ctx, GBCoreState* out) {
    std::memset(out->bytes, 0, sizeof(out->bytes));
    visit_core_fields(*ctx, [out](size_t offset, const auto& field) {
        std::memcpy(out->bytes + offset, &field, sizeof(field));
    });
}

void vexa_restore_core_state(GBContext* ctx, const GBCoreState* in) {
    visit_core_fields(*ctx, [in](size_t offset, auto& field) {
        std::memcpy(&field, in->bytes + offset, sizeof(field));
    });
}

bool gb_context_save_state_file(GBContext* ctx, const char* path) {
    if (!state_file_preconditions(ctx, path)) return false;
    vexa_audio_sync(ctx);

    GBSavestateHeader header;
    vexa_savestate_build_header(ctx, &header);
    GBCoreState core;
    vexa_capture_core_state(ctx, &core);
    const uint32_t apu_size = apu_block_size(ctx);
    Buffer apu;
    if (apu_size != 0) {
        apu = allocate(apu_size);
        if (!apu || !gb_audio_save_state(ctx->apu, apu.get(), apu_size)) {
            std::fprintf(stderr, "[VEXA] Failed to serialize APU state for savestate: %s\n", path);
            std::fprintf(stderr, "[VEXA] Failed to write savestate: %s\n", path);
            return false;
        }
    }

    // The file is written whole beside the target and only then replaces it: a save that fails part-way (a
    // full disk, a size limit) keeps the previous savestate of the slot.
    GBStagedBlock blocks[10] = {{&header, sizeof(header)}, {core.bytes, sizeof(core.bytes)}};
    size_t count = 2;
    MemoryBlock memories[7];
    const int memory_count = memory_blocks(ctx, memories);
    for (int i = 0; i < memory_count; ++i) blocks[count++] = {memories[i].data, memories[i].size};
    if (apu_size != 0) blocks[count++] = {apu.get(), apu_size};

    const GBStagedOutcome out = vexa_write_staged_file(path, blocks, count);
    if (out.status == GBStagedStatus::StageFailed) {
        std::fprintf(stderr, "[VEXA] Failed to open savestate for writing: %s\n", path);
        return false;
    }
    if (out.status != GBStagedStatus::Replaced) {
        std::fprintf(stderr, "[VEXA] Failed to write savestate: %s\n", path);
        return false;
    }
    std::printf("[VEXA] Saved state to %s\n", path);
    return true;
}

bool gb_context_load_state_file(GBContext* ctx, const char* path) {
    if (!state_file_preconditions(ctx, path)) return false;

    File f(vexa_open_input_file(path).file);
    if (!f) {
        std::fprintf(stderr, "[VEXA] Failed to open savestate for reading: %s\n", path);
        return false;
    }
    GBSavestateHeader h;
    if (!read_all(f.get(), &h, sizeof(h))) {
        std::fprintf(stderr, "[VEXA] Failed to read savestate header: %s\n", path);
        return false;
    }
    if (h.magic != GB_SAVESTATE_MAGIC) {
        std::fprintf(stderr, "[VEXA] Savestate has invalid magic: %s\n", path);
        return false;
    }
    if (h.version != GB_SAVESTATE_VERSION) {
        std::fprintf(stderr, "[VEXA] Savestate version mismatch for %s (got %u, expected %u)\n", path, h.version,
                     GB_SAVESTATE_VERSION);
        return false;
    }
    if (h.rom_image_size != static_cast<uint32_t>(ctx->rom_image_size) ||
        h.rom_hash != vexa_fnv1a64(ctx->rom_image, ctx->rom_image_size)) {
        std::fprintf(stderr, "[VEXA] Savestate ROM mismatch for %s\n", path);
        return false;
    }
    if (h.eram_size != eram_block_size(ctx) || h.wram_size != GB_WRAM_SIZE || h.vram_size != GB_VRAM_SIZE ||
        h.oam_size != GB_OAM_SIZE || h.hram_size != GB_HRAM_SIZE || h.io_size != GB_IO_SIZE) {
        std::fprintf(stderr, "[VEXA] Savestate memory layout mismatch for %s\n", path);
        return false;
    }
    if (h.ppu_state_size != ppu_block_size(ctx)) {
        std::fprintf(stderr, "[VEXA] Savestate PPU layout mismatch for %s\n", path);
        return false;
    }
    if (h.apu_state_size != apu_block_size(ctx)) {
        std::fprintf(stderr, "[VEXA] Savestate APU layout mismatch for %s\n", path);
        return false;
    }

    GBCoreState core;
    if (!read_all(f.get(), core.bytes, sizeof(core.bytes))) return false;

    // Each block into a buffer of its own: nothing of the context changes until all of it checked out.
    MemoryBlock blocks[7];
    const int count = memory_blocks(ctx, blocks);
    Buffer loaded[7];
    Buffer apu;
    bool read_ok = true;
    for (int i = 0; read_ok && i < count; ++i) {
        loaded[i] = allocate(blocks[i].size);
        read_ok = loaded[i] && read_all(f.get(), loaded[i].get(), blocks[i].size);
    }
    if (read_ok && h.apu_state_size != 0) {
        apu = allocate(h.apu_state_size);
        read_ok = apu && read_all(f.get(), apu.get(), h.apu_state_size);
    }
    auto scratch = std::unique_ptr<GBContext, FreeDeleter>(static_cast<GBContext*>(std::malloc(sizeof(GBContext))));
    if (!read_ok || !scratch) {
        std::fprintf(stderr, "[VEXA] Failed to load savestate data: %s\n", path);
        return false;
    }
    f.reset();

    std::memcpy(static_cast<void*>(scratch.get()), ctx, sizeof(GBContext));
    vexa_restore_core_state(scratch.get(), &core);
    bool in_range = core_state_in_range(*scratch, *ctx);
    if (ctx->ppu) in_range = in_range && ppu_state_in_range(loaded[count - 1].get(), *scratch);
    if (!in_range) {
        std::fprintf(stderr, "[VEXA] Savestate state out of range for %s\n", path);
        return false;
    }

    // The sound unit goes first so that its refusal still leaves the whole context as it was.
    if (apu) {
        Buffer backup = allocate(h.apu_state_size);
        const bool backed_up = backup && gb_audio_save_state(ctx->apu, backup.get(), h.apu_state_size);
        if (!gb_audio_load_state(ctx->apu, apu.get(), h.apu_state_size)) {
            if (backed_up) gb_audio_load_state(ctx->apu, backup.get(), h.apu_state_size);
            std::fprintf(stderr, "[VEXA] Failed to restore APU state from savestate: %s\n", path);
            return false;
        }
    }
    for (int i = 0; i < count; ++i) std::memcpy(blocks[i].data, loaded[i].get(), blocks[i].size);
    vexa_restore_core_state(ctx, &core);

    GBAudioSyncState& sync = ctx->audio_sync;
    sync.pending_cycles = 0;
    sync.cycles_until_sample = 0;
    sync.span_div = ctx->div_counter;
    sync.span_phase = ctx->cgb_system_cycle_remainder & 1;
    sync.span_double_speed = ctx->cgb_double_speed != 0 ? 1 : 0;

    std::printf("[VEXA] Loaded state from %s\n", path);
    return true;
}
