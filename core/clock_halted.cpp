// The clock while the CPU is halted: how far one tick may go, so that the scheduler lets a halted CPU's time
// pass in as few ticks as give the same result as 4-cycle steps.
#include "core/clock.h"

#include <algorithm>

#include "core/context.h"
#include "core/cycles.h"
#include "core/io_registers.h"
#include "core/switches.h"
#include "core/timer.h"
#include "ppu/ppu.h"

namespace {

constexpr uint32_t kVblankStart = 144 * GB_LINE_DOTS;  // 65664

inline uint32_t clear_low_bits(uint32_t d) { return d & ~3u; }

// How many 4-cycle ticks of a halted CPU one gb_tick may take at once (at least 1, at most `limit` when that is
// not 0), with the same result as taking them one by one. In benchmark runs at normal speed such a tick only
// counts, moves the divider and timer, and catches the picture unit up when it crosses a 1024-cycle boundary. A
// run of them is one tick of their sum as long as it stops before the tick in which TIMA overflows and ends at
// the latest with the tick that crosses the boundary: before that nothing can raise an interrupt or end the frame.
uint32_t halted_tick_run(const GBContext* ctx, uint32_t limit) {
    if (!vexa_benchmark_fast_tick_enabled || ctx->cgb_double_speed || ctx->ime_pending || ctx->tima_reload_state ||
        (ctx->dma.start_pending | ctx->dma.active | ctx->serial.active) || ctx->hdma_stall_cycles != 0) {
        return 1;
    }
    const uint32_t to_boundary = 1024 - (ctx->cycles & 0x3FF);
    uint32_t ticks = (to_boundary + 3) / 4;
    const uint8_t tac = ctx->io[GB_IO_TAC];
    if (tac & 4) {
        // The overflowing edge lies `to_overflow` cycles ahead; the ticks that end before it are safe.
        const uint32_t period = gb_timer_period(tac);
        const uint32_t to_overflow =
            (255u - ctx->io[GB_IO_TIMA]) * period + gb_timer_cycles_to_edge(ctx->div_counter, period);
        const uint32_t safe = (to_overflow - 1) / 4;
        if (safe < ticks) ticks = safe;
    }
    if (limit != 0 && limit < ticks) ticks = limit;
    return ticks ? ticks : 1;
}

}  // namespace

// Where the halted CPU's next tick may end: the end of the picture unit's current mode, or with the VBlank
// skip the next line 144. Anything else that runs (timer, DMA, serial, CGB) needs 4-cycle steps.
uint32_t vexa_halt_skip_cycles(const GBContext* ctx) {
    const GBPPU* ppu = ctx->ppu;
    // A running timer comes first: it is what keeps most halted games in 4-cycle steps.
    if ((ctx->io[GB_IO_TAC] & 4) || !ppu || !(ctx->io[GB_IO_LCDC] & 0x80) || ctx->config.model != GB_MODEL_DMG ||
        ctx->tima_reload_state != 0 || (ctx->dma.start_pending | ctx->dma.active | ctx->serial.active)) {
        return 4;
    }
    const uint32_t mc = ppu->mode_cycles;
    const bool waits_for_vblank_only =
        (ctx->io[GB_IO_IE] & GB_INT_MASK) == GB_INT_VBLANK && !(ctx->io[GB_IO_IF] & GB_INT_VBLANK);
    if (vexa_benchmark_fast_tick_enabled == 1 && waits_for_vblank_only) {
        uint32_t pos_in_line;
        switch (ppu->mode) {
            case GB_PPU_MODE_HBLANK: pos_in_line = mc + ppu->mode3_dots + 80; break;
            case GB_PPU_MODE_VBLANK:
            case GB_PPU_MODE_OAM: pos_in_line = mc; break;
            case GB_PPU_MODE_DRAW: pos_in_line = mc + 80; break;
            default: pos_in_line = 0; break;
        }
        if (pos_in_line < GB_LINE_DOTS && ppu->internal_ly <= 153) {
            const uint32_t pos = ppu->internal_ly * GB_LINE_DOTS + pos_in_line;
            const uint32_t target = pos < kVblankStart ? kVblankStart : kVblankStart + GB_FRAME_CYCLES;
            const uint32_t d = clear_low_bits(target - pos);
            return d ? d : 4;
        }
    }
    uint32_t end;
    switch (ppu->mode) {
        case GB_PPU_MODE_HBLANK: end = ppu->hblank_dots; break;
        // Line 153's first dots still show LY 153; the early LY=0 switch comes after them.
        case GB_PPU_MODE_VBLANK: end = (ppu->internal_ly == 153 && mc < 4) ? 4 : GB_LINE_DOTS; break;
        // A coincidence deferred at the line change shows, and may interrupt, at dot 4.
        case GB_PPU_MODE_OAM: end = mc < 4 ? 4 : 80; break;
        case GB_PPU_MODE_DRAW: end = mc + 4; break;  // its length is decided while it runs
        default: end = 0; break;
    }
    if (end <= mc) return 4;
    const uint32_t d = clear_low_bits(end - mc);
    return d ? d : 4;
}

uint32_t gb_halted_tick_cycles(const GBContext* ctx, uint32_t budget, uint32_t used) {
    uint32_t d = vexa_halt_skip_cycles(ctx);
    if (gb_budget_is_bounded(budget)) {
        if (used >= budget) {
            d = 4;
        } else if (d > budget - used) {
            const uint32_t left = budget - used;
            d = clear_low_bits(left) ? clear_low_bits(left) : left;
        }
    }
    if (d == 4) {
        // A run of 4-cycle steps that can go as one tick does, within the budget (0: none).
        const uint32_t limit = budget != 0 ? std::max(1u, (budget - used) / 4) : 0;
        d = 4 * halted_tick_run(ctx, limit);
    }
    return d;
}
