// DIV and the programmable timer (TIMA/TMA/TAC).
#pragma once

#include <cstdint>

struct GBContext;

extern const uint16_t gb_timer_mask[4];

// Cycles between two falling edges of the timer signal at TAC's rate (twice the counter bit).
inline uint32_t gb_timer_period(uint8_t tac) {
    static constexpr uint32_t kPeriod[4] = {1024, 16, 64, 256};
    return kPeriod[tac & 3];
}

// Cycles from the divider value `div` to the next falling edge of a signal with this period: 1 to `period`.
inline uint32_t gb_timer_cycles_to_edge(uint16_t div, uint32_t period) { return period - (div & (period - 1)); }

void gb_timer_tick(GBContext* ctx, uint32_t cpu_cycles);
void gb_timer_tick_scalar(GBContext* ctx, uint32_t cpu_cycles);
void gb_timer_write_div(GBContext* ctx);
void gb_timer_write_tac(GBContext* ctx, uint8_t value);
