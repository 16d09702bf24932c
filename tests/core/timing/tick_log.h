// This test program links its own gb_tick in place of the runtime's: every call is recorded with the
// registers it saw, and time advances by the cycle count alone (no units run).
#pragma once

#include <cstdint>
#include <vector>

struct GBContext;

struct TickRecord {
    uint32_t n;
    uint16_t pc, sp, hl;
    uint8_t ime, stopped;
    uint8_t watch[2];  // the two bytes at the watched address when the tick began
};

// watch: two bytes recorded with every tick. stamp: after every tick, both bytes there are overwritten with
// the number of ticks so far, so a value read from them tells on which tick the read happened. 0 = none.
void tick_log_reset(uint16_t watch = 0, uint16_t stamp = 0);
const std::vector<TickRecord>& tick_log();
std::vector<uint32_t> tick_counts();
