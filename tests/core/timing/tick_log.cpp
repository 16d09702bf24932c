/*
 * Replaces gb_tick for the timing tests with a recorder: each call logs its length with a snapshot
 * of pc, sp, hl, ime and stopped from before the tick, then adds the length to ctx->cycles. With a
 * nonzero watch address, the two bytes there are captured before the tick. With a nonzero stamp
 * address, the log size is written to both bytes after it, so a later read shows how many ticks
 * had completed.
 */
#include "tick_log.h"

#include "core/bus.h"
#include "core/clock.h"
#include "core/context.h"

namespace {
std::vector<TickRecord> g_log;
uint16_t g_watch = 0;
uint16_t g_stamp = 0;
}  // namespace

void tick_log_reset(uint16_t watch, uint16_t stamp) {
    g_log.clear();
    g_watch = watch;
    g_stamp = stamp;
}

const std::vector<TickRecord>& tick_log() { return g_log; }

std::vector<uint32_t> tick_counts() {
    std::vector<uint32_t> out;
    for (const TickRecord& r : g_log) out.push_back(r.n);
    return out;
}

void gb_tick(GBContext* ctx, uint32_t n) {
    TickRecord r{n, ctx->pc, ctx->sp, ctx->hl, ctx->ime, ctx->stopped, {0, 0}};
    if (g_watch) {
        r.watch[0] = gb_read8(ctx, g_watch);
        r.watch[1] = gb_read8(ctx, static_cast<uint16_t>(g_watch + 1));
    }
    g_log.push_back(r);
    ctx->cycles += n;
    if (g_stamp) {
        const uint8_t count = static_cast<uint8_t>(g_log.size());
        gb_write8(ctx, g_stamp, count);
        gb_write8(ctx, static_cast<uint16_t>(g_stamp + 1), count);
    }
}
