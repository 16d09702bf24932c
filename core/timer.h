// DIV and the programmable timer (TIMA/TMA/TAC).
#pragma once

#include <cstdint>

struct GBContext;

extern const uint16_t gb_timer_mask[4];

void gb_timer_tick(GBContext* ctx, uint32_t cpu_cycles);
void gb_timer_tick_scalar(GBContext* ctx, uint32_t cpu_cycles);
void gb_timer_write_div(GBContext* ctx);
void gb_timer_write_tac(GBContext* ctx, uint8_t value);
