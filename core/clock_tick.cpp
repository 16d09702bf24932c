// gb_tick, the machine clock. It lives alone in this file so that a test program can link a logging clock in its
// place. Every tick takes one of four paths, tried in this order (gb_tick at the end of the file):
//   1. quiet benchmark tick: benchmark run at normal speed, no transfer or serial step, timer moves only DIV;
//   2. benchmark tick:       any other benchmark tick at normal speed;
//   3. bare double speed:    benchmark run at double speed with nothing but the counters, a quiet timer and the
//                            picture unit to move;
//   4. plain tick:           every tick outside benchmark runs, and every other tick at double speed.
// Paths 1 and 3 make no call on their usual ticks; 2 and 4 are tail calls.
#include <cstdio>

#include "audio/apu.h"
#include "core/clock.h"
#include "core/clock_inline.h"
#include "core/context.h"
#include "core/cycles.h"
#include "core/dma.h"
#include "core/io_registers.h"
#include "core/serial.h"
#include "core/switches.h"
#include "core/timer.h"

namespace {

// ---- Steps shared by the paths ----

inline void end_of_tick(GBContext* ctx) {
    // EI's delay ends after its own tick, so its interrupt test above has not yet seen ime.
    if (ctx->ime_pending) {
        ctx->ime = 1;
        ctx->ime_pending = 0;
    }
}

// Most ticks move the divider alone: the timer is off, or its next falling edge lies beyond the tick, and no
// reload is pending. Only the others need the timer's own step.
inline bool timer_is_quiet(const GBContext* ctx, uint32_t n) {
    const uint8_t tac = ctx->io[GB_IO_TAC];
    return ctx->tima_reload_state == 0 && vexa_force_scalar_timer != 1 &&
           (!(tac & 4) || n < gb_timer_cycles_to_edge(ctx->div_counter, gb_timer_period(tac)));
}

inline void move_divider(GBContext* ctx, uint32_t n) {
    ctx->div_counter = static_cast<uint16_t>(ctx->div_counter + n);
    ctx->io[GB_IO_DIV] = static_cast<uint8_t>(ctx->div_counter >> 8);
}

inline void timer_tick(GBContext* ctx, uint32_t n) {
    if (timer_is_quiet(ctx, n)) [[likely]] {
        move_divider(ctx, n);
    } else {
        gb_timer_tick(ctx, n);
    }
}

// A tick with no transfer or serial step whose timer moves only the divider: the usual one, which gb_tick takes
// without a call. Nothing the tick does before these steps changes the answer.
inline bool tick_is_quiet(const GBContext* ctx, uint32_t n) {
    return !(ctx->dma.start_pending | ctx->dma.active | ctx->serial.active) && timer_is_quiet(ctx, n);
}

[[gnu::noinline]] void tick_dma_and_serial(GBContext* ctx, uint32_t n) {
    if (ctx->dma.start_pending | ctx->dma.active) gb_dma_tick(ctx, n);
    if (ctx->serial.active) gb_serial_tick(ctx, n);
}

// At double speed a CPU cycle is half a base cycle; the odd half carries into the next tick.
inline uint32_t double_speed_base_cycles(GBContext* ctx, uint32_t n) {
    const uint32_t halves = n + (ctx->cgb_system_cycle_remainder & 1u);
    ctx->cgb_system_cycle_remainder = static_cast<uint8_t>(halves & 1);
    return halves >> 1;
}

// Most images have no clock chip, and a chip counts only while it runs: the caller tests both.
inline bool clock_chip_runs(const GBContext* ctx) { return (ctx->rtc.active == 1) & (ctx->clock_chip != 0); }

// ---- Steps of the plain path ----

constexpr uint32_t kTraceInterval = 10000;

// cycles at the last [TICK] line, shared by every context of the process.
uint32_t last_log = 0;

[[gnu::noinline, gnu::cold]] void trace_tick(const GBContext* ctx) {
    if (ctx->cycles - last_log < kTraceInterval) return;
    last_log = ctx->cycles;
    std::fprintf(stderr, "[TICK] Cycles: %u, PC: 0x%04X, IME: %d, IF: 0x%02X, IE: 0x%02X\n", ctx->cycles, ctx->pc,
                 ctx->ime, ctx->io[GB_IO_IF], ctx->io[GB_IO_IE]);
}

// One second of the MBC3 clock chip. Registers are bytes: a value of 60..254 (only from a restored record)
// wraps to 0 with a carry on its next increment, 255 wraps to 0 without one.
[[gnu::noinline]] void rtc_second(GBRealTimeClockState& rtc) {
    if (++rtc.s < 60) return;
    rtc.s = 0;
    if (++rtc.m < 60) return;
    rtc.m = 0;
    if (++rtc.h < 24) return;
    rtc.h = 0;
    const unsigned day = ((rtc.dh & 1u) << 8) | rtc.dl;
    if (day == 0x1FF) {
        rtc.dl = 0;
        rtc.dh = static_cast<uint8_t>((rtc.dh & 0x7E) | 0x80);  // day bit 8 cleared, carry set
    } else {
        const unsigned next = day + 1;
        rtc.dl = static_cast<uint8_t>(next);
        rtc.dh = static_cast<uint8_t>((rtc.dh & 0xFE) | (next >> 8));
    }
}

[[gnu::noinline]] void advance_rtc(GBContext* ctx, uint32_t base) {
    GBRealTimeClockState& rtc = ctx->rtc;
    rtc.cycle_remainder += base;
    while (rtc.cycle_remainder >= GB_CYCLES_PER_SECOND) {
        rtc_second(rtc);
        rtc.cycle_remainder -= GB_CYCLES_PER_SECOND;
    }
}

// The sound unit sees its cycles in batches: a batch opens with the divider and speed state of its first
// cycle and is replayed from there when a sample is due or the sound state is observed.
[[gnu::noinline]] void step_audio(GBContext* ctx, uint32_t n, uint32_t base, uint16_t div_before, uint8_t carry) {
    const uint8_t double_speed = ctx->cgb_double_speed ? 1 : 0;
    if (vexa_force_eager_audio == 1) {
        vexa_audio_sync(ctx);
        gb_audio_step_timed(ctx, div_before, n, double_speed != 0, carry);
        return;
    }
    GBAudioSyncState& s = ctx->audio_sync;
    if (s.pending_cycles != 0 && s.span_double_speed != double_speed) vexa_audio_sync(ctx);
    if (s.pending_cycles == 0) {
        const uint32_t until = gb_audio_cycles_until_sample(ctx->apu);
        if (until == 0xFFFFFFFFu) return;  // powered off
        s.span_div = div_before;
        s.span_phase = carry;
        s.span_double_speed = double_speed;
        s.cycles_until_sample = until;
    }
    s.pending_cycles += n;
    if (s.cycles_until_sample > base) {
        s.cycles_until_sample -= base;
    } else {
        vexa_audio_sync(ctx);
    }
}

// Benchmark runs at double speed take the plain path, whose catch-up on every tick would cost more than the rest
// of the tick. There the picture unit may trail while the dots owed are quiet (ppu_quiet_dots): it is caught up
// in the tick whose dots reach its next event, so every STAT, LY, IF and frame change still lands in the same
// tick. Whatever it reads is kept still meanwhile: OAM DMA forbids trailing, a bus access to video memory or to
// its registers catches it up first, and the scheduler catches it up before it returns.
inline bool picture_unit_may_trail(const GBContext* ctx) {
    return vexa_benchmark_fast_tick_enabled && !(ctx->dma.start_pending | ctx->dma.active) &&
           vexa_trace_enabled != 1 && !ctx->ppu_trace_file;
}

[[gnu::noinline]] void catch_up_picture_unit(GBContext* ctx, bool may_trail) {
    gb_sync_inline(ctx);
    if (may_trail && ctx->ppu) ctx->ppu_quiet_dots = ppu_quiet_dots(ctx->ppu, ctx);
}

inline void sync_picture_unit(GBContext* ctx) {
    const bool may_trail = picture_unit_may_trail(ctx);
    if (may_trail && ctx->cycles - ctx->last_sync_cycles <= ctx->ppu_quiet_dots) {
        ctx->ppu_trailing = 1;
        return;
    }
    catch_up_picture_unit(ctx, may_trail);
}

// ---- The paths, in the order gb_tick tries them ----

// Paths 1 and 2 end alike: the picture unit is caught up when a 1024-cycle boundary is crossed or an interrupt
// is pending, and only then can the frame end.
[[gnu::noinline]] void benchmark_catch_up(GBContext* ctx) {
    gb_sync_inline(ctx);
    if (ctx->frame_done || gb_interrupt_serviceable(ctx)) ctx->stopped = 1;
    end_of_tick(ctx);
}

inline void end_benchmark_tick(GBContext* ctx, uint32_t n) {
    if ((ctx->cycles & 0x3FF) < n || gb_interrupt_serviceable(ctx)) [[unlikely]] return benchmark_catch_up(ctx);
    end_of_tick(ctx);
}

// 1. Quiet benchmark tick. When: a benchmark run at normal speed, no OAM DMA or serial step, and a timer that
// moves only the divider. It touches only the counters and DIV: every test in end_benchmark_tick then fails at
// once, which is all the fast path is.
inline void quiet_benchmark_tick(GBContext* ctx, uint32_t n) {
    ctx->cgb_system_cycle_remainder = 0;
    gb_count_base_cycles(ctx, n);
    move_divider(ctx, n);
    end_benchmark_tick(ctx, n);
}

// 2. Benchmark tick. When: a benchmark run at normal speed and any tick that is not quiet. The batched path: the
// transfers, serial port and timer step, the picture unit waits for the next boundary.
[[gnu::noinline]] void benchmark_tick(GBContext* ctx, uint32_t n) {
    ctx->cgb_system_cycle_remainder = 0;
    gb_count_base_cycles(ctx, n);
    if (ctx->dma.start_pending | ctx->dma.active | ctx->serial.active) [[unlikely]] tick_dma_and_serial(ctx, n);
    timer_tick(ctx, n);
    end_benchmark_tick(ctx, n);
}

// 3. Bare double-speed tick. When: a benchmark run at double speed whose tick has nothing but the counters, a
// quiet timer and the picture unit to move (no instruction limit, trace, running clock chip, transfer, serial
// step or sound unit). It is the plain path with its idle steps left out, taken without a call. These tests come
// first: nothing the tick does before the plain path asks them changes their answers.
inline bool double_speed_tick_is_bare(const GBContext* ctx, uint32_t n) {
    return (vexa_instruction_limit == 0) & (vexa_trace_enabled != 1) & !ctx->apu & !ctx->ppu_trace_file &&
           !clock_chip_runs(ctx) && tick_is_quiet(ctx, n);
}

[[gnu::noinline]] void double_speed_catch_up(GBContext* ctx) {
    catch_up_picture_unit(ctx, true);
    if (ctx->frame_done || gb_interrupt_serviceable(ctx)) ctx->stopped = 1;
    end_of_tick(ctx);
}

inline void bare_double_speed_tick(GBContext* ctx, uint32_t n) {
    const uint32_t base = double_speed_base_cycles(ctx, n);
    gb_count_base_cycles(ctx, base);
    move_divider(ctx, n);
    if (base != 0) {
        if (ctx->cycles - ctx->last_sync_cycles > ctx->ppu_quiet_dots) [[unlikely]] return double_speed_catch_up(ctx);
        ctx->ppu_trailing = 1;
    }
    if (ctx->frame_done || gb_interrupt_serviceable(ctx)) ctx->stopped = 1;
    end_of_tick(ctx);
}

// 4. Plain tick. When: every tick outside benchmark runs, and the double-speed ticks of benchmark runs that are
// not bare. Each unit is stepped and the picture unit caught up on every tick.
[[gnu::noinline]] void plain_tick(GBContext* ctx, uint32_t n) {
    const uint8_t carry = ctx->cgb_system_cycle_remainder & 1;
    uint32_t base;
    if (ctx->cgb_double_speed) {
        base = double_speed_base_cycles(ctx, n);
    } else {
        ctx->cgb_system_cycle_remainder = 0;
        base = n;
    }

    gb_count_instruction();
    if (vexa_trace_enabled == 1) [[unlikely]] trace_tick(ctx);

    gb_count_base_cycles(ctx, base);
    if (clock_chip_runs(ctx)) [[unlikely]] advance_rtc(ctx, base);
    if (ctx->dma.start_pending | ctx->dma.active | ctx->serial.active) [[unlikely]] tick_dma_and_serial(ctx, n);
    const uint16_t div_before = ctx->div_counter;
    timer_tick(ctx, n);
    if (base != 0) sync_picture_unit(ctx);
    if (ctx->frame_done || gb_interrupt_serviceable(ctx)) ctx->stopped = 1;
    if (n != 0 && ctx->apu) [[unlikely]] step_audio(ctx, n, base, div_before, carry);
    end_of_tick(ctx);
}

}  // namespace

// The hottest function of every run, with the fast ticks inlined. It starts a cache line, so that its speed
// does not move with the size of unrelated code linked before it (a 16-byte shift cost 3-4%).
[[gnu::aligned(64)]] void gb_tick(GBContext* ctx, uint32_t n) {
    if (vexa_benchmark_fast_tick_enabled) [[unlikely]] {
        if (!ctx->cgb_double_speed) {
            if (tick_is_quiet(ctx, n)) [[likely]] return quiet_benchmark_tick(ctx, n);  // 1
            return benchmark_tick(ctx, n);                                               // 2
        }
        if (double_speed_tick_is_bare(ctx, n)) [[likely]] return bare_double_speed_tick(ctx, n);  // 3
    }
    plain_tick(ctx, n);  // 4
}
