#include "core/scheduler.h"

#include <algorithm>

#include "core/bus.h"
#include "core/clock.h"
#include "core/clock_inline.h"
#include "core/context.h"
#include "core/cycles.h"
#include "core/io_registers.h"
#include "core/switches.h"
#include "core/timer.h"
#include "diag/trace.h"
#include "fallback/interpreter.h"
#include "generated/dispatch.h"
#include "ppu/ppu.h"

namespace {

constexpr uint32_t kVblankStart = 144 * GB_LINE_DOTS;  // 65664

struct InterruptSource {
    const char* name;
    uint16_t vector;
};

constexpr InterruptSource kSources[5] = {
    {"VBLANK", 0x0040}, {"STAT", 0x0048}, {"TIMER", 0x0050}, {"SERIAL", 0x0058}, {"JOYPAD", 0x0060},
};

inline bool bounded(uint32_t budget) { return budget != 0 && budget != 0xFFFFFFFFu; }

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
        if (pos_in_line <= 455 && ppu->internal_ly <= 153) {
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

uint32_t gb_run_cycles(GBContext* ctx, uint32_t budget) {
    const uint32_t start = ctx->cycles;
    const uint32_t saved_budget = ctx->run_budget;
    const uint32_t saved_start = ctx->run_start_cycles;
    const bool is_bounded = bounded(budget);
    if (is_bounded) {
        // From here the clock sets stopped once the budget is spent, so the code returns within one instruction.
        ctx->run_budget = budget;
        ctx->run_start_cycles = start;
    }
    ctx->ppu_quiet_dots = 0;  // the picture unit may have been changed from outside since it was last caught up
    while (!ctx->frame_done) {
        if (budget != 0 && ctx->cycles - start >= budget) break;
        if (gb_interrupt_serviceable(ctx)) gb_handle_interrupts(ctx);
        if (ctx->halted && gb_interrupt_requested(ctx)) ctx->halted = 0;
        ctx->stopped = 0;
        if (ctx->stop_mode_active) {
            if (!gb_stop_should_resume(ctx)) {
                gb_tick(ctx, 4);
                gb_sync(ctx);
                continue;
            }
            ctx->stop_mode_active = 0;
        }
        if (!ctx->halted) {
            gb_step(ctx);
            continue;
        }
        // Halted: while nothing ends the frame, the budget or the halt, the passes of the loop above would only
        // clear `stopped` again, so they are folded into this one. No tick can start STOP mode.
        for (;;) {
            gb_sync_trailing(ctx);  // the skip reads the picture unit's position
            uint32_t d = vexa_halt_skip_cycles(ctx);
            if (is_bounded) {
                const uint32_t used = ctx->cycles - start;
                if (used >= budget) {
                    d = 4;
                } else if (d > budget - used) {
                    const uint32_t left = budget - used;
                    d = clear_low_bits(left) ? clear_low_bits(left) : left;
                }
            }
            if (d == 4) {
                // A run of 4-cycle steps that can go as one tick does, within the budget (0: none).
                const uint32_t limit = budget != 0 ? std::max(1u, (budget - (ctx->cycles - start)) / 4) : 0;
                d = 4 * halted_tick_run(ctx, limit);
            }
            gb_tick(ctx, d);
            if (ctx->frame_done || (budget != 0 && ctx->cycles - start >= budget) || gb_interrupt_requested(ctx)) {
                break;
            }
            ctx->stopped = 0;
        }
    }
    if (is_bounded) {
        ctx->run_budget = saved_budget;
        ctx->run_start_cycles = saved_start;
    }
    gb_sync_trailing(ctx);
    return ctx->cycles - start;
}

uint32_t gb_step(GBContext* ctx) {
    gb_count_instruction();
    if (ctx->halt_bug) {
        gb_interpret(ctx, ctx->pc);  // fetches the opcode twice and clears the flag
        return 0;
    }
    const uint32_t start = ctx->cycles;
    gb_dispatch(ctx, ctx->pc);
    gb_sync_trailing(ctx);
    return ctx->cycles - start;
}

uint32_t gb_debug_step(GBContext* ctx, int mode) {
    const uint32_t start = ctx->cycles;
    ctx->ppu_quiet_dots = 0;
    gb_handle_interrupts(ctx);
    if (ctx->halted && gb_interrupt_requested(ctx)) ctx->halted = 0;
    ctx->stopped = 0;
    if (ctx->stop_mode_active) {
        if (!gb_stop_should_resume(ctx)) {
            gb_tick(ctx, 4);
            gb_sync_trailing(ctx);
            return ctx->cycles - start;
        }
        ctx->stop_mode_active = 0;
    }
    if (ctx->halted) {
        gb_tick(ctx, 4);
        gb_sync_trailing(ctx);
        return ctx->cycles - start;
    }
    const uint8_t saved_single_step = ctx->single_step;
    ctx->single_step = 1;
    ctx->fallback_taken = 0;
    if (mode == 1 || ctx->halt_bug) {
        gb_interpret(ctx, ctx->pc);
    } else {
        gb_dispatch(ctx, ctx->pc);
    }
    ctx->single_step = saved_single_step;
    gb_sync_trailing(ctx);
    return ctx->cycles - start;
}

void gb_reset_frame(GBContext* ctx) {
    // A frame that finished, or one that ran at least one cycle, counts as completed.
    if (ctx->frame_done || ctx->frame_cycles != 0) ++ctx->completed_frames;
    ctx->frame_done = 0;
    ctx->frame_cycles = 0;
    ctx->frame_fallbacks = 0;
    ctx->frame_lcd_off_cycles = 0;
    ctx->lcd_transitions = 0;
    ctx->lcd_spans = 0;
    ctx->frame_first_fallback_bank = ctx->frame_first_fallback_pc = 0;
    ctx->frame_last_fallback_bank = ctx->frame_last_fallback_pc = 0;
    ctx->interp_instr = 0;
    ctx->interp_cycles = 0;
    if (ctx->ppu) ppu_clear_frame_ready(ctx->ppu);
}

// Twenty cycles: two wait slots, the two pushes, the jump. The request is re-read after each push, so a push
// that overwrites IE or IF can cancel the dispatch, which then goes to 0x0000 with IF unchanged.
void gb_handle_interrupts(GBContext* ctx) {
    const uint8_t if_before = ctx->io[GB_IO_IF];
    const uint8_t ie_before = ctx->io[GB_IO_IE];
    if (!ctx->ime || !(if_before & ie_before & GB_INT_MASK)) return;
    const uint16_t old_pc = ctx->pc;
    ctx->ime = 0;
    ctx->halted = 0;
    ctx->stop_mode_active = 0;

    gb_tick(ctx, 11);
    --ctx->sp;
    gb_write8(ctx, ctx->sp, static_cast<uint8_t>(old_pc >> 8));
    gb_tick(ctx, 1);
    const uint8_t ie = ctx->io[GB_IO_IE];
    gb_tick(ctx, 3);
    --ctx->sp;
    uint8_t if_now = ctx->io[GB_IO_IF];
    gb_write8(ctx, ctx->sp, static_cast<uint8_t>(old_pc));
    // When the low byte itself landed on IF, the value read before the write decides.
    if (ctx->sp != gb_io_address(GB_IO_IF)) if_now = ctx->io[GB_IO_IF];
    const uint8_t requested = ie & if_now & GB_INT_MASK;
    gb_tick(ctx, 1);

    const char* name = "CANCELLED";
    uint16_t vector = 0x0000;
    uint8_t bit = 0;
    for (int i = 0; i < 5; ++i) {
        if (requested & (1u << i)) {
            name = kSources[i].name;
            vector = kSources[i].vector;
            bit = static_cast<uint8_t>(1u << i);
            break;
        }
    }
    vexa_log_interrupt_service(ctx, name, vector, if_before, ie_before, bit, old_pc,
                               static_cast<uint16_t>(ctx->sp + 2));
    ctx->io[GB_IO_IF] = static_cast<uint8_t>(ctx->io[GB_IO_IF] & ~bit);
    gb_tick(ctx, 3);
    ctx->pc = vector;
    gb_tick(ctx, 1);
    ctx->stopped = 1;
}

// With IME clear and an interrupt already requested the CPU does not halt: the next opcode is fetched twice.
void vexa_execute_halt(GBContext* ctx, uint16_t next_pc, uint8_t cycles) {
    ctx->pc = next_pc;
    if (ctx->ime) {
        ctx->halt_bug = 0;
        ctx->halted = 1;
    } else {
        const uint8_t ie = gb_read8(ctx, GB_IE_ADDRESS);
        const uint8_t if_ = gb_read8(ctx, gb_io_address(GB_IO_IF));
        if ((ie & if_ & GB_INT_MASK) == 0) {
            ctx->halt_bug = 0;
            ctx->halted = 1;
        } else {
            ctx->halted = 0;
            ctx->halt_bug = 1;
        }
    }
    gb_tick(ctx, cycles);
}

// An armed KEY1 makes STOP a speed switch: no divider reset and no switch delay here.
void gb_stop(GBContext* ctx) {
    if (!ctx) return;
    if (gb_is_cgb_native(ctx) && (ctx->io[GB_IO_KEY1] & 1)) {
        vexa_audio_sync(ctx);    // the open sound batch closes at the old speed
        gb_sync_trailing(ctx);  // and only the plain path lets the picture unit trail
        ctx->io[GB_IO_KEY1] &= static_cast<uint8_t>(~1u);
        ctx->cgb_double_speed ^= 1;
    } else {
        ctx->stop_mode_active = 1;
    }
    ctx->stopped = 1;
}

bool gb_stop_should_resume(GBContext* ctx) {
    if (!ctx || !ctx->stop_mode_active) return false;
    if (gb_interrupt_requested(ctx)) return true;
    // A pressed button of a selected group pulls its P1 line low.
    return (gb_read8(ctx, gb_io_address(GB_IO_P1)) & 0x0F) != 0x0F;
}
