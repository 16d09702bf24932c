// One frame of a context with every instruction interpreted, the reference that translated runs are compared with:
// the scheduler's loop (gb_run_cycles without a budget, outside benchmark runs) with gb_interpret in place of the
// dispatcher. Single steps would not do as the reference: they service an interrupt pending at an EI right after
// it, where a run lets the next instruction go first. Header-only: programs without the test support library use it.
#pragma once

#include "core/clock.h"
#include "core/clock_inline.h"
#include "core/context.h"
#include "core/scheduler.h"
#include "fallback/interpreter.h"

inline void run_interpreted_frame(GBContext* ctx) {
    gb_reset_frame(ctx);
    ctx->stopped = 0;
    ctx->ppu_quiet_dots = 0;
    while (!ctx->frame_done) {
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
            gb_interpret(ctx, ctx->pc);
            gb_sync_trailing(ctx);
            continue;
        }
        for (;;) {
            gb_sync_trailing(ctx);
            gb_tick(ctx, vexa_halt_skip_cycles(ctx));
            if (ctx->frame_done || gb_interrupt_requested(ctx)) break;
            ctx->stopped = 0;
        }
    }
    gb_sync_trailing(ctx);
}
