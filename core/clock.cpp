/*
 * Out-of-line parts of the clock: catching the picture unit up along with any owed HDMA stall,
 * flushing pending audio cycles, and the exit at the instruction limit.
 */
#include "core/clock.h"

#include <cstdio>
#include <cstdlib>

#include "audio/apu.h"
#include "core/clock_inline.h"
#include "core/context.h"
#include "ppu/ppu.h"

// The loop runs owed stall cycles and then catches up again. The in-progress flag keeps a gb_sync
// nested inside gb_tick from starting a second stall, and stall owed meanwhile is run by this
// loop's next pass.
void gb_sync(GBContext* ctx) {
    for (;;) {
        gb_catch_up_picture_unit(ctx);
        if (ctx->hdma_stall_cycles == 0 || ctx->hdma_stall_in_progress) return;
        const uint16_t stall = ctx->hdma_stall_cycles;
        ctx->hdma_stall_cycles = 0;
        ctx->hdma_stall_in_progress = 1;
        gb_tick(ctx, stall);
        ctx->hdma_stall_in_progress = 0;
    }
}

void vexa_audio_sync(GBContext* ctx) {
    if (!ctx || !ctx->apu || ctx->audio_sync.pending_cycles == 0) return;
    GBAudioSyncState& s = ctx->audio_sync;
    gb_audio_step_timed(ctx, s.span_div, s.pending_cycles, s.span_double_speed != 0, s.span_phase);
    // Clearing the pending count makes a second call do nothing until more cycles accrue.
    s.pending_cycles = 0;
    s.cycles_until_sample = 0;
}

void gb_add_cycles(GBContext* ctx, uint32_t n) { gb_count_base_cycles(ctx, n); }

void vexa_instruction_limit_exit(void) {
    std::printf("Instruction limit reached (%llu)\n", static_cast<unsigned long long>(vexa_instruction_limit));
    if (vexa_instruction_limit_callback) vexa_instruction_limit_callback();
    std::exit(0);
}
