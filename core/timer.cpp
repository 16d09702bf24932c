#include "core/timer.h"

#include "audio/apu.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/io_registers.h"
#include "core/switches.h"

// Counter bit watched by TIMA for each TAC rate: 4096, 262144, 65536 and 16384 Hz at normal speed.
const uint16_t gb_timer_mask[4] = {512, 8, 32, 128};

namespace {

// tima_reload_state: 4..1 count the delay after an overflow (TIMA reads 0); at the end TMA is copied and the
// interrupt raised; 0x84..0x81 is the window in which TIMA writes are ignored and TMA writes reach TIMA.
constexpr uint8_t kOverflowDelay = 4;
constexpr uint8_t kReloadWindow = 0x84;

inline bool timer_signal(uint16_t div, uint8_t tac) { return (tac & 4) && (div & gb_timer_mask[tac & 3]); }

inline void refresh_div(GBContext* ctx) { ctx->io[GB_IO_DIV] = static_cast<uint8_t>(ctx->div_counter >> 8); }

inline void tima_step(GBContext* ctx) {
    if (ctx->io[GB_IO_TIMA] == 0xFF) {
        ctx->io[GB_IO_TIMA] = 0;
        ctx->tima_reload_state = kOverflowDelay;
    } else {
        ++ctx->io[GB_IO_TIMA];
    }
}

// One CPU cycle of the timer, the reference every faster path must agree with.
inline void timer_cycle(GBContext* ctx, uint8_t tac) {
    const uint8_t s = ctx->tima_reload_state;
    if (s >= 0x80) {
        ctx->tima_reload_state = (s & 0x7E) == 0 ? 0 : static_cast<uint8_t>((s - 1) | 0x80);
    } else if (s != 0) {
        if (s == 1) {
            ctx->io[GB_IO_TIMA] = ctx->io[GB_IO_TMA];
            ctx->io[GB_IO_IF] |= GB_INT_TIMER;
            ctx->tima_reload_state = kReloadWindow;
        } else {
            ctx->tima_reload_state = static_cast<uint8_t>(s - 1);
        }
    }
    const bool before = timer_signal(ctx->div_counter, tac);
    ++ctx->div_counter;
    if (before && !timer_signal(ctx->div_counter, tac)) tima_step(ctx);
}

}  // namespace

void gb_timer_tick_scalar(GBContext* ctx, uint32_t n) {
    const uint8_t tac = ctx->io[GB_IO_TAC];  // no bus access happens inside a tick
    for (uint32_t i = 0; i < n; ++i) timer_cycle(ctx, tac);
    refresh_div(ctx);
}

// Whole-tick form: jumps from falling edge to falling edge and steps cycle by cycle only around an overflow.
void gb_timer_tick(GBContext* ctx, uint32_t n) {
    if (vexa_force_scalar_timer == 1) {
        gb_timer_tick_scalar(ctx, n);
        return;
    }
    const uint8_t tac = ctx->io[GB_IO_TAC];
    for (;;) {
        while (ctx->tima_reload_state != 0 && n != 0) {
            timer_cycle(ctx, tac);
            --n;
        }
        if (n == 0) break;
        if (!(tac & 4)) {
            ctx->div_counter = static_cast<uint16_t>(ctx->div_counter + n);
            break;
        }
        const uint32_t period = gb_timer_period(tac);
        const uint32_t to_edge = gb_timer_cycles_to_edge(ctx->div_counter, period);
        if (n < to_edge) {
            ctx->div_counter = static_cast<uint16_t>(ctx->div_counter + n);
            break;
        }
        const uint32_t steps = (n - to_edge) / period + 1;
        const uint32_t tima = ctx->io[GB_IO_TIMA];
        if (tima + steps < 256) {
            ctx->io[GB_IO_TIMA] = static_cast<uint8_t>(tima + steps);
            ctx->div_counter = static_cast<uint16_t>(ctx->div_counter + n);
            break;
        }
        // Overflow inside this tick: run up to and including the overflowing edge, then the reload by cycles.
        const uint32_t d = (255 - tima) * period + to_edge;
        ctx->div_counter = static_cast<uint16_t>(ctx->div_counter + d);
        ctx->io[GB_IO_TIMA] = 0;
        ctx->tima_reload_state = kOverflowDelay;
        n -= d;
    }
    refresh_div(ctx);
}

void gb_timer_write_div(GBContext* ctx) {
    vexa_audio_sync(ctx);  // the frame sequencer reads the divider
    const bool signal = timer_signal(ctx->div_counter, ctx->io[GB_IO_TAC]);
    const uint16_t old = ctx->div_counter;
    ctx->div_counter = 0;
    ctx->io[GB_IO_DIV] = 0;
    if (ctx->apu) gb_audio_div_reset(ctx->apu, old, ctx->cgb_double_speed != 0);
    // Clearing the counter is a falling edge when the selected bit was set.
    if (signal) tima_step(ctx);
}

void gb_timer_write_tac(GBContext* ctx, uint8_t v) {
    const uint8_t prev = ctx->io[GB_IO_TAC];
    const uint16_t div = ctx->div_counter;
    const bool old_on = prev & 4, new_on = v & 4;
    bool step = false;
    if (old_on && new_on) {
        step = timer_signal(div, prev) && !timer_signal(div, v);
    } else if (new_on) {
        // Enabling catches an edge that fell on the last count.
        const uint16_t mask = gb_timer_mask[v & 3];
        step = (static_cast<uint16_t>(div - 1) & mask) && !(div & mask);
    } else if (old_on) {
        // Disabling with the selected bit set is a falling edge on DMG; the CGB's timer does not see it.
        step = timer_signal(div, prev) && !gb_is_cgb(ctx);
    }
    if (step) tima_step(ctx);
    ctx->io[GB_IO_TAC] = v;
}
