/*
 * Checks the DIV/TIMA timer against itself and against hand-worked sequences. The main test runs
 * random states through both gb_timer_tick (the closed form) and gb_timer_tick_scalar (the
 * per-cycle step) and requires identical results. Another test drives both forms through gb_tick
 * at normal and double speed by toggling vexa_force_scalar_timer. put and get move the counter,
 * TIMA, TMA, TAC, IF and the reload state between a TimerState and a context, so states can be
 * seeded and compared directly. The remaining tests cover writes to TIMA, TMA, DIV and TAC.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "core/bus.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/switches.h"
#include "core/timer.h"
#include "support/machine.h"

namespace {

ContextPtr make_ctx(Machine machine = Machine::Dmg) {
    const GBConfig cfg = machine_config(machine);
    return ContextPtr(gb_context_create(&cfg));
}

// div is the full 16-bit internal counter, whose high byte is the DIV register at io[4]; reload
// mirrors tima_reload_state so a state in the middle of a reload can be seeded.
struct TimerState {
    uint16_t div;
    uint8_t tima, tma, tac, if_, reload;

    bool operator==(const TimerState&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TimerState& s) {
    return os << std::hex << "div=" << s.div << " tima=" << int(s.tima) << " tma=" << int(s.tma)
              << " tac=" << int(s.tac) << " if=" << int(s.if_) << " reload=" << int(s.reload);
}

// Sets the raw fields without gb_write8, so no write side effects such as the DIV reset or TAC
// steps fire; io[4] is left untouched.
void put(GBContext* ctx, const TimerState& s) {
    ctx->div_counter = s.div;
    ctx->io[5] = s.tima;
    ctx->io[6] = s.tma;
    ctx->io[7] = s.tac;
    ctx->io[0x0F] = s.if_;
    ctx->tima_reload_state = s.reload;
}

TimerState get(const GBContext* ctx) {
    return {ctx->div_counter, ctx->io[5], ctx->io[6], ctx->io[7], ctx->io[0x0F], ctx->tima_reload_state};
}

TEST(Timer, ClosedFormMatchesPerCycleStepOnRandomStates) {
    ContextPtr ctx = make_ctx();
    std::mt19937 rng(12345);
    // Zero appears four times, so most states start with no reload under way; the other values,
    // with and without bit 7, seed reloads in progress.
    const uint8_t reload_states[] = {0, 0, 0, 0, 1, 2, 3, 4, 0x81, 0x82, 0x83, 0x84};
    for (int i = 0; i < 30000; ++i) {
        TimerState s{static_cast<uint16_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                     static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng() & 0x1F),
                     reload_states[rng() % sizeof(reload_states)]};
        // Bias TIMA toward overflow so reloads inside a tick are common.
        if (rng() & 1) s.tima = static_cast<uint8_t>(0xF0 | (rng() & 0x0F));
        uint32_t n;
        // Lengths mix runs of up to 140000 cycles, tiny ones under 9, multiples of 4 from 4 to 24,
        // and the rest under 2048. This covers both partial steps and many overflows in one call.
        switch (rng() % 16) {
            case 0: n = rng() % 140000; break;  // up to two frames
            case 1: case 2: case 3: case 4: n = rng() % 9; break;
            case 5: case 6: case 7: case 8: n = 4 * (1 + rng() % 6); break;
            default: n = rng() % 2048; break;
        }
        // The same start state is put before each form, so the results compare field by field;
        // io[4] must also equal the counter's high byte.
        put(ctx.get(), s);
        gb_timer_tick(ctx.get(), n);
        const TimerState closed = get(ctx.get());
        const uint8_t closed_div_reg = ctx->io[4];
        put(ctx.get(), s);
        gb_timer_tick_scalar(ctx.get(), n);
        ASSERT_EQ(closed, get(ctx.get())) << "from " << s << " n=" << std::dec << n;
        ASSERT_EQ(closed_div_reg, ctx->io[4]);
        ASSERT_EQ(ctx->io[4], ctx->div_counter >> 8);
    }
}

// Through the clock in double speed the timer counts CPU cycles: both forms must agree there as well.
TEST(Timer, ClockDrivesBothFormsAlikeInDoubleSpeed) {
    for (uint8_t double_speed : {0, 1}) {
        std::mt19937 rng(99 + double_speed);
        ContextPtr a = make_ctx(Machine::CgbNative), b = make_ctx(Machine::CgbNative);
        for (GBContext* c : {a.get(), b.get()}) {
            c->cgb_double_speed = double_speed;
            put(c, {0x1234, 0xF8, 0xF0, 0x05, 0, 0});
        }
        uint32_t cycles_a = 0;
        for (int i = 0; i < 5000; ++i) {
            const uint32_t n = 4 * (1 + rng() % 6);
            // The switch is global: it is set only around b's tick and cleared afterwards, so a
            // always uses the closed form and later tests find it off.
            vexa_force_scalar_timer = 0;
            gb_tick(a.get(), n);
            vexa_force_scalar_timer = 1;
            gb_tick(b.get(), n);
            vexa_force_scalar_timer = 0;
            cycles_a += n;
            ASSERT_EQ(get(a.get()), get(b.get())) << i;
        }
        // The counter advances by the full n passed to gb_tick at both speeds, while ctx->cycles
        // advances by only half of it at double speed.
        EXPECT_EQ(static_cast<uint16_t>(a->div_counter - 0x1234), static_cast<uint16_t>(cycles_a));
        EXPECT_EQ(a->cycles, double_speed ? cycles_a / 2 : cycles_a);
    }
}

TEST(Timer, TickKnownSequences) {
    // First case: TAC 0x05 steps TIMA when counter bit 3 falls, at 0x10, 0x20 and 0x30 between
    // 0x0008 and 0x0030. TIMA goes 0xFE to 0xFF, overflows to 0x00 at 0x20, is reloaded with TMA
    // 0x10 and sets IF bit 2, then steps to 0x11 at 0x30.
    struct Case {
        const char* name;
        TimerState from;
        uint32_t n;
        TimerState want;
    } cases[] = {
        {"overflow then reload in one tick", {0x0008, 0xFE, 0x10, 0x05, 0, 0}, 40, {0x0030, 0x11, 0x10, 0x05, 4, 0}},
        {"disabled only counts", {0x00FF, 0x20, 0x10, 0x01, 0, 0}, 1000, {0x04E7, 0x20, 0x10, 0x01, 0, 0}},
        {"disabled still reloads", {0x0000, 0x00, 0x33, 0x00, 0, 2}, 4, {0x0004, 0x33, 0x33, 0x00, 4, 0x82}},
        {"delay to window in 4", {0x0000, 0x00, 0x77, 0x04, 0, 4}, 4, {0x0004, 0x77, 0x77, 0x04, 4, 0x84}},
        {"window to idle", {0x0000, 0x77, 0x77, 0x04, 0, 0x84}, 4, {0x0004, 0x77, 0x77, 0x04, 0, 0}},
        {"4096 Hz edge", {0x03FF, 0x00, 0x00, 0x04, 0, 0}, 1, {0x0400, 0x01, 0x00, 0x04, 0, 0}},
        {"zero cycles", {0x1234, 0x00, 0x00, 0x05, 0, 0}, 0, {0x1234, 0x00, 0x00, 0x05, 0, 0}},
    };
    for (const Case& k : cases) {
        ContextPtr ctx = make_ctx();
        put(ctx.get(), k.from);
        // Preset to a value the tick must overwrite; even in the zero-cycle case io[4] must read
        // 0x1234 >> 8 = 0x12.
        ctx->io[4] = 0xEE;
        gb_timer_tick(ctx.get(), k.n);
        EXPECT_EQ(get(ctx.get()), k.want) << k.name;
        EXPECT_EQ(ctx->io[4], k.want.div >> 8) << k.name;
    }
}

TEST(Timer, TimaWriteCancelsPendingReloadAndIsIgnoredInTheWindow) {
    ContextPtr ctx = make_ctx();
    put(ctx.get(), {0x000F, 0xFF, 0x50, 0x05, 0, 0});
    gb_timer_tick(ctx.get(), 1);  // overflow on this cycle
    ASSERT_EQ(ctx->tima_reload_state, 4);
    gb_timer_tick(ctx.get(), 1);
    // Writing TIMA while the overflow is still pending cancels the reload: TIMA keeps 0x20 and IF
    // bit 2 is never set.
    gb_write8(ctx.get(), 0xFF05, 0x20);
    gb_timer_tick(ctx.get(), 8);
    EXPECT_EQ(ctx->io[5], 0x20);
    EXPECT_EQ(ctx->io[0x0F] & 4, 0);

    put(ctx.get(), {0x000F, 0xFF, 0x50, 0x05, 0, 0});
    gb_timer_tick(ctx.get(), 5);  // reload done: window open
    ASSERT_EQ(ctx->tima_reload_state, 0x84);
    // Inside the window after the reload, the TIMA write is dropped and TIMA keeps the reloaded
    // 0x50, while a TMA write is copied into TIMA as well.
    gb_write8(ctx.get(), 0xFF05, 0x20);
    EXPECT_EQ(ctx->io[5], 0x50);
    gb_write8(ctx.get(), 0xFF06, 0x60);
    EXPECT_EQ(ctx->io[5], 0x60);
    EXPECT_EQ(ctx->io[0x0F] & 4, 4);
}

// Any DIV write clears the whole counter; if the TAC-selected bit was set, its fall steps TIMA
// once, and from 0xFF that starts a reload (state 4). 0x0008 under 0x05 has bit 3 set and steps,
// 0x0007 does not, TAC 0x01 is disabled, and 0xFDFF has bit 9 clear under 0x04.
TEST(Timer, DivWriteStepsTimaOnlyWhenTheSelectedBitWasSet) {
    struct Case {
        uint16_t div;
        uint8_t tac, tima, want_tima, want_reload;
    } cases[] = {
        {0x0008, 0x05, 0x10, 0x11, 0}, {0x0007, 0x05, 0x10, 0x10, 0}, {0x0008, 0x01, 0x10, 0x10, 0},
        {0x0200, 0x04, 0xFF, 0x00, 4}, {0xFDFF, 0x04, 0x10, 0x10, 0},
    };
    for (const Case& k : cases) {
        ContextPtr ctx = make_ctx();
        put(ctx.get(), {k.div, k.tima, 0, k.tac, 0, 0});
        gb_write8(ctx.get(), 0xFF04, 0x99);
        EXPECT_EQ(ctx->div_counter, 0);
        EXPECT_EQ(gb_read8(ctx.get(), 0xFF04), 0);
        EXPECT_EQ(ctx->io[5], k.want_tima) << std::hex << k.div;
        EXPECT_EQ(ctx->tima_reload_state, k.want_reload);
    }
}

// Each case writes TAC over a known counter value and checks whether TIMA steps from 0x40 to 0x41.
// DMG and CGB differ here only when disabling with the selected bit set. The written value must
// read back as written.
TEST(Timer, TacWriteGlitches) {
    struct Case {
        const char* name;
        Machine machine;
        uint16_t div;
        uint8_t from, to;
        bool steps;
    } cases[] = {
        {"rate change, bit falls", Machine::Dmg, 0x0008, 0x05, 0x06, true},
        {"rate change, bit stays", Machine::Dmg, 0x0028, 0x05, 0x06, false},
        {"rate change, old clear", Machine::Dmg, 0x0020, 0x05, 0x06, false},
        {"enable after fall", Machine::Dmg, 0x0010, 0x00, 0x05, true},
        {"enable, bit set", Machine::Dmg, 0x0018, 0x00, 0x05, false},
        {"enable after fall, CGB", Machine::CgbNative, 0x0010, 0x00, 0x05, true},
        {"disable with bit set, DMG", Machine::Dmg, 0x0008, 0x05, 0x01, true},
        {"disable with bit set, CGB", Machine::CgbNative, 0x0008, 0x05, 0x01, false},
        {"disable with bit clear", Machine::Dmg, 0x0010, 0x05, 0x01, false},
        {"disabled to disabled", Machine::Dmg, 0x0010, 0x01, 0x02, false},
    };
    for (const Case& k : cases) {
        ContextPtr ctx = make_ctx(k.machine);
        put(ctx.get(), {k.div, 0x40, 0, k.from, 0, 0});
        gb_write8(ctx.get(), 0xFF07, k.to | 0xF8);
        EXPECT_EQ(ctx->io[5], k.steps ? 0x41 : 0x40) << k.name;
        EXPECT_EQ(gb_read8(ctx.get(), 0xFF07), k.to | 0xF8) << k.name;
    }
}

}  // namespace
