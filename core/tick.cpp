#include "core/clock.h"

#include "core/context.h"

// gb_tick lives alone in this file so that a test program can link a logging clock in its place.
// Placeholder until the full clock lands: counters and the picture unit only.
void gb_tick(GBContext* ctx, uint32_t n) {
    gb_add_cycles(ctx, n);
    gb_sync(ctx);
    if (ctx->ime_pending) {
        ctx->ime = 1;
        ctx->ime_pending = 0;
    }
}
