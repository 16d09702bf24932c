// This test program links its own gb_dispatch: a tiny executor of a few SM83 opcodes, timed and with
// safepoints like the translated code, that records every instruction it runs.
#pragma once

#include <cstdint>
#include <vector>

// Opcodes it knows: 0x00 NOP, 0x10 STOP, 0x18 JR e, 0x3C INC A, 0x76 HALT, 0xC9 RET, 0xF3 DI, 0xFB EI, and
// 0xED, which marks the frame as done (the picture unit's job) and ticks 4. Anything else locks the CPU.
inline constexpr uint8_t kOpFrameEnd = 0xED;

struct Executed {
    uint16_t pc;
    uint8_t opcode;
    uint32_t cycles;  // the context's cycles when the instruction began
};

void dispatch_log_reset();
const std::vector<Executed>& dispatch_log();
int dispatch_calls();
