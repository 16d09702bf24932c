// SM83 instruction decoding for the translator: lengths, operands and control flow of all 512 encodings.
#pragma once

#include <cstdint>

namespace xlat {

// How an instruction hands on control.
enum class Flow : uint8_t {
    Next,        // continues with its successor
    Jump,        // JP a16, JR e
    CondJump,    // JP cc,a16, JR cc,e
    Call,        // CALL a16
    CondCall,    // CALL cc,a16
    Rst,         // RST n
    Ret,         // RET
    CondRet,     // RET cc
    Reti,        // RETI
    JumpHl,      // JP (HL)
    Halt,        // HALT
    Stop,        // STOP
    Illegal,     // one of the eleven undefined opcodes
};

// The condition of a conditional transfer.
enum class Cond : uint8_t { None, NZ, Z, NC, C };

struct Insn {
    uint8_t opcode = 0;
    uint8_t cb = 0;        // second byte of a CB-prefixed instruction
    uint8_t length = 1;    // 1..3 bytes; STOP counts as 2
    uint8_t imm8 = 0;      // d8, a8 or e
    uint16_t imm16 = 0;    // d16 or a16
    Flow flow = Flow::Next;
    Cond cond = Cond::None;
    uint16_t target = 0;   // transfer target for JP/JR/CALL/RST (absolute)
};

// Length in bytes of the instruction starting with `opcode` (STOP is 2).
uint8_t sm83_length(uint8_t opcode);

// Bytes the instruction starting with `opcode` reads: its length, except STOP, which skips its second byte unread.
inline uint8_t sm83_bytes_read(uint8_t opcode) { return opcode == 0x10 ? 1 : sm83_length(opcode); }

// True for the eleven opcodes the instruction set leaves undefined.
bool sm83_is_illegal(uint8_t opcode);

// Decodes the instruction at guest address `addr` from `bytes` (at least sm83_length(bytes[0]) bytes).
Insn sm83_decode(uint16_t addr, const uint8_t* bytes);

// True when the transfer's target is fixed in the instruction.
inline bool flow_has_target(Flow f) {
    return f == Flow::Jump || f == Flow::CondJump || f == Flow::Call || f == Flow::CondCall || f == Flow::Rst;
}

// True when execution may continue with the successor (directly or after a return to it).
inline bool flow_reaches_successor(Flow f) {
    return f == Flow::Next || f == Flow::CondJump || f == Flow::Call || f == Flow::CondCall || f == Flow::Rst ||
           f == Flow::CondRet || f == Flow::Halt || f == Flow::Stop;
}

// True when the instruction may write to 0x0000-0x7FFF, where the bank controller takes its writes: a store to a
// fixed address there, any store through a register (BC, DE, HL), and every push (PUSH, CALL, RST write where SP
// points). What the registers hold is not asked: any of them may hold anything on some way in.
bool sm83_may_write_rom_area(const Insn& insn);

// A short mnemonic, for reports and comments in generated code.
const char* sm83_mnemonic(const Insn& insn, char* buf, int size);

}  // namespace xlat
