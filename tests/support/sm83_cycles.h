// The standard SM83 instruction lengths in clock cycles, as test oracles.
#pragma once

#include <cstdint>

namespace sm83_cycles {

// Standard SM83 lengths in clock cycles, conditional instructions taken; 0 marks the prefix and unused opcodes.
constexpr uint8_t kTakenCycles[256] = {
    4,  12, 8,  8,  4,  4,  8,  4,  20, 8,  8,  8,  4,  4,  8,  4,   // 0x00
    4,  12, 8,  8,  4,  4,  8,  4,  12, 8,  8,  8,  4,  4,  8,  4,   // 0x10
    12, 12, 8,  8,  4,  4,  8,  4,  12, 8,  8,  8,  4,  4,  8,  4,   // 0x20
    12, 12, 8,  8,  12, 12, 12, 4,  12, 8,  8,  8,  4,  4,  8,  4,   // 0x30
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x40
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x50
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x60
    8,  8,  8,  8,  8,  8,  4,  8,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x70
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x80
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x90
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0xA0
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0xB0
    20, 12, 16, 16, 24, 16, 8,  16, 20, 16, 16, 0,  24, 24, 8,  16,  // 0xC0
    20, 12, 16, 0,  24, 16, 8,  16, 20, 16, 16, 0,  24, 0,  8,  16,  // 0xD0
    12, 12, 8,  0,  0,  16, 8,  16, 16, 4,  16, 0,  0,  0,  8,  16,  // 0xE0
    12, 12, 8,  4,  0,  16, 8,  16, 12, 8,  16, 4,  0,  0,  8,  16,  // 0xF0
};

// The conditional instructions: the flag state that takes them and their length when not taken.
struct Conditional {
    uint8_t op;
    bool on_carry;  // tests C (else Z)
    uint8_t taken_when;
    uint8_t not_taken;
};
constexpr Conditional kConditionals[] = {
    {0x20, false, 0, 8},  {0x28, false, 1, 8},  {0x30, true, 0, 8},   {0x38, true, 1, 8},
    {0xC0, false, 0, 8},  {0xC8, false, 1, 8},  {0xD0, true, 0, 8},   {0xD8, true, 1, 8},
    {0xC2, false, 0, 12}, {0xCA, false, 1, 12}, {0xD2, true, 0, 12},  {0xDA, true, 1, 12},
    {0xC4, false, 0, 12}, {0xCC, false, 1, 12}, {0xD4, true, 0, 12},  {0xDC, true, 1, 12},
};

// CB-prefixed lengths including the prefix.
constexpr uint8_t kCbCycles[256] = {
    8, 8, 8, 8, 8, 8, 16, 8, 8, 8, 8, 8, 8, 8, 16, 8,  // 0x00
    8, 8, 8, 8, 8, 8, 16, 8, 8, 8, 8, 8, 8, 8, 16, 8,  // 0x10
    8, 8, 8, 8, 8, 8, 16, 8, 8, 8, 8, 8, 8, 8, 16, 8,  // 0x20
    8, 8, 8, 8, 8, 8, 16, 8, 8, 8, 8, 8, 8, 8, 16, 8,  // 0x30
    8, 8, 8, 8, 8, 8, 12, 8, 8, 8, 8, 8, 8, 8, 12, 8,  // 0x40
    8, 8, 8, 8, 8, 8, 12, 8, 8, 8, 8, 8, 8, 8, 12, 8,  // 0x50
    8, 8, 8, 8, 8, 8, 12, 8, 8, 8, 8, 8, 8, 8, 12, 8,  // 0x60
    8, 8, 8, 8, 8, 8, 12, 8, 8, 8, 8, 8, 8, 8, 12, 8,  // 0x70
    8, 8, 8, 8, 8, 8, 16, 8, 8, 8, 8, 8, 8, 8, 16, 8,  // 0x80
    8, 8, 8, 8, 8, 8, 16, 8, 8, 8, 8, 8, 8, 8, 16, 8,  // 0x90
    8, 8, 8, 8, 8, 8, 16, 8, 8, 8, 8, 8, 8, 8, 16, 8,  // 0xA0
    8, 8, 8, 8, 8, 8, 16, 8, 8, 8, 8, 8, 8, 8, 16, 8,  // 0xB0
    8, 8, 8, 8, 8, 8, 16, 8, 8, 8, 8, 8, 8, 8, 16, 8,  // 0xC0
    8, 8, 8, 8, 8, 8, 16, 8, 8, 8, 8, 8, 8, 8, 16, 8,  // 0xD0
    8, 8, 8, 8, 8, 8, 16, 8, 8, 8, 8, 8, 8, 8, 16, 8,  // 0xE0
    8, 8, 8, 8, 8, 8, 16, 8, 8, 8, 8, 8, 8, 8, 16, 8,  // 0xF0
};

// The conditional instruction `op`, or null.
inline const Conditional* conditional(uint8_t op) {
    for (const Conditional& k : kConditionals) {
        if (k.op == op) return &k;
    }
    return nullptr;
}

// Length of `op` with the flag bytes z and c (either form of a conditional instruction).
inline uint32_t length_with_flags(uint8_t op, uint8_t z, uint8_t c) {
    const Conditional* k = conditional(op);
    if (!k) return kTakenCycles[op];
    return ((k->on_carry ? c : z) == k->taken_when) ? kTakenCycles[op] : k->not_taken;
}

}  // namespace sm83_cycles
