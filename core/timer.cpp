#include "core/timer.h"

#include "core/context.h"

const uint16_t gb_timer_mask[4] = {512, 8, 32, 128};

// Placeholder until the timer lands.
void gb_timer_tick(GBContext* ctx, uint32_t n) {
    ctx->div_counter = static_cast<uint16_t>(ctx->div_counter + n);
    ctx->io[0x04] = static_cast<uint8_t>(ctx->div_counter >> 8);
}
void gb_timer_tick_scalar(GBContext* ctx, uint32_t n) { gb_timer_tick(ctx, n); }
void gb_timer_write_div(GBContext* ctx) {
    ctx->div_counter = 0;
    ctx->io[0x04] = 0;
}
void gb_timer_write_tac(GBContext* ctx, uint8_t v) { ctx->io[0x07] = v; }
