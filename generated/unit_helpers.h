// Included by every generated translation unit: the runtime the templates call, and the unit's own file-local
// access helpers (each unit gets its own copies, so the compiler may inline them into the bodies).
#pragma once

#include <cstdint>

#include "core/alu.h"
#include "core/bus.h"
#include "core/cartridge.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/io_registers.h"
#include "core/scheduler.h"
#include "core/switches.h"
#include "core/timed_ops.h"
#include "generated/exports.h"
#include "generated/guest_lock.h"

// The test after an instruction: give control back when the clock stopped the run or one step is done.
#define VX_SAFEPOINT()                                  \
    do {                                                \
        if (ctx->stopped || ctx->single_step) return;   \
    } while (0)

// Reads whose address is known only at run time: work RAM and HRAM directly (work RAM banked as the bus banks
// it), a few polled registers directly in benchmark runs, everything else (and everything while OAM DMA runs)
// through the bus.
static inline uint8_t Orlenvale_fast_read8(GBContext* ctx, uint16_t a) {
    if (!ctx->dma.active) {
        if (a < 0x8000) return gb_read8(ctx, a);
        if (a >= 0xC000 && a < 0xD000) return ctx->wram[a - 0xC000];
        if (a >= 0xD000 && a < 0xE000) return ctx->wram[gb_wram_offset(ctx, a)];
        if (a >= 0xFF80 && a < 0xFFFF) return ctx->hram[a - 0xFF80];
    }
    if (ctx->dma.active || !vexa_benchmark_fast_tick_enabled) return gb_read8(ctx, a);
    if (a >= gb_io_address(GB_IO_LCDC) && a <= gb_io_address(GB_IO_WX)) {
        return ctx->io[a - GB_IO_BASE];  // without the picture unit's catch-up
    }
    if (a == gb_io_address(GB_IO_DIV)) return static_cast<uint8_t>(ctx->div_counter >> 8);
    return gb_read8(ctx, a);
}

static inline void Orlenvale_fast_write8(GBContext* ctx, uint16_t a, uint8_t v) {
    if (a >= 0x8000 && !ctx->dma.active) {
        if (a >= 0xC000 && a < 0xD000) {
            ctx->wram[a - 0xC000] = v;
            return;
        }
        if (a >= 0xD000 && a < 0xE000) {
            ctx->wram[gb_wram_offset(ctx, a)] = v;
            return;
        }
        if (a >= 0xFF80 && a < 0xFFFF) {
            ctx->hram[a - 0xFF80] = v;
            return;
        }
    }
    gb_write8(ctx, a, v);
}

// The timed read of the (HL) read-modify-write instructions.
static inline uint8_t vexa_timed_bus_read8(GBContext* ctx, uint16_t a, uint8_t lead) {
    gb_tick(ctx, lead);
    const uint8_t v = gb_read8(ctx, a);
    gb_tick(ctx, 1);
    return v;
}

// PUSH AF packs the four flag bytes into F first.
static inline void gb_pack_flags(GBContext* ctx) {
    ctx->f = static_cast<uint8_t>((ctx->f_z ? 0x80 : 0) | (ctx->f_n ? 0x40 : 0) | (ctx->f_h ? 0x20 : 0) |
                                  (ctx->f_c ? 0x10 : 0));
}

// Accesses at addresses fixed in the instruction: the range was decided when the code was generated, so only
// the run-time tests remain.
static inline uint8_t vx_read_wram0(GBContext* ctx, uint16_t a) {
    return ctx->dma.active ? gb_read8(ctx, a) : ctx->wram[a - 0xC000];
}
static inline uint8_t vx_read_wramx(GBContext* ctx, uint16_t a) {
    return ctx->dma.active ? gb_read8(ctx, a) : ctx->wram[gb_wram_offset(ctx, a)];
}
static inline uint8_t vx_read_hram(GBContext* ctx, uint16_t a) {
    return ctx->dma.active ? gb_read8(ctx, a) : ctx->hram[a - 0xFF80];
}
static inline uint8_t vx_read_lcd(GBContext* ctx, uint16_t a) {
    return (!ctx->dma.active && vexa_benchmark_fast_tick_enabled) ? ctx->io[a - GB_IO_BASE] : gb_read8(ctx, a);
}
static inline uint8_t vx_read_div(GBContext* ctx) {
    return (!ctx->dma.active && vexa_benchmark_fast_tick_enabled) ? static_cast<uint8_t>(ctx->div_counter >> 8)
                                                                   : gb_read8(ctx, gb_io_address(GB_IO_DIV));
}
static inline void vx_write_wram0(GBContext* ctx, uint16_t a, uint8_t v) {
    if (ctx->dma.active) gb_write8(ctx, a, v);
    else ctx->wram[a - 0xC000] = v;
}
static inline void vx_write_wramx(GBContext* ctx, uint16_t a, uint8_t v) {
    if (ctx->dma.active) gb_write8(ctx, a, v);
    else ctx->wram[gb_wram_offset(ctx, a)] = v;
}
static inline void vx_write_hram(GBContext* ctx, uint16_t a, uint8_t v) {
    if (ctx->dma.active) gb_write8(ctx, a, v);
    else ctx->hram[a - 0xFF80] = v;
}
