// The emulated machine: configuration record, context record and their lifecycle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/io_registers.h"
#include "core/platform_callbacks.h"
#include "generated/rom_pages.h"

struct GBContext;
struct GBPPU;
struct GBAudio;
struct GBDataMod;

enum GBModel : uint32_t {
    GB_MODEL_DMG = 0,
    GB_MODEL_CGB = 1,
};

// Host-side configuration carried inside GBConfig; only a restored savestate fills it.
struct GBHostConfiguration {
    uint8_t present;
    uint8_t applied;
    uint8_t enabled;
    uint8_t reserved[69];
    char policy_id[76];
    char sha256[68];
};
static_assert(sizeof(GBHostConfiguration) == 216);

// Stored raw in savestates: the layout is a file format.
struct GBConfig {
    uint32_t model;
    uint8_t cgb_compatibility_mode;
    uint8_t cgb_supported;
    uint8_t cgb_required;
    uint8_t reserved0;
    uint8_t audio_enabled;
    uint8_t serial_enabled;
    uint8_t reserved1[2];
    uint32_t reserved_word;
    uint8_t rtc_override_enabled;
    uint8_t reserved2[7];
    uint64_t rtc_override_time;
    uint8_t ignore_rtc_persistence;
    uint8_t native_presentation;
    uint8_t reserved3[6];
    GBHostConfiguration host_configuration;
};
static_assert(sizeof(GBConfig) == 256);
static_assert(offsetof(GBConfig, model) == 0x00);
static_assert(offsetof(GBConfig, cgb_compatibility_mode) == 0x04);
static_assert(offsetof(GBConfig, cgb_supported) == 0x05);
static_assert(offsetof(GBConfig, cgb_required) == 0x06);
static_assert(offsetof(GBConfig, audio_enabled) == 0x08);
static_assert(offsetof(GBConfig, serial_enabled) == 0x09);
static_assert(offsetof(GBConfig, reserved_word) == 0x0C);
static_assert(offsetof(GBConfig, rtc_override_enabled) == 0x10);
static_assert(offsetof(GBConfig, rtc_override_time) == 0x18);
static_assert(offsetof(GBConfig, ignore_rtc_persistence) == 0x20);
static_assert(offsetof(GBConfig, native_presentation) == 0x21);
static_assert(offsetof(GBConfig, host_configuration) == 0x28);
static_assert(offsetof(GBConfig, host_configuration) + offsetof(GBHostConfiguration, present) == 0x28);
static_assert(offsetof(GBConfig, host_configuration) + offsetof(GBHostConfiguration, applied) == 0x29);
static_assert(offsetof(GBConfig, host_configuration) + offsetof(GBHostConfiguration, enabled) == 0x2A);
static_assert(offsetof(GBConfig, host_configuration) + offsetof(GBHostConfiguration, policy_id) == 0x70);
static_assert(offsetof(GBConfig, host_configuration) + offsetof(GBHostConfiguration, sha256) == 0xBC);

struct GBDmaState {
    uint8_t active;
    uint8_t start_pending;
    uint8_t source_high;
    uint8_t active_source_high;
    uint8_t progress;
    uint16_t cycles_remaining;
    uint8_t start_delay;
};

struct GBHdmaState {
    uint16_t source;
    uint16_t dest;
    uint8_t blocks_remaining;
    uint8_t active;
    uint8_t hblank_mode;
};

struct GBDirtyRange {
    uint8_t space;
    uint16_t bank;
    uint16_t address;
    uint32_t width;
};

struct GBSemanticTransaction {
    uint64_t sequence;
    uint32_t outcome;
    uint8_t dirty_range_count;
    GBDirtyRange dirty_ranges[16];
};

// MBC3 clock chip. dh: bit 0 day bit 8, bit 6 halt, bit 7 day carry.
struct GBRealTimeClockState {
    uint8_t s, m, h, dl, dh;
    uint8_t latched_s, latched_m, latched_h, latched_dl, latched_dh;
    uint8_t latch_state;
    uint64_t cycle_remainder;
    uint8_t active;
};

struct GBAudioSyncState {
    uint32_t pending_cycles;
    uint32_t cycles_until_sample;
    uint16_t span_div;
    uint8_t span_phase;
    uint8_t span_double_speed;
};

struct GBSerialState {
    uint8_t active;
    uint8_t fast_clock;
    uint32_t cycles_remaining;
};

// Stored raw in savestates: 40 bytes, little-endian.
struct GBInterpreterHotspot {
    uint8_t used;
    uint8_t reserved0;
    uint16_t bank;
    uint16_t pc;
    uint8_t reserved1[2];
    uint64_t entries;
    uint64_t instructions;
    uint64_t cycles;
    uint64_t last_frame;
};
static_assert(sizeof(GBInterpreterHotspot) == 40);
static_assert(offsetof(GBInterpreterHotspot, bank) == 2);
static_assert(offsetof(GBInterpreterHotspot, pc) == 4);
static_assert(offsetof(GBInterpreterHotspot, entries) == 8);
static_assert(offsetof(GBInterpreterHotspot, instructions) == 16);
static_assert(offsetof(GBInterpreterHotspot, cycles) == 24);
static_assert(offsetof(GBInterpreterHotspot, last_frame) == 32);

struct GBDispatchFallbackSite {
    uint8_t used;
    uint32_t reason;
    uint16_t bank;
    uint16_t pc;
    uint16_t compiled_bank_variants;
    uint64_t entries;
    uint64_t instructions;
    uint64_t cycles;
    uint64_t first_frame;
    uint64_t last_frame;
};

struct GBPerformanceCounters {
    uint64_t tick_commits;
    uint64_t tick_cycles;
    uint64_t generated_safepoints;
    uint64_t direct_transitions;
    uint64_t indirect_dispatches;
    uint64_t generic_reads;
    uint64_t specialized_reads;
    uint64_t generic_writes;
    uint64_t specialized_writes;
    uint64_t interpreter_fallbacks;
    uint64_t ppu_tick_calls;
    uint64_t ppu_dots;
    uint64_t ppu_draw_dots;
    uint64_t ppu_rendered_pixels;
    uint64_t ppu_stable_spans;
    uint64_t ppu_stable_span_dots;
    uint64_t audio_samples;
};
static_assert(sizeof(GBPerformanceCounters) == 17 * 8);

inline constexpr size_t GB_WRAM_SIZE = 0x8000;
inline constexpr size_t GB_VRAM_SIZE = 0x4000;
inline constexpr size_t GB_OAM_SIZE = 0xA0;
inline constexpr size_t GB_HRAM_SIZE = 0x7F;
inline constexpr int GB_HOTSPOT_SLOTS = 16;
inline constexpr int GB_FALLBACK_SITE_SLOTS = 256;

struct GBContext {
    // CPU registers and execution state. The pairs AF, BC, DE and HL are little-endian words.
    union { struct { uint8_t f, a; }; uint16_t af; };
    union { struct { uint8_t c, b; }; uint16_t bc; };
    union { struct { uint8_t e, d; }; uint16_t de; };
    union { struct { uint8_t l, h; }; uint16_t hl; };
    uint16_t sp;
    uint16_t pc;
    uint8_t f_z, f_n, f_h, f_c;
    uint8_t ime;
    uint8_t ime_pending;
    uint8_t halted;
    uint8_t stopped;
    uint8_t stop_mode_active;
    uint8_t halt_bug;
    uint8_t single_step;
    uint8_t cgb_double_speed;
    uint8_t cgb_system_cycle_remainder;

    GBDmaState dma;
    GBHdmaState hdma;
    uint16_t hdma_stall_cycles;
    uint8_t hdma_stall_in_progress;

    // Banks, configuration and persistence state.
    uint16_t rom_bank;
    uint8_t ram_bank;
    uint8_t wram_bank;
    uint8_t vram_bank;
    GBConfig config;
    char save_id[64];
    uint8_t persistence_rejected;
    GBSemanticTransaction semantic_transaction;
    void* port_module;

    // Cartridge controller.
    uint8_t mbc_type;
    uint8_t ram_enabled;
    uint8_t mbc_mode;
    uint8_t rom_bank_lower;
    uint8_t rom_bank_upper;
    uint8_t mbc1_multicart;
    uint8_t rtc_mode;
    uint8_t rtc_reg;

    // Clock, frame and LCD counters.
    uint32_t cycles;
    uint64_t total_cycles;
    uint32_t frame_cycles;
    uint32_t last_sync_cycles;
    uint32_t run_budget;
    uint32_t run_start_cycles;
    uint8_t frame_done;
    uint8_t lcd_off;
    uint32_t lcd_off_start_cycles;
    uint32_t lcd_off_start_frame_cycles;
    uint32_t frame_lcd_off_cycles;
    uint32_t lcd_transitions;
    uint32_t lcd_spans;
    uint32_t last_lcd_off_span;
    uint64_t total_lcd_off_cycles;
    uint64_t total_lcd_transitions;
    uint64_t total_lcd_spans;
    uint16_t div_counter;
    uint8_t tima_reload_state;
    GBAudioSyncState audio_sync;
    GBSerialState serial;

    // Memories and units.
    uint8_t* rom_image;
    uint64_t rom_image_size;
    GBDataMod* data_mod;
    uint8_t* eram;
    uint64_t eram_size;
    uint8_t* wram;
    uint8_t* vram;
    uint8_t* oam;
    uint8_t* hram;
    uint8_t* io;
    GBRealTimeClockState rtc;
    GBPPU* ppu;
    GBAudio* apu;
    const uint8_t* joypad_override;  // not owned: [0] d-pad, [1] buttons

    // Fallback-execution statistics.
    uint8_t last_joypad;
    uint8_t fallback_taken;
    uint16_t last_fallback_bank, last_fallback_pc;
    uint32_t frame_fallbacks;
    uint64_t dispatch_fallbacks;
    uint16_t frame_first_fallback_bank, frame_first_fallback_pc;
    uint16_t frame_last_fallback_bank, frame_last_fallback_pc;
    uint64_t interpreter_entries, interpreter_instructions, interpreter_cycles;
    uint64_t interp_instr, interp_cycles;
    uint8_t coverage_gap, coverage_gap_opcode;
    uint16_t coverage_gap_bank, coverage_gap_pc;
    GBInterpreterHotspot interpreter_hotspots[GB_HOTSPOT_SLOTS];
    GBDispatchFallbackSite fallback_sites[GB_FALLBACK_SITE_SLOTS];
    uint16_t fallback_site_count;
    uint64_t fallback_sites_dropped;

    // Tail.
    uint64_t completed_frames;
    GBPerformanceCounters perf;
    GBPlatformCallbacks callbacks;
    FILE* entry_trace_file;
    uint8_t entry_trace_enabled;
    FILE* ppu_trace_file;

    // Benchmark runs at double speed catch the picture unit up only when it is due (core/clock_tick.cpp): the
    // dots it may trail by without missing an event, and whether it trails now. Outside the scheduler it never
    // trails.
    uint32_t ppu_quiet_dots;
    uint8_t ppu_trailing;
    // The image's header names a clock chip (type 0x0F or 0x10), read once when the image is installed: the
    // clock tests it on every tick.
    uint8_t clock_chip;
    // The page dispatchers of the ROM area, 0x80 of them: the translated code's, or the interpreter's for an image
    // the translated code was not made from (generated/rom_pages.h).
    const GBRomPageDispatcher* rom_pages;
};

// Machine kinds.
inline bool gb_is_cgb(const GBContext* ctx) { return ctx->config.model == GB_MODEL_CGB; }
inline bool gb_is_cgb_native(const GBContext* ctx) {
    return ctx->config.model == GB_MODEL_CGB && ctx->config.cgb_compatibility_mode == 0;
}

// The default configuration: DMG, sound and serial on, reserved_word 100.
void gb_default_config(GBConfig* out);

GBContext* gb_context_create(const GBConfig* config);
void gb_context_destroy(GBContext* ctx);
void gb_context_reset(GBContext* ctx, bool power_on);
uint32_t* gb_get_framebuffer(GBContext* ctx);

// Process-wide picture-unit trace settings, read once from the environment.
extern uint8_t vexa_ppu_trace_config_loaded;
extern char* vexa_ppu_trace_filename;
extern uint64_t vexa_ppu_trace_start_frame;
extern uint64_t vexa_ppu_trace_end_frame;
// Entry-point trace file name, set before a context is created.
extern char* vexa_trace_filename;
