// Where the translator's test image keeps its pieces of code. Shared by the image generator and the tests.
#pragma once

#include <cstdint>

namespace fixture {

// MBC1, eight banks; every byte not listed below holds RET, so stray flow ends at once.
inline constexpr uint8_t kFill = 0xC9;

// Every opcode in a four-byte slot: opcode, kImmLow, kImmHigh, NOP. CB-prefixed ones as CB, opcode, NOP, NOP.
inline constexpr uint16_t kOpcodeSlots = 0x1000;
inline constexpr uint16_t kCbSlots = 0x1400;
inline constexpr uint8_t kImmLow = 0x80;
inline constexpr uint8_t kImmHigh = 0xC1;
inline constexpr uint16_t opcode_slot(uint8_t op) { return static_cast<uint16_t>(kOpcodeSlots + op * 4); }
inline constexpr uint16_t cb_slot(uint8_t op) { return static_cast<uint16_t>(kCbSlots + op * 4); }

// 16 NOPs, then JR -2.
inline constexpr uint16_t kNopSled = 0x2100;
inline constexpr int kNopSledLength = 16;

// LD A,0x3C (whose operand is INC A); JR kOverlap + 1 follows at kOverlapJump.
inline constexpr uint16_t kOverlap = 0x2200;
inline constexpr uint16_t kOverlapJump = 0x2210;

// JR -2.
inline constexpr uint16_t kSelfLoop = 0x2300;

// LD A,0x55 falling into the undefined opcode 0xD3.
inline constexpr uint16_t kLoadThenIllegal = 0x2400;

// LD A,bank; LD (0x2000),A; CALL kBankedTarget, for bank 1 and bank 3.
inline constexpr uint16_t kCallBank1 = 0x2500;
inline constexpr uint16_t kCallBank3 = 0x2510;
inline constexpr uint16_t kCallOffset = 5;  // the CALL inside those sequences
// In banks 1 and 3: LD A,0x11 * bank; RET.
inline constexpr uint16_t kBankedTarget = 0x4100;

// JP kRingBanked in home code and JP kRingHome in bank 1: a ring of jumps between two routines.
inline constexpr uint16_t kRingHome = 0x2800;
inline constexpr uint16_t kRingBanked = 0x4200;

// JP kJpOperand + 3: its operand bytes start no instruction.
inline constexpr uint16_t kJpOperand = 0x2900;

// LDH A,(0x44); LDH A,(0x04); LD A,(0xC123); LD (0xC123),A; LDH A,(0x80).
inline constexpr uint16_t kConstAccesses = 0x2A00;
inline constexpr uint16_t kConstWram = 0xC123;

// A busy loop for benchmarks: 256 rounds of LD A,(HL); ADD A,B; LD (HL+),A; INC B; JR NZ over work RAM, then
// CALL of a short countdown that RETurns, and JR back to the start.
inline constexpr uint16_t kWorkLoop = 0x2B00;

// LD A,0x41 + bank - 1; RET, in banks 1 and 2 only.
inline constexpr uint16_t kBankedPage = 0x4000;

// Where a program reports its result.
inline constexpr uint16_t kResult = 0xC100;

// In bank 1: HL from the word at kPointer, LD A,2; LD (HL),A, then LD A,0x11 * bank; LD (kResult),A; JR -2 in
// whichever bank is then mapped (banks 1 and 2 hold that tail).
inline constexpr uint16_t kPointerSwitch = 0x4300;
inline constexpr uint16_t kPointer = 0xC000;

// LD A,1; LD (0x2000),A, then at kBank1Call: CALL kBankedTarget; LD (kResult),A; JR -2. kPushedReturn maps
// bank 3 and returns to kBank1Call through a pushed address.
inline constexpr uint16_t kMapsBank1 = 0x2C00;
inline constexpr uint16_t kBank1Call = 0x2C05;
inline constexpr uint16_t kPushedReturn = 0x2C10;

// HALT; INC A; LD (kResult),A; JR -2. With IME clear and an interrupt already requested, the halt bug runs the
// INC A twice.
inline constexpr uint16_t kHaltBug = 0x2D00;

}  // namespace fixture
