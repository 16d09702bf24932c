/*
 * Decodes SM83 instructions into Insn records: length, immediates, control-flow class, condition
 * and fixed target. sm83_decode takes the length from sm83_length, then classifies the opcode.
 * sm83_may_write_rom_area and sm83_mnemonic read the flow and target that decoding set, so they
 * expect an Insn produced by sm83_decode. sm83_may_write_rom_area answers conservatively whether
 * an instruction may store below 0x8000.
 */
#include "translator/sm83.h"

#include <cstdio>

namespace xlat {

namespace {

// Opcodes treated as having no instruction: each decodes to one byte with Flow::Illegal.
constexpr uint8_t kIllegal[] = {0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD};

// The condition sits in bits 3 and 4. For 0x28, (0x28 >> 3) & 3 is 1, which gives Z.
Cond cond_of(uint8_t opcode) {
    switch ((opcode >> 3) & 3) {
        case 0: return Cond::NZ;
        case 1: return Cond::Z;
        case 2: return Cond::NC;
        default: return Cond::C;
    }
}

// These name tables are indexed by opcode bit fields. kCc is indexed by the Cond value, and index
// 0 gives no condition prefix.
const char* const kR8[8] = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
const char* const kCc[5] = {"", "NZ", "Z", "NC", "C"};
const char* const kAlu[8] = {"ADD A,", "ADC A,", "SUB ", "SBC A,", "AND ", "XOR ", "OR ", "CP "};
const char* const kRot[8] = {"RLC", "RRC", "RL", "RR", "SLA", "SRA", "SWAP", "SRL"};
const char* const kRp[4] = {"BC", "DE", "HL", "SP"};
const char* const kRp2[4] = {"BC", "DE", "HL", "AF"};

}  // namespace

bool sm83_is_illegal(uint8_t opcode) {
    for (uint8_t op : kIllegal)
        if (op == opcode) return true;
    return false;
}

bool sm83_may_write_rom_area(const Insn& in) {
    const uint8_t op = in.opcode;
    // A CB operand field of 6 means (HL). Group 1 is BIT, so CB C6 (SET 0,(HL)) counts as a write,
    // while CB 46 (BIT 0,(HL)) does not.
    if (op == 0xCB) return (in.cb & 7) == 6 && (in.cb >> 6) != 1;  // rotates, RES and SET on (HL); BIT only reads
    // Calls and RST push the return address through SP, which may point anywhere.
    if (in.flow == Flow::Call || in.flow == Flow::CondCall || in.flow == Flow::Rst) return true;
    switch (op) {
        // Stores through BC, DE or HL count as writes because the register's value is not known
        // here.
        case 0x02: case 0x12: case 0x22: case 0x32:  // LD (BC),A  LD (DE),A  LD (HL+),A  LD (HL-),A
        case 0x34: case 0x35: case 0x36:             // INC (HL)  DEC (HL)  LD (HL),d8
        case 0xC5: case 0xD5: case 0xE5: case 0xF5:  // PUSH
            return true;
        case 0xEA:  // LD (a16),A
            // LDH stores go to the 0xFF00 page and so are absent from this list.
            return in.imm16 < 0x8000;
        case 0x08:  // LD (a16),SP writes a16 and a16 + 1, which wraps from 0xFFFF to 0x0000
            return in.imm16 < 0x8000 || in.imm16 == 0xFFFF;
        default:
            // 0x70 to 0x77 are LD (HL),r, except 0x76, which is HALT.
            return op >= 0x70 && op <= 0x77 && op != 0x76;  // LD (HL),r
    }
}

uint8_t sm83_length(uint8_t op) {
    // Illegal opcodes are given one byte so decoding can move past them.
    if (sm83_is_illegal(op)) return 1;
    switch (op) {
        case 0x01: case 0x11: case 0x21: case 0x31:  // LD rr,d16
        case 0x08:                                   // LD (a16),SP
        case 0xC2: case 0xC3: case 0xCA: case 0xD2: case 0xDA:  // JP
        case 0xC4: case 0xCC: case 0xCD: case 0xD4: case 0xDC:  // CALL
        case 0xEA: case 0xFA:
            return 3;
        case 0x10:  // STOP skips the byte after it
        case 0x18: case 0x20: case 0x28: case 0x30: case 0x38:
        // The CB prefix counts as two bytes: the prefix and the operation byte.
        case 0xCB:
        case 0xE0: case 0xF0: case 0xE8: case 0xF8:
        case 0xC6: case 0xCE: case 0xD6: case 0xDE: case 0xE6: case 0xEE: case 0xF6: case 0xFE:
            return 2;
        default:
            break;
    }
    // Covers 0x06, 0x0E and so on up to 0x3E: LD r,d8, including LD (HL),d8 at 0x36.
    if (op < 0x40 && (op & 7) == 6) return 2;  // LD r,d8 and LD (HL),d8
    return 1;
}

// Reads up to length bytes from b, so the caller must provide that many. imm16 is little-endian:
// the bytes 34 12 give 0x1234.
Insn sm83_decode(uint16_t addr, const uint8_t* b) {
    Insn in;
    in.opcode = b[0];
    in.length = sm83_length(b[0]);
    if (in.length >= 2) in.imm8 = b[1];
    if (in.length == 3) in.imm16 = static_cast<uint16_t>(b[1] | (b[2] << 8));
    if (in.opcode == 0xCB) in.cb = b[1];
    // Relative targets are next plus the signed offset, wrapping at 16 bits. A JR at 0x0150 with
    // offset 0xFE has next = 0x0152, and minus 2 gives 0x0150, itself.
    const uint16_t next = static_cast<uint16_t>(addr + in.length);
    const uint8_t op = in.opcode;
    if (sm83_is_illegal(op)) {
        in.flow = Flow::Illegal;
        return in;
    }
    switch (op) {
        case 0x18:
            in.flow = Flow::Jump;
            in.target = static_cast<uint16_t>(next + static_cast<int8_t>(in.imm8));
            break;
        case 0x20: case 0x28: case 0x30: case 0x38:
            in.flow = Flow::CondJump;
            in.cond = cond_of(op);
            in.target = static_cast<uint16_t>(next + static_cast<int8_t>(in.imm8));
            break;
        case 0xC3:
            in.flow = Flow::Jump;
            in.target = in.imm16;
            break;
        case 0xC2: case 0xCA: case 0xD2: case 0xDA:
            in.flow = Flow::CondJump;
            in.cond = cond_of(op);
            in.target = in.imm16;
            break;
        case 0xCD:
            in.flow = Flow::Call;
            in.target = in.imm16;
            break;
        case 0xC4: case 0xCC: case 0xD4: case 0xDC:
            in.flow = Flow::CondCall;
            in.cond = cond_of(op);
            in.target = in.imm16;
            break;
        case 0xC7: case 0xCF: case 0xD7: case 0xDF: case 0xE7: case 0xEF: case 0xF7: case 0xFF:
            in.flow = Flow::Rst;
            // The RST target is the opcode's bits 3 to 5, so 0xEF goes to 0x28.
            in.target = op & 0x38;
            break;
        case 0xC9: in.flow = Flow::Ret; break;
        case 0xC0: case 0xC8: case 0xD0: case 0xD8:
            in.flow = Flow::CondRet;
            in.cond = cond_of(op);
            break;
        case 0xD9: in.flow = Flow::Reti; break;
        case 0xE9: in.flow = Flow::JumpHl; break;
        case 0x76: in.flow = Flow::Halt; break;
        case 0x10: in.flow = Flow::Stop; break;
        // Every other opcode keeps the flow that Insn starts with.
        default: break;
    }
    return in;
}

const char* sm83_mnemonic(const Insn& in, char* buf, int size) {
    const uint8_t op = in.opcode;
    // x, y and z are bits 6 and 7, bits 3 to 5, and bits 0 to 2. Output longer than size is cut by
    // snprintf, and buf is always returned.
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
    if (in.flow == Flow::Illegal) {
        std::snprintf(buf, size, "illegal %02X", op);
        return buf;
    }
    if (op == 0xCB) {
        const int cx = in.cb >> 6, cy = (in.cb >> 3) & 7, cz = in.cb & 7;
        if (cx == 0) std::snprintf(buf, size, "%s %s", kRot[cy], kR8[cz]);
        else std::snprintf(buf, size, "%s %d,%s", cx == 1 ? "BIT" : cx == 2 ? "RES" : "SET", cy, kR8[cz]);
        return buf;
    }
    // Block x = 1 is LD r,r', with 0x76 (HALT) in the middle of it.
    if (x == 1) {
        if (op == 0x76) std::snprintf(buf, size, "HALT");
        else std::snprintf(buf, size, "LD %s,%s", kR8[y], kR8[z]);
        return buf;
    }
    if (x == 2) {
        std::snprintf(buf, size, "%s%s", kAlu[y], kR8[z]);
        return buf;
    }
    const int cc = static_cast<int>(in.cond);
    // Control flow is handled before the remaining x = 0 and x = 3 cases, so jumps and calls print
    // their decoded absolute targets. (op & 0xE7) == 0x20 matches exactly 0x20, 0x28, 0x30 and
    // 0x38, the conditional JRs.
    switch (in.flow) {
        case Flow::Jump: case Flow::CondJump:
            std::snprintf(buf, size, "%s %s%s%04X", (op == 0x18 || (op & 0xE7) == 0x20) ? "JR" : "JP", kCc[cc],
                          cc ? "," : "", in.target);
            return buf;
        case Flow::Call: case Flow::CondCall:
            std::snprintf(buf, size, "CALL %s%s%04X", kCc[cc], cc ? "," : "", in.target);
            return buf;
        case Flow::Rst: std::snprintf(buf, size, "RST %02X", in.target); return buf;
        case Flow::Ret: std::snprintf(buf, size, "RET"); return buf;
        case Flow::CondRet: std::snprintf(buf, size, "RET %s", kCc[cc]); return buf;
        case Flow::Reti: std::snprintf(buf, size, "RETI"); return buf;
        case Flow::JumpHl: std::snprintf(buf, size, "JP (HL)"); return buf;
        case Flow::Stop: std::snprintf(buf, size, "STOP"); return buf;
        default: break;
    }
    if (x == 0) {
        switch (z) {
            case 0:
                // Every other z = 0 opcode with x = 0 was handled by its flow above, which leaves
                // 0x08, LD (a16),SP.
                if (op == 0x00) std::snprintf(buf, size, "NOP");
                else std::snprintf(buf, size, "LD (%04X),SP", in.imm16);
                return buf;
            case 1:
                if (y & 1) std::snprintf(buf, size, "ADD HL,%s", kRp[y >> 1]);
                else std::snprintf(buf, size, "LD %s,%04X", kRp[y >> 1], in.imm16);
                return buf;
            case 2: {
                static const char* const kInd[4] = {"(BC)", "(DE)", "(HL+)", "(HL-)"};
                if (y & 1) std::snprintf(buf, size, "LD A,%s", kInd[y >> 1]);
                else std::snprintf(buf, size, "LD %s,A", kInd[y >> 1]);
                return buf;
            }
            case 3: std::snprintf(buf, size, "%s %s", (y & 1) ? "DEC" : "INC", kRp[y >> 1]); return buf;
            case 4: std::snprintf(buf, size, "INC %s", kR8[y]); return buf;
            case 5: std::snprintf(buf, size, "DEC %s", kR8[y]); return buf;
            case 6: std::snprintf(buf, size, "LD %s,%02X", kR8[y], in.imm8); return buf;
            default: {
                static const char* const kMisc[8] = {"RLCA", "RRCA", "RLA", "RRA", "DAA", "CPL", "SCF", "CCF"};
                std::snprintf(buf, size, "%s", kMisc[y]);
                return buf;
            }
        }
    }
    switch (op) {
        case 0xE0: std::snprintf(buf, size, "LDH (%02X),A", in.imm8); return buf;
        case 0xF0: std::snprintf(buf, size, "LDH A,(%02X)", in.imm8); return buf;
        case 0xE2: std::snprintf(buf, size, "LD (C),A"); return buf;
        case 0xF2: std::snprintf(buf, size, "LD A,(C)"); return buf;
        // Offsets print signed, so 0xF8 with FE gives "LD HL,SP-2".
        case 0xE8: std::snprintf(buf, size, "ADD SP,%d", static_cast<int8_t>(in.imm8)); return buf;
        case 0xF8: std::snprintf(buf, size, "LD HL,SP%+d", static_cast<int8_t>(in.imm8)); return buf;
        case 0xF9: std::snprintf(buf, size, "LD SP,HL"); return buf;
        case 0xEA: std::snprintf(buf, size, "LD (%04X),A", in.imm16); return buf;
        case 0xFA: std::snprintf(buf, size, "LD A,(%04X)", in.imm16); return buf;
        case 0xF3: std::snprintf(buf, size, "DI"); return buf;
        case 0xFB: std::snprintf(buf, size, "EI"); return buf;
        default: break;
    }
    // (op >> 4) & 3 picks the register pair, so 0xF1 gives POP AF. z = 6 opcodes here are ALU
    // operations with an immediate.
    if (z == 1) std::snprintf(buf, size, "POP %s", kRp2[(op >> 4) & 3]);
    else if (z == 5) std::snprintf(buf, size, "PUSH %s", kRp2[(op >> 4) & 3]);
    else if (z == 6) std::snprintf(buf, size, "%s%02X", kAlu[y], in.imm8);
    else std::snprintf(buf, size, "?%02X", op);
    return buf;
}

}  // namespace xlat
