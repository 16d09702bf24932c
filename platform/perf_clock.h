// Performance-counter ticks to milliseconds.
#pragma once

#include <cstdint>

// Splits whole seconds from the rest so that a counter in nanoseconds cannot overflow after months of uptime,
// as ticks * 1000 would. A frequency of 0 gives 0.
inline double perf_ticks_to_ms(uint64_t ticks, uint64_t frequency) {
    if (frequency == 0) return 0.0;
    const uint64_t seconds = ticks / frequency;
    const uint64_t rest = ticks % frequency;
    return static_cast<double>(seconds) * 1000.0 + static_cast<double>(rest) * 1000.0 / static_cast<double>(frequency);
}
