#include "core/scheduler.h"

#include "core/bus.h"
#include "core/clock.h"
#include "core/clock_inline.h"
#include "core/context.h"
#include "core/io_registers.h"
#include "core/switches.h"
#include "diag/trace.h"
#include "fallback/interpreter.h"
#include "generated/dispatch.h"
#include "ppu/ppu.h"

namespace {

struct InterruptSource {
    const char* name;
    uint16_t vector;
};

constexpr InterruptSource kSources[5] = {
    {"VBLANK", 0x0040}, {"STAT", 0x0048}, {"TIMER", 0x0050}, {"SERIAL", 0x0058}, {"JOYPAD", 0x0060},
};

}  // namespace

uint32_t gb_run_cycles(GBContext* ctx, uint32_t budget) {
    const uint32_t start = ctx->cycles;
    const uint32_t saved_budget = ctx->run_budget;
    const uint32_t saved_start = ctx->run_start_cycles;
    const bool is_bounded = gb_budget_is_bounded(budget);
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
        // Halted: the clock sizes each tick. While nothing ends the frame, the budget or the halt, the passes of
        // the loop above would only clear `stopped` again, so they are folded into this one. No tick can start
        // STOP mode.
        for (;;) {
            gb_sync_trailing(ctx);  // the skip reads the picture unit's position
            gb_tick(ctx, gb_halted_tick_cycles(ctx, budget, ctx->cycles - start));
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
