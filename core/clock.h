// The machine clock: gb_tick advances everything beside the CPU. Its paths are side by side in
// core/clock_tick.cpp, a halted CPU's ticks are sized in core/clock_halted.cpp, the catch-ups are in
// core/clock.cpp, and the inline pieces the rest of the core shares in core/clock_inline.h.
#pragma once

#include <cstdint>

struct GBContext;

void gb_tick(GBContext* ctx, uint32_t cpu_cycles);
void gb_add_cycles(GBContext* ctx, uint32_t base_cycles);
void gb_sync(GBContext* ctx);
void vexa_audio_sync(GBContext* ctx);

// A scheduler budget of 0 or 0xFFFFFFFF runs without a bound.
inline bool gb_budget_is_bounded(uint32_t budget) { return budget != 0 && budget != 0xFFFFFFFFu; }

// Cycles a halted CPU lets pass in one scheduler pass, before the run budget's clamp.
uint32_t vexa_halt_skip_cycles(const GBContext* ctx);
// The cycles of a halted CPU's next tick in a scheduler run with this budget of which `used` cycles are spent:
// the skip above within the budget, or as many 4-cycle steps as can go as one tick.
uint32_t gb_halted_tick_cycles(const GBContext* ctx, uint32_t budget, uint32_t used);
