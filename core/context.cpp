/*
 * Creates, resets and destroys the emulated machine's context record. gb_context_create reads the
 * picture-unit trace settings from the environment once per process and allocates the context and
 * its memories zero-filled. It creates the picture unit, and the sound unit when the configuration
 * enables it, then calls gb_context_reset with power_on set so registers and I/O bytes take their
 * power-on values before any trace file is opened. gb_context_reset clears run state and counters
 * and, on power-on, loads the register file chosen per machine kind and the kPowerOnIo table.
 * gb_context_destroy saves battery RAM when allowed, closes trace files and frees everything the
 * context points to.
 */
#include "core/context.h"

#include <cstdlib>
#include <cstring>

#include "audio/apu.h"
#include "audio/audio_stats.h"
#include "core/cartridge.h"
#include "core/io_registers.h"
#include "core/port_hooks.h"
#include "datamod/data_mod.h"
#include "persist/battery.h"
#include "ppu/ppu.h"

// Set to 1 on the first read_ppu_trace_environment call, so later contexts reuse the settings
// without reading the environment again.
uint8_t vexa_ppu_trace_config_loaded = 0;
char* vexa_ppu_trace_filename = nullptr;
uint64_t vexa_ppu_trace_start_frame = 0;
uint64_t vexa_ppu_trace_end_frame = 0;
char* vexa_trace_filename = nullptr;

namespace {

// Power-on register files per machine kind; B, H and L of the compatibility kind depend on the title checksum.
struct PowerOnRegisters {
    uint8_t a, f, b, c, d, e, h, l;
    // Starting divider count; its high byte matches the DIV entry of kPowerOnIo, e.g. 0xABCC >> 8
    // = 0xAB for DMG.
    uint16_t div_counter;
};

// Also used for CGB when cgb_compatibility_mode is neither 0 nor 1.
constexpr PowerOnRegisters kDmgRegisters = {0x01, 0xB0, 0x00, 0x13, 0x00, 0xD8, 0x01, 0x4D, 0xABCC};
constexpr PowerOnRegisters kCgbNativeRegisters = {0x11, 0x80, 0x00, 0x00, 0xFF, 0x56, 0x00, 0x0D, 0x0000};

// The reset picks a column by config.model alone, so the compatibility kind takes the CGB column.
struct IoInit {
    uint8_t index;
    uint8_t dmg;
    uint8_t cgb;
};

// Power-on I/O bytes; every byte not listed stays 0.
constexpr IoInit kPowerOnIo[] = {
    {GB_IO_P1, 0xCF, 0xCF}, {GB_IO_SC, 0x7E, 0x7F}, {GB_IO_DIV, 0xAB, 0x00}, {GB_IO_TAC, 0xF8, 0xF8},
    {GB_IO_IF, 0xE1, 0xE1}, {GB_IO_NR10, 0x80, 0x80}, {GB_IO_NR11, 0xBF, 0xBF}, {GB_IO_NR12, 0xF3, 0xF3},
    {GB_IO_NR13, 0xFF, 0xFF}, {GB_IO_NR14, 0xBF, 0xBF}, {GB_IO_NR21, 0x3F, 0x3F}, {GB_IO_NR22, 0x00, 0x00},
    {GB_IO_NR23, 0xFF, 0xFF}, {GB_IO_NR24, 0xBF, 0xBF}, {GB_IO_NR30, 0x7F, 0x7F}, {GB_IO_NR31, 0xFF, 0xFF},
    {GB_IO_NR32, 0x9F, 0x9F}, {GB_IO_NR33, 0xFF, 0xFF}, {GB_IO_NR34, 0xBF, 0xBF}, {GB_IO_NR41, 0xFF, 0xFF},
    {GB_IO_NR42, 0x00, 0x00}, {GB_IO_NR43, 0x00, 0x00}, {GB_IO_NR44, 0xBF, 0xBF}, {GB_IO_NR50, 0x77, 0x77},
    {GB_IO_NR51, 0xF3, 0xF3}, {GB_IO_NR52, 0xF1, 0xF1}, {GB_IO_DMA, 0xFF, 0x00}, {GB_IO_KEY1, 0x00, 0x7E},
    {GB_IO_VBK, 0x00, 0xFE}, {GB_IO_HDMA1, 0x00, 0xFF}, {GB_IO_HDMA2, 0x00, 0xFF}, {GB_IO_HDMA3, 0x00, 0xFF},
    {GB_IO_HDMA4, 0x00, 0xFF}, {GB_IO_HDMA5, 0x00, 0xFF}, {GB_IO_RP, 0x00, 0x3E}, {GB_IO_BCPS, 0x00, 0xC0},
    {GB_IO_OCPS, 0x00, 0xC0}, {GB_IO_SVBK, 0x00, 0xF8},
};

// The CGB boot code picks a compatibility palette from this sum when the licensee is the platform holder.
uint8_t title_checksum(const GBContext* ctx) {
    const uint8_t* rom = ctx->rom_image;
    // Reading index 0x14B needs at least 0x14C bytes; a missing or shorter image gives a sum of 0.
    if (!rom || ctx->rom_image_size < 0x14C) return 0;
    const bool licensed = rom[0x14B] == 0x01 || (rom[0x14B] == 0x33 && rom[0x144] == '0' && rom[0x145] == '1');
    if (!licensed) return 0;
    uint8_t sum = 0;
    // Sum of the 16 title bytes 0x134..0x143, modulo 256.
    for (size_t i = 0x134; i <= 0x143; ++i) sum = static_cast<uint8_t>(sum + rom[i]);
    return sum;
}

PowerOnRegisters power_on_registers(const GBContext* ctx) {
    if (ctx->config.model != GB_MODEL_CGB) return kDmgRegisters;
    if (ctx->config.cgb_compatibility_mode == 0) return kCgbNativeRegisters;
    if (ctx->config.cgb_compatibility_mode != 1) return kDmgRegisters;
    const uint8_t sum = title_checksum(ctx);
    // B always holds the sum; sums 0x43 and 0x58 set H=0x99, L=0x1A, any other sum H=0x00, L=0x7C.
    // Example: sum 0x43 gives B=0x43, H=0x99, L=0x1A.
    const bool special = sum == 0x43 || sum == 0x58;
    return {0x11, 0x80, sum, 0x00, 0x00, 0x08, static_cast<uint8_t>(special ? 0x99 : 0x00),
            static_cast<uint8_t>(special ? 0x1A : 0x7C), 0x0000};
}

void read_ppu_trace_environment() {
    if (vexa_ppu_trace_config_loaded) return;
    vexa_ppu_trace_config_loaded = 1;
    const char* name = std::getenv("VEXA_PPU_TRACE");
    // An unset or empty variable leaves the file name null, and no context opens a picture trace.
    if (name && *name) vexa_ppu_trace_filename = strdup(name);
    const char* frames = std::getenv("VEXA_PPU_TRACE_FRAMES");
    if (!frames || !*frames) return;
    char* copy = strdup(frames);
    if (!copy) return;
    // "A-B" sets start A and end B, a single number sets both: "120-180" gives frames 120..180,
    // "50" gives 50..50. Text strtoull cannot parse yields 0.
    if (char* dash = std::strchr(copy, '-')) {
        *dash = '\0';
        vexa_ppu_trace_start_frame = std::strtoull(copy, nullptr, 10);
        vexa_ppu_trace_end_frame = std::strtoull(dash + 1, nullptr, 10);
    } else {
        vexa_ppu_trace_start_frame = vexa_ppu_trace_end_frame = std::strtoull(copy, nullptr, 10);
    }
    std::free(copy);
}

}  // namespace

void gb_default_config(GBConfig* out) {
    std::memset(out, 0, sizeof(*out));
    out->model = GB_MODEL_DMG;
    out->audio_enabled = 1;
    out->serial_enabled = 1;
    out->reserved_word = 100;
}

GBContext* gb_context_create(const GBConfig* config) {
    read_ppu_trace_environment();

    // Zero-filling leaves every field not set below at 0 or null, so gb_context_destroy on a
    // half-built context frees only what exists.
    auto* ctx = static_cast<GBContext*>(std::calloc(1, sizeof(GBContext)));
    if (!ctx) return nullptr;

    if (config) {
        std::memcpy(&ctx->config, config, sizeof(GBConfig));
    } else {
        gb_default_config(&ctx->config);
    }
    // Compatibility mode only applies to CGB; gb_context_reset repeats this for configurations
    // changed later.
    if (ctx->config.model != GB_MODEL_CGB) ctx->config.cgb_compatibility_mode = 0;

    ctx->wram = static_cast<uint8_t*>(std::calloc(1, GB_WRAM_SIZE));
    ctx->vram = static_cast<uint8_t*>(std::calloc(1, GB_VRAM_SIZE));
    ctx->oam = static_cast<uint8_t*>(std::calloc(1, GB_OAM_SIZE));
    ctx->hram = static_cast<uint8_t*>(std::calloc(1, GB_HRAM_SIZE));
    ctx->io = static_cast<uint8_t*>(std::calloc(1, GB_IO_SIZE));
    // The picture and sound units are not created yet, so destroy has only these buffers to free.
    if (!ctx->wram || !ctx->vram || !ctx->oam || !ctx->hram || !ctx->io) {
        gb_context_destroy(ctx);
        return nullptr;
    }

    ctx->ppu = static_cast<GBPPU*>(std::calloc(1, sizeof(GBPPU)));
    // A failed allocation is not an error: ppu stays null and gb_get_framebuffer then returns
    // null.
    if (ctx->ppu) ppu_init(ctx->ppu);

    if (ctx->config.audio_enabled == 1) {
        ctx->apu = gb_audio_create();
        audio_stats_init();
    }

    std::memset(&ctx->rtc, 0, sizeof(ctx->rtc));
    // The clock only advances the chip when clock_chip is also nonzero, so this alone does not
    // start counting.
    ctx->rtc.active = 1;
    vexa_set_rom_code_interpreted(ctx, false);

    // Runs after the memories and units exist, since the reset writes io and resets both units.
    gb_context_reset(ctx, true);

    // vexa_trace_filename must be set before creation; a file that fails to open leaves tracing
    // off without a message.
    if (vexa_trace_filename) {
        ctx->entry_trace_file = std::fopen(vexa_trace_filename, "w");
        if (ctx->entry_trace_file) {
            ctx->entry_trace_enabled = 1;
            std::fprintf(stderr, "[VEXA] Tracing entry points to %s\n", vexa_trace_filename);
        }
    }
    if (vexa_ppu_trace_filename) {
        ctx->ppu_trace_file = std::fopen(vexa_ppu_trace_filename, "w");
        if (ctx->ppu_trace_file) {
            std::fprintf(stderr, "[VEXA] Tracing PPU state to %s (frames %llu-%llu)\n", vexa_ppu_trace_filename,
                         static_cast<unsigned long long>(vexa_ppu_trace_start_frame),
                         static_cast<unsigned long long>(vexa_ppu_trace_end_frame));
        }
    }
    return ctx;
}

void gb_context_destroy(GBContext* ctx) {
    if (!ctx) return;
    vexa_port_detach(ctx);
    vexa_data_mod_unload(ctx);

    // Only battery cartridges load their RAM, so only they save it: saving a non-battery image would
    // overwrite the game's battery file with this image's blank RAM.
    if (ctx->eram && ctx->callbacks.save_battery_ram && !ctx->persistence_rejected &&
        gb_cart_type_has_battery(ctx->mbc_type)) {
        gb_context_save_ram(ctx);
    } else if (ctx->persistence_rejected) {
        std::fprintf(stderr,
                     "[VEXA] Automatic persistence save suppressed because persisted data was rejected during "
                     "load\n");
    }

    if (ctx->entry_trace_file) std::fclose(ctx->entry_trace_file);
    if (ctx->ppu_trace_file) std::fclose(ctx->ppu_trace_file);

    std::free(ctx->wram);
    std::free(ctx->vram);
    std::free(ctx->oam);
    std::free(ctx->hram);
    std::free(ctx->io);
    std::free(ctx->eram);
    std::free(ctx->ppu);
    if (ctx->apu) gb_audio_destroy(ctx->apu);
    std::free(ctx->rom_image);
    std::free(ctx);
}

void gb_context_reset(GBContext* ctx, bool power_on) {
    if (!ctx) return;
    if (ctx->apu) gb_audio_reset(ctx->apu);
    if (ctx->config.model != GB_MODEL_CGB) ctx->config.cgb_compatibility_mode = 0;

    // Clearing ime_pending as well keeps an EI issued before the reset from enabling interrupts
    // after it.
    ctx->ime = ctx->ime_pending = ctx->halted = ctx->stopped = 0;
    ctx->stop_mode_active = ctx->halt_bug = ctx->single_step = 0;
    ctx->cgb_double_speed = ctx->cgb_system_cycle_remainder = 0;
    std::memset(&ctx->dma, 0, sizeof(ctx->dma));
    std::memset(&ctx->hdma, 0, sizeof(ctx->hdma));
    ctx->hdma_stall_cycles = 0;
    ctx->hdma_stall_in_progress = 0;
    std::memset(&ctx->audio_sync, 0, sizeof(ctx->audio_sync));
    std::memset(&ctx->serial, 0, sizeof(ctx->serial));
    ctx->rtc_mode = ctx->rtc_reg = 0;

    ctx->lcd_off = 0;
    ctx->lcd_off_start_cycles = ctx->lcd_off_start_frame_cycles = 0;
    ctx->frame_lcd_off_cycles = ctx->lcd_transitions = ctx->lcd_spans = ctx->last_lcd_off_span = 0;
    ctx->total_lcd_off_cycles = ctx->total_lcd_transitions = ctx->total_lcd_spans = 0;

    ctx->fallback_taken = 0;
    ctx->last_fallback_bank = ctx->last_fallback_pc = 0;
    ctx->frame_fallbacks = 0;
    ctx->dispatch_fallbacks = 0;
    ctx->frame_first_fallback_bank = ctx->frame_first_fallback_pc = 0;
    ctx->frame_last_fallback_bank = ctx->frame_last_fallback_pc = 0;
    ctx->interpreter_entries = ctx->interpreter_instructions = ctx->interpreter_cycles = 0;
    ctx->interp_instr = ctx->interp_cycles = 0;
    ctx->coverage_gap = ctx->coverage_gap_opcode = 0;
    ctx->coverage_gap_bank = ctx->coverage_gap_pc = 0;
    std::memset(ctx->interpreter_hotspots, 0, sizeof(ctx->interpreter_hotspots));
    std::memset(ctx->fallback_sites, 0, sizeof(ctx->fallback_sites));
    ctx->fallback_site_count = 0;
    ctx->fallback_sites_dropped = 0;
    ctx->completed_frames = 0;
    std::memset(&ctx->perf, 0, sizeof(ctx->perf));

    ctx->last_joypad = 0xFF;
    ctx->ram_enabled = 0;
    ctx->mbc_mode = 0;
    ctx->rom_bank_lower = 1;
    ctx->rom_bank_upper = 0;
    ctx->rom_bank = 1;
    ctx->ram_bank = 0;
    ctx->wram_bank = 1;
    ctx->vram_bank = 0;

    // A reset without power_on leaves every I/O byte 0 and the CPU registers, SP and PC as they
    // were.
    std::memset(ctx->io, 0, GB_IO_SIZE);

    if (power_on) {
        const PowerOnRegisters regs = power_on_registers(ctx);
        ctx->sp = 0xFFFE;
        ctx->pc = 0x0100;
        ctx->a = regs.a;
        ctx->f = regs.f;
        ctx->b = regs.b;
        ctx->c = regs.c;
        ctx->d = regs.d;
        ctx->e = regs.e;
        ctx->h = regs.h;
        ctx->l = regs.l;
        ctx->div_counter = regs.div_counter;
        // f_z is 1 for every kind while f_h and f_c come from bits 5 and 4 of regs.f: DMG 0xB0
        // gives 1 and 1, CGB 0x80 gives 0 and 0.
        ctx->f_z = 1;
        ctx->f_n = 0;
        ctx->f_h = (regs.f >> 5) & 1;
        ctx->f_c = (regs.f >> 4) & 1;
        const bool cgb = ctx->config.model == GB_MODEL_CGB;
        for (const IoInit& init : kPowerOnIo) ctx->io[init.index] = cgb ? init.cgb : init.dmg;
    }

    // Runs after the I/O bytes are written, so the picture unit's reset sees their new values.
    if (ctx->ppu) ppu_reset(ctx->ppu, ctx);
}

uint32_t* gb_get_framebuffer(GBContext* ctx) {
    // Null when the picture unit could not be allocated at creation.
    return ctx->ppu ? ppu_get_framebuffer(ctx->ppu) : nullptr;
}
