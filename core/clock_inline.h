// Pieces of the clock shared by gb_tick and the rest of the core, inline because gb_tick is the hottest
// function of the runtime.
#pragma once

#include <cstdint>

#include "core/clock.h"
#include "core/context.h"
#include "core/cycles.h"
#include "core/io_registers.h"
#include "core/switches.h"
#include "ppu/ppu.h"

// An enabled interrupt is requested (IF & IE), whatever IME says.
inline bool gb_interrupt_requested(const GBContext* ctx) {
    return (ctx->io[GB_IO_IF] & ctx->io[GB_IO_IE] & GB_INT_MASK) != 0;
}

// Requested, and IME is set: the clock sends the code back to the scheduler to service it.
inline bool gb_interrupt_serviceable(const GBContext* ctx) { return ctx->ime && gb_interrupt_requested(ctx); }

// The picture unit ends a frame only when the LCD reaches line 144, so a guest that keeps the LCD off, or turns
// it off before every line 144, never completes one. Such a frame ends without a picture once it has lasted a
// second, so that no guest holds up the frame loops and their limits; frames that reach line 144 and loading
// pauses are far shorter. Two tests catch every such frame: the tick's, while the LCD stays off, once the frame
// has had a second of it; and gb_end_overlong_frame's, at every switch of the LCD, once the frame has lasted a
// second (with the LCD on, line 144 comes within a frame's cycles, so a guest holding the frame up switches it).
inline constexpr uint32_t GB_LONGEST_FRAME_CYCLES = GB_CYCLES_PER_SECOND;

inline void gb_end_overlong_frame(GBContext* ctx) {
    if (ctx->frame_cycles >= GB_LONGEST_FRAME_CYCLES) {
        ctx->frame_done = 1;
        ctx->stopped = 1;
    }
}

// Base cycles into the counters; the run budget, the longest frame and the LCD-off statistics ride along.
inline void gb_count_base_cycles(GBContext* ctx, uint32_t n) {
    ctx->cycles += n;
    ctx->total_cycles += n;
    ctx->frame_cycles += n;
    if (ctx->run_budget != 0 && ctx->cycles - ctx->run_start_cycles >= ctx->run_budget) ctx->stopped = 1;
    if (ctx->lcd_off) [[unlikely]] {
        ctx->frame_lcd_off_cycles += n;
        ctx->total_lcd_off_cycles += n;
        if (ctx->frame_lcd_off_cycles >= GB_LONGEST_FRAME_CYCLES) {
            ctx->frame_done = 1;
            ctx->stopped = 1;
        }
    }
}

// Prints the limit line, runs the limit callback and ends the process with status 0.
[[noreturn]] void vexa_instruction_limit_exit(void);

// One instruction toward the process-wide limit (0 = none); at the limit the process ends.
inline void gb_count_instruction() {
    if (vexa_instruction_limit != 0) [[unlikely]] {
        if (++vexa_instruction_count >= vexa_instruction_limit) vexa_instruction_limit_exit();
    }
}

// The picture unit runs the base cycles since it was last caught up; it no longer trails.
inline void gb_catch_up_picture_unit(GBContext* ctx) {
    const uint32_t d = ctx->cycles - ctx->last_sync_cycles;
    ctx->ppu_trailing = 0;
    ctx->ppu_quiet_dots = 0;
    if (d != 0) {
        ctx->last_sync_cycles = ctx->cycles;
        if (ctx->ppu) ppu_tick(ctx->ppu, ctx, d);
    }
}

// gb_sync's common case inline: only owed HDMA stall cycles go out of line (gb_sync finds the picture unit current
// and runs the stall).
inline void gb_sync_inline(GBContext* ctx) {
    gb_catch_up_picture_unit(ctx);
    if (ctx->hdma_stall_cycles != 0 && !ctx->hdma_stall_in_progress) [[unlikely]] gb_sync(ctx);
}

// Catches a trailing picture unit up (see core/clock_tick.cpp); nothing when it is current.
inline void gb_sync_trailing(GBContext* ctx) {
    if (ctx->ppu_trailing) gb_sync(ctx);
}
