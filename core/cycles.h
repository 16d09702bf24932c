// The machine's units of time, in base cycles of the 4194304 Hz clock; the picture unit draws one dot per cycle.
#pragma once

#include <cstdint>

inline constexpr uint32_t GB_CYCLES_PER_SECOND = 4194304;
inline constexpr uint32_t GB_LINE_DOTS = 456;
inline constexpr uint32_t GB_FRAME_LINES = 154;  // 144 drawn, 10 of VBlank
inline constexpr uint32_t GB_FRAME_CYCLES = GB_LINE_DOTS * GB_FRAME_LINES;
static_assert(GB_FRAME_CYCLES == 70224);
