/*
 * Interprets SM83 code one basic block per call, timed like the translated code. gb_interpret
 * loops from the given address. Each turn counts against the instruction limit, then lets
 * try_stubs run the instruction natively, or else fetches the opcode, loads its table cycle count
 * into `remaining` and passes both to execute. A handler either leaves `remaining` for the loop to
 * tick after it, or does its own timed accesses and zeroes it, so each instruction is charged
 * once. The block's instruction and cycle totals go to vexa_note_interpreter_session.
 */
#include "fallback/interpreter.h"

#include <cstdio>
#include <cstdlib>

#include "core/alu.h"
#include "core/bus.h"
#include "core/cartridge.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/scheduler.h"
#include "core/switches.h"
#include "core/timed_ops.h"
#include "diag/trace.h"
#include "fallback/cpu_registers.h"
#include "fallback/dispatch_fallback.h"
#include "fallback/stubs.h"
#include "generated/guest_lock.h"

namespace {

// Standard SM83 lengths in clock cycles, conditional instructions at their not-taken count, the CB prefix and the
// eleven unused opcodes at 4.
constexpr uint8_t OPCODE_CYCLES[256] = {
    4,  12, 8,  8,  4,  4,  8,  4,  20, 8,  8,  8,  4,  4,  8,  4,   // 0x00
    4,  12, 8,  8,  4,  4,  8,  4,  12, 8,  8,  8,  4,  4,  8,  4,   // 0x10
    8,  12, 8,  8,  4,  4,  8,  4,  8,  8,  8,  8,  4,  4,  8,  4,   // 0x20
    8,  12, 8,  8,  12, 12, 12, 4,  8,  8,  8,  8,  4,  4,  8,  4,   // 0x30
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x40
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x50
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x60
    8,  8,  8,  8,  8,  8,  4,  8,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x70
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x80
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x90
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0xA0
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0xB0
    8,  12, 12, 16, 12, 16, 8,  16, 8,  16, 12, 4,  12, 24, 8,  16,  // 0xC0
    8,  12, 12, 4,  12, 16, 8,  16, 8,  16, 12, 4,  12, 4,  8,  16,  // 0xD0
    12, 12, 8,  4,  4,  16, 8,  16, 16, 4,  16, 4,  4,  4,  8,  16,  // 0xE0
    12, 12, 8,  4,  4,  16, 8,  16, 12, 8,  16, 4,  4,  4,  8,  16,  // 0xF0
};

// CB-prefixed totals including the prefix: 8 on a register, 12 for BIT b,(HL), 16 for the other (HL) forms.
constexpr uint8_t cb_cycles(int cb) {
    // Bits 0-2 equal to 6 pick the (HL) operand, and every register form costs 8. Among the (HL)
    // forms, 0x40-0x7F is BIT, which only reads. Example: 0x46 gives 12, 0x06 and 0xC6 give 16,
    // 0x47 gives 8.
    if ((cb & 7) != 6) return 8;
    return (cb >= 0x40 && cb < 0x80) ? 12 : 16;
}

// A struct with a constexpr constructor lets the loop fill all 256 entries from cb_cycles at
// compile time.
struct CbCycleTable {
    uint8_t v[256];
    constexpr CbCycleTable() : v() {
        for (int i = 0; i < 256; ++i) v[i] = cb_cycles(i);
    }
};
constexpr CbCycleTable CB_OPCODE_CYCLES;

// Continue lets gb_interpret tick what is left in remaining and go on. EndBlock leaves the loop
// without that tick, so a handler returning it must have charged its own cycles.
enum class Flow { Continue, EndBlock };

constexpr uint8_t kRegHL = GB_OPERAND_HL_INDIRECT;

// Index 6 reads memory at HL through gb_read8 without ticking, so handlers that need bus timing
// use the final-access helpers instead.
inline uint8_t get_reg8(GBContext* ctx, uint8_t index) {
    return index == kRegHL ? gb_read8(ctx, ctx->hl) : vexa_operand_register(ctx, index);
}

// Index 6 stores through the bus, untimed.
inline void set_reg8(GBContext* ctx, uint8_t index, uint8_t v) {
    if (index == kRegHL) {
        gb_write8(ctx, ctx->hl, v);
    } else {
        vexa_operand_register(ctx, index) = v;
    }
}

// Pair index of the 16-bit loads and arithmetic: 0 BC, 1 DE, 2 HL, 3 SP.
uint16_t* reg16(GBContext* ctx, uint8_t op) {
    // Bits 4-5 of the opcode choose the pair. Example: 0x21 gives (0x21 >> 4) & 3 = 2, so LD
    // HL,d16 loads HL; 0x31 gives 3 and falls to SP.
    switch ((op >> 4) & 3) {
        case 0: return &ctx->bc;
        case 1: return &ctx->de;
        case 2: return &ctx->hl;
        default: return &ctx->sp;
    }
}

// Pair index of PUSH and POP: 0 BC, 1 DE, 2 HL (3, AF, is handled apart).
uint16_t* stack_reg16(GBContext* ctx, uint8_t op) {
    // Example: 0xD5 gives 1, DE. 0xF5 or 0xF1 would give 3 and land on HL, so the AF forms never
    // come here.
    switch ((op >> 4) & 3) {
        case 0: return &ctx->bc;
        case 1: return &ctx->de;
        default: return &ctx->hl;
    }
}

// vexa_stub_final_read8 ticks all but the last of the given cycles, reads, then ticks the last
// one. The whole table count is spent here, and remaining is zeroed so gb_interpret does not tick
// it again. Example: LD A,(BC) starts with 8, ticks 7, reads, ticks 1.
uint8_t interpreter_final_read8(GBContext* ctx, uint16_t addr, uint8_t& remaining) {
    const uint8_t v = vexa_stub_final_read8(ctx, addr, remaining);
    remaining = 0;
    return v;
}

void interpreter_final_write8(GBContext* ctx, uint16_t addr, uint8_t v, uint8_t& remaining) {
    vexa_stub_final_write8(ctx, addr, v, remaining);
    remaining = 0;
}

// The 16-bit operand of JP and CALL, each byte read on the last cycle of its own machine cycle.
uint16_t interpreter_read_imm16_timed(GBContext* ctx) {
    // The 7 cover the opcode's 4 and the first 3 of the low byte's machine cycle. With a 1-cycle
    // tick after each read, this spends 12, the not-taken JP cc and CALL cc total, so their
    // callers zero remaining.
    gb_tick(ctx, 7);
    const uint8_t lo = gb_read8(ctx, ctx->pc);
    ctx->pc = static_cast<uint16_t>(ctx->pc + 1);
    gb_tick(ctx, 1);
    gb_tick(ctx, 3);
    const uint8_t hi = gb_read8(ctx, ctx->pc);
    ctx->pc = static_cast<uint16_t>(ctx->pc + 1);
    gb_tick(ctx, 1);
    return static_cast<uint16_t>(lo | (hi << 8));
}

// Untimed operand fetches: their cycles are part of the instruction's table value.
uint8_t fetch_imm8(GBContext* ctx) {
    const uint8_t v = vexa_fetch8(ctx, ctx->pc);
    ctx->pc = static_cast<uint16_t>(ctx->pc + 1);
    return v;
}

uint16_t fetch_imm16(GBContext* ctx) {
    const uint16_t v = gb_read16(ctx, ctx->pc);
    ctx->pc = static_cast<uint16_t>(ctx->pc + 2);
    return v;
}

void trace_transfer(GBContext* ctx, uint16_t target) {
    // Targets below 0x4000 are logged as bank 0; every higher target is logged with the current
    // rom_bank, whatever region it lies in.
    vexa_log_trace(ctx, target >= 0x4000 ? ctx->rom_bank : 0, target);
}

// Example: 0x28 gives (0x28 >> 3) & 3 = 1, which vexa_condition_true tests as Z set; 0x30 gives 2,
// carry clear.
bool condition_holds(const GBContext* ctx, uint8_t op) { return vexa_condition_true(ctx, (op >> 3) & 3); }

// kind is the opcode shifted right by 3, and the & 7 drops its upper bits. Example: 0xFE >> 3 is
// 0x1F, & 7 gives 7, CP; 0xA8 gives 5, XOR.
void alu_op(GBContext* ctx, uint8_t kind, uint8_t v) {
    switch (kind & 7) {
        case 0: gb_add8(ctx, v); break;
        case 1: gb_adc8(ctx, v); break;
        case 2: gb_sub8(ctx, v); break;
        case 3: gb_sbc8(ctx, v); break;
        case 4: gb_and8(ctx, v); break;
        case 5: gb_xor8(ctx, v); break;
        case 6: gb_or8(ctx, v); break;
        default: gb_cp8(ctx, v); break;
    }
}

// Picks the CB 0x00-0x3F operation from bits 3-5. Example: 0x37 gives k 6, SWAP A; 0x3E gives 7
// with operand (HL), SRL (HL).
uint8_t rotate_op(GBContext* ctx, uint8_t kind, uint8_t v) {
    switch (kind & 7) {
        case 0: return gb_rlc(ctx, v);
        case 1: return gb_rrc(ctx, v);
        case 2: return gb_rl(ctx, v);
        case 3: return gb_rr(ctx, v);
        case 4: return gb_sla(ctx, v);
        case 5: return gb_sra(ctx, v);
        case 6: return gb_swap(ctx, v);
        default: return gb_srl(ctx, v);
    }
}

// Register forms leave remaining at their table value for the caller. (HL) forms tick around their
// own memory access and zero remaining.
void execute_cb(GBContext* ctx, uint8_t& remaining) {
    const uint8_t cb = fetch_imm8(ctx);
    // The CB total replaces the 4 the prefix opcode started with, since it already includes the
    // prefix.
    remaining = CB_OPCODE_CYCLES.v[cb];
    const uint8_t index = cb & 7;
    const uint8_t k = (cb >> 3) & 7;
    const bool is_bit = cb >= 0x40 && cb < 0x80;
    uint8_t v;
    if (index == kRegHL) {
        // Ticks up to the read's last cycle. BIT b,(HL) ticks 11 and reads on cycle 12. The other
        // (HL) forms tick 16 - 5 = 11, read, tick 1, then leave 4 for after the write, 16 in all.
        gb_tick(ctx, is_bit ? remaining - 1u : remaining - 5u);
        v = gb_read8(ctx, ctx->hl);
        gb_tick(ctx, 1);
    } else {
        v = get_reg8(ctx, index);
    }
    if (is_bit) {
        gb_bit(ctx, k, v);
        // BIT (HL) has spent all 12 cycles; a register BIT keeps its 8 for the caller.
        if (index == kRegHL) remaining = 0;
        return;
    }
    uint8_t r;
    // 0x00-0x3F rotate or shift, 0x80-0xBF (RES) clear bit k, 0xC0-0xFF (SET) set it. Example:
    // 0x86 clears bit 0 of (HL); 0xFF sets bit 7 of A.
    if (cb < 0x40) {
        r = rotate_op(ctx, k, v);
    } else if (cb < 0xC0) {
        r = static_cast<uint8_t>(v & ~(1u << k));
    } else {
        r = static_cast<uint8_t>(v | (1u << k));
    }
    if (index == kRegHL) {
        // Read-modify-write: the write follows the read at once, the last 4 cycles come after it.
        gb_write8(ctx, ctx->hl, r);
        gb_tick(ctx, 4);
        remaining = 0;
    } else {
        set_reg8(ctx, index, r);
    }
}

// An unused opcode locks the CPU for good, exactly as in the translated code (generated/guest_lock.h).
Flow lock_guest(GBContext* ctx, uint16_t op_addr, uint8_t op) {
    vexa_lock_guest(ctx, op_addr, op);
    return Flow::EndBlock;
}

// Runs one fetched opcode with pc already past it and remaining holding its table count. Operand
// fetches are untimed, so the table value pays for them. Handlers that end the block charge their
// own cycles.
Flow execute(GBContext* ctx, uint8_t op, uint16_t op_addr, uint8_t& remaining) {
    // Register-to-register loads and LD r,(HL) / LD (HL),r.
    if (op >= 0x40 && op < 0x80 && op != 0x76) {
        // Bits 3-5 pick the destination and bits 0-2 the source. 0x76, which would be LD
        // (HL),(HL), is HALT and is excluded above.
        const uint8_t dst = (op >> 3) & 7;
        const uint8_t src = op & 7;
        if (src == kRegHL) {
            set_reg8(ctx, dst, interpreter_final_read8(ctx, ctx->hl, remaining));
        } else if (dst == kRegHL) {
            interpreter_final_write8(ctx, ctx->hl, get_reg8(ctx, src), remaining);
        } else {
            set_reg8(ctx, dst, get_reg8(ctx, src));
            // LD B,B serves as a test breakpoint when vexa_test_breakpoint_enabled is 1. Its 4
            // cycles are still ticked, and stopped ends the loop before the next instruction.
            if (op == 0x40 && vexa_test_breakpoint_enabled == 1) ctx->stopped = 1;
        }
        return Flow::Continue;
    }
    // 8-bit arithmetic and logic on a register or (HL).
    if (op >= 0x80 && op < 0xC0) {
        const uint8_t src = op & 7;
        // An (HL) source is read on the last of its 8 cycles, while a register source leaves 4 to
        // the caller.
        const uint8_t v = src == kRegHL ? interpreter_final_read8(ctx, ctx->hl, remaining) : get_reg8(ctx, src);
        alu_op(ctx, op >> 3, v);
        return Flow::Continue;
    }

    switch (op) {
        case 0x00:
            return Flow::Continue;

        // INC r, DEC r
        case 0x04: case 0x0C: case 0x14: case 0x1C: case 0x24: case 0x2C: case 0x3C:
            // Index 6 is not in these lists, since INC/DEC (HL) has its own timed case below; the
            // caller ticks 4.
            set_reg8(ctx, (op >> 3) & 7, gb_inc8(ctx, get_reg8(ctx, (op >> 3) & 7)));
            return Flow::Continue;
        case 0x05: case 0x0D: case 0x15: case 0x1D: case 0x25: case 0x2D: case 0x3D:
            set_reg8(ctx, (op >> 3) & 7, gb_dec8(ctx, get_reg8(ctx, (op >> 3) & 7)));
            return Flow::Continue;
        case 0x34: case 0x35: {
            // 7 + 1 + 4 gives the table's 12, with the read on cycle 8 and the write right after
            // it, so remaining is zeroed.
            gb_tick(ctx, 7);
            const uint8_t v = gb_read8(ctx, ctx->hl);
            gb_tick(ctx, 1);
            gb_write8(ctx, ctx->hl, op == 0x34 ? gb_inc8(ctx, v) : gb_dec8(ctx, v));
            gb_tick(ctx, 4);
            remaining = 0;
            return Flow::Continue;
        }

        // 8-bit loads with an immediate or through a pair.
        case 0x06: case 0x0E: case 0x16: case 0x1E: case 0x26: case 0x2E: case 0x3E:
            set_reg8(ctx, (op >> 3) & 7, fetch_imm8(ctx));
            return Flow::Continue;
        case 0x36: {
            // The immediate comes first untimed; the store then lands on the last of the table's
            // 12 cycles.
            const uint8_t v = fetch_imm8(ctx);
            interpreter_final_write8(ctx, ctx->hl, v, remaining);
            return Flow::Continue;
        }
        case 0x0A: ctx->a = interpreter_final_read8(ctx, ctx->bc, remaining); return Flow::Continue;
        case 0x1A: ctx->a = interpreter_final_read8(ctx, ctx->de, remaining); return Flow::Continue;
        case 0x02: interpreter_final_write8(ctx, ctx->bc, ctx->a, remaining); return Flow::Continue;
        case 0x12: interpreter_final_write8(ctx, ctx->de, ctx->a, remaining); return Flow::Continue;
        case 0x22: case 0x32:
            // The helper does the timed access and moves HL by the given step; remaining is zeroed
            // so the loop adds nothing.
            vexa_timed_hl_write_auto(ctx, ctx->a, op == 0x22 ? 1 : -1);
            remaining = 0;
            return Flow::Continue;
        case 0x2A: case 0x3A:
            ctx->a = vexa_timed_hl_read_auto(ctx, op == 0x2A ? 1 : -1);
            remaining = 0;
            return Flow::Continue;
        case 0xE0: {
            // Example: operand 0x80 gives address 0xFF80; the store lands on the last of 12
            // cycles.
            const uint16_t addr = static_cast<uint16_t>(0xFF00 | fetch_imm8(ctx));
            interpreter_final_write8(ctx, addr, ctx->a, remaining);
            return Flow::Continue;
        }
        case 0xF0: {
            const uint16_t addr = static_cast<uint16_t>(0xFF00 | fetch_imm8(ctx));
            ctx->a = interpreter_final_read8(ctx, addr, remaining);
            return Flow::Continue;
        }
        case 0xE2:
            interpreter_final_write8(ctx, static_cast<uint16_t>(0xFF00 | ctx->c), ctx->a, remaining);
            return Flow::Continue;
        case 0xF2:
            ctx->a = interpreter_final_read8(ctx, static_cast<uint16_t>(0xFF00 | ctx->c), remaining);
            return Flow::Continue;
        case 0xEA: {
            // The absolute address is fetched untimed, and the store lands on the last of 16
            // cycles.
            const uint16_t addr = fetch_imm16(ctx);
            interpreter_final_write8(ctx, addr, ctx->a, remaining);
            return Flow::Continue;
        }
        case 0xFA: {
            const uint16_t addr = fetch_imm16(ctx);
            ctx->a = interpreter_final_read8(ctx, addr, remaining);
            return Flow::Continue;
        }

        // 16-bit loads, arithmetic and the stack.
        case 0x01: case 0x11: case 0x21: case 0x31:
            *reg16(ctx, op) = fetch_imm16(ctx);
            return Flow::Continue;
        case 0x08: {
            // Stores SP through gb_write16 untimed; the loop ticks the table's 20 afterwards.
            const uint16_t addr = fetch_imm16(ctx);
            gb_write16(ctx, addr, ctx->sp);
            return Flow::Continue;
        }
        case 0xF9:
            ctx->sp = ctx->hl;
            return Flow::Continue;
        case 0x09: case 0x19: case 0x29: case 0x39:
            gb_add16(ctx, *reg16(ctx, op));
            return Flow::Continue;
        case 0x03: case 0x13: case 0x23: case 0x33:
            // The timed helpers for INC rr, DEC rr, PUSH and POP charge the whole instruction, so
            // remaining is zeroed.
            vexa_timed_inc16(ctx, reg16(ctx, op));
            remaining = 0;
            return Flow::Continue;
        case 0x0B: case 0x1B: case 0x2B: case 0x3B:
            vexa_timed_dec16(ctx, reg16(ctx, op));
            remaining = 0;
            return Flow::Continue;
        case 0xC5: case 0xD5: case 0xE5:
            vexa_timed_push16(ctx, *stack_reg16(ctx, op));
            remaining = 0;
            return Flow::Continue;
        case 0xC1: case 0xD1: case 0xE1:
            *stack_reg16(ctx, op) = vexa_timed_pop16(ctx);
            remaining = 0;
            return Flow::Continue;
        case 0xF5:
            // Packs the separate flag fields into f: Z bit 7, N 6, H 5, C 4. The pushed word has
            // its low nibble masked to zero.
            ctx->f = static_cast<uint8_t>((ctx->f_z ? 0x80 : 0) | (ctx->f_n ? 0x40 : 0) | (ctx->f_h ? 0x20 : 0) |
                                          (ctx->f_c ? 0x10 : 0));
            vexa_timed_push16(ctx, ctx->af & 0xFFF0);
            remaining = 0;
            return Flow::Continue;
        case 0xF1: {
            // Example: popping 0x12B0 gives A 0x12, F 0xB0, and flags Z 1, N 0, H 1, C 1; the low
            // nibble of F is always dropped.
            const uint16_t v = vexa_timed_pop16(ctx);
            ctx->a = static_cast<uint8_t>(v >> 8);
            ctx->f = static_cast<uint8_t>(v & 0xF0);
            ctx->f_z = (v >> 7) & 1;
            ctx->f_n = (v >> 6) & 1;
            ctx->f_h = (v >> 5) & 1;
            ctx->f_c = (v >> 4) & 1;
            remaining = 0;
            return Flow::Continue;
        }
        case 0xE8: case 0xF8: {
            // pc moves past the signed offset byte before the helper runs. The helper gets the
            // byte's address and reads it with its own timing.
            const uint16_t offset_addr = ctx->pc;
            ctx->pc = static_cast<uint16_t>(ctx->pc + 1);
            if (op == 0xE8) {
                vexa_timed_add_sp(ctx, offset_addr);
            } else {
                vexa_timed_ld_hl_sp_n(ctx, offset_addr);
            }
            remaining = 0;
            return Flow::Continue;
        }

        // Accumulator and flag operations.
        case 0x07: gb_rlca(ctx); return Flow::Continue;
        case 0x0F: gb_rrca(ctx); return Flow::Continue;
        case 0x17: gb_rla(ctx); return Flow::Continue;
        case 0x1F: gb_rra(ctx); return Flow::Continue;
        case 0x27: gb_daa(ctx); return Flow::Continue;
        case 0x2F:
            ctx->a = static_cast<uint8_t>(~ctx->a);
            ctx->f_n = 1;
            ctx->f_h = 1;
            return Flow::Continue;
        case 0x37:
            ctx->f_n = 0;
            ctx->f_h = 0;
            ctx->f_c = 1;
            return Flow::Continue;
        case 0x3F:
            ctx->f_n = 0;
            ctx->f_h = 0;
            ctx->f_c = ctx->f_c ? 0 : 1;
            return Flow::Continue;
        case 0xC6: case 0xCE: case 0xD6: case 0xDE: case 0xE6: case 0xEE: case 0xF6: case 0xFE:
            // Example: (0xC6 >> 3) & 7 is 0, ADD A,d8; 0xFE gives 7, CP. The caller ticks 8.
            alu_op(ctx, op >> 3, fetch_imm8(ctx));
            return Flow::Continue;

        // Interrupt enable, STOP, HALT.
        case 0xF3:
            ctx->ime = 0;
            ctx->ime_pending = 0;
            return Flow::Continue;
        case 0xFB:
            // The clock sets IME at the end of this instruction's own tick, after its interrupt test.
            ctx->ime_pending = 1;
            return Flow::Continue;
        case 0x10:
            gb_stop(ctx);
            ctx->pc = static_cast<uint16_t>(ctx->pc + 1);  // the byte after STOP is skipped
            return Flow::Continue;
        case 0x76:
            // HALT gets the pc after the opcode and its 4 cycles; the helper charges them, so the
            // block ends without the loop's tick.
            vexa_execute_halt(ctx, ctx->pc, 4);
            return Flow::EndBlock;

        // Control transfers.
        case 0x18: case 0x20: case 0x28: case 0x30: case 0x38: {
            // The offset is read first, so pc is past it either way, and the target is relative to
            // that pc. Example: JR at 0x0150 with 0xFE gives pc 0x0152 minus 2, 0x0150. Not taken,
            // the caller ticks the table's 8; taken, 12 are ticked here and the block ends.
            const int8_t e = static_cast<int8_t>(fetch_imm8(ctx));
            if (op != 0x18 && !condition_holds(ctx, op)) return Flow::Continue;
            const uint16_t target = static_cast<uint16_t>(ctx->pc + e);
            trace_transfer(ctx, target);
            ctx->pc = target;
            gb_tick(ctx, 12);
            return Flow::EndBlock;
        }
        case 0xC3: case 0xC2: case 0xCA: case 0xD2: case 0xDA: {
            // The operand fetch has already spent 12 cycles, the not-taken total. A taken JP adds
            // 4 in vexa_timed_jump, for 16.
            const uint16_t target = interpreter_read_imm16_timed(ctx);
            remaining = 0;
            if (op != 0xC3 && !condition_holds(ctx, op)) return Flow::Continue;
            trace_transfer(ctx, target);
            vexa_timed_jump(ctx, target, 4);
            return Flow::EndBlock;
        }
        case 0xE9:
            trace_transfer(ctx, ctx->hl);
            vexa_timed_jump(ctx, ctx->hl, 4);
            return Flow::EndBlock;
        case 0xCD: case 0xC4: case 0xCC: case 0xD4: case 0xDC: {
            const uint16_t target = interpreter_read_imm16_timed(ctx);
            remaining = 0;
            if (op != 0xCD && !condition_holds(ctx, op)) return Flow::Continue;
            trace_transfer(ctx, target);
            // After the operand, pc is the return address handed to the call helper.
            vexa_timed_call_after_imm16(ctx, target, ctx->pc);
            return Flow::EndBlock;
        }
        case 0xC9:
            vexa_timed_ret(ctx);
            return Flow::EndBlock;
        case 0xC0: case 0xC8: case 0xD0: case 0xD8:
            // Not taken, RET cc continues and the caller ticks the table's 8.
            if (!condition_holds(ctx, op)) return Flow::Continue;
            vexa_timed_ret_cc(ctx);
            return Flow::EndBlock;
        case 0xD9:
            vexa_timed_reti(ctx);
            return Flow::EndBlock;
        case 0xC7: case 0xCF: case 0xD7: case 0xDF: case 0xE7: case 0xEF: case 0xF7: case 0xFF:
            // The vector is bits 3-5 of the opcode: 0xEF & 0x38 = 0x28. pc, already past the
            // opcode, is the return address.
            vexa_timed_rst(ctx, op & 0x38, ctx->pc);
            return Flow::EndBlock;

        case 0xCB:
            // execute_cb may already have ticked and zeroed remaining; otherwise the caller ticks
            // the CB total.
            execute_cb(ctx, remaining);
            return Flow::Continue;

        default:  // 0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD
            return lock_guest(ctx, op_addr, op);
    }
}

// The native stubs take their own ranges before every fetch; true means they executed the instruction. When the
// RAM stub refuses one, `fetched` keeps the opcode it read, which the interpreter then reads no more (-1: none).
bool try_stubs(GBContext* ctx, uint16_t pc, int& fetched) {
    if (pc >= 0xC000 && pc < 0xE000 && !(ctx->dma.active | ctx->dma.start_pending)) [[likely]] {
        // Work RAM with no OAM DMA about, where only the RAM stub applies: the usual case, taken first.
        fetched = ctx->wram[gb_wram_offset(ctx, pc)];
        // The table skips the call for opcodes the RAM stub never takes. fetched keeps the opcode
        // even on a refusal, so gb_interpret does not read it again.
        return vexa_ram_stub_opcodes[fetched] &&
               vexa_execute_ram_stub_instruction(ctx, pc, static_cast<uint8_t>(fetched));
    }
    fetched = -1;
    // The I/O page has only its own stub. A refusal returns with fetched at -1, so the interpreter
    // reads the opcode through the bus.
    if (pc >= 0xFF00 && pc <= 0xFF7F) return vexa_try_execute_highmem_stub(ctx, pc);
    // In HRAM the tail stub runs first. When no tail matches, the address goes on to the RAM stub
    // below, since it lies above 0xC000.
    if (pc >= 0xFF80 && pc <= 0xFFFE && vexa_try_execute_hram_stub(ctx, pc)) return true;
    if (pc < 0xC000) return false;
    // Reached for 0xC000-0xFEFF while DMA is active or pending or pc is past 0xDFFF, and for
    // 0xFF80 and up. A negative result means no opcode was read, and the stub is not called.
    fetched = vexa_ram_stub_opcode_at(ctx, pc);
    return fetched >= 0 && vexa_ram_stub_opcodes[fetched] &&
           vexa_execute_ram_stub_instruction(ctx, pc, static_cast<uint8_t>(fetched));
}

void check_instruction_limit() {
    // A limit of 0 turns the check off. The count grows after the test, so a limit of 3 lets calls
    // at 0, 1 and 2 pass and exits on the fourth. Every loop turn counts once, stub-run
    // instructions included.
    if (vexa_instruction_limit != 0 && vexa_instruction_count >= vexa_instruction_limit) {
        std::fprintf(stderr, "[LIMIT] Reached instruction limit %llu\n",
                     static_cast<unsigned long long>(vexa_instruction_limit));
        if (vexa_instruction_limit_callback) vexa_instruction_limit_callback();
        // The process exits with status 0 after the optional callback returns.
        std::exit(0);
    }
    ++vexa_instruction_count;
}

}  // namespace

void gb_interpret(GBContext* ctx, uint16_t addr) {
    ctx->pc = addr;
    // The bank is resolved once, from the block's start address, for both the trace and the
    // session record.
    const uint16_t start_bank = gb_resolve_rom_bank(ctx, addr);
    // The block's cycle total is the unsigned difference at the end, which stays correct across a
    // 32-bit wrap.
    const uint32_t start_cycles = ctx->cycles;
    vexa_log_trace(ctx, start_bank, addr);
    uint32_t count = 0;

    // A context already stopped runs nothing and still records a session of 0 instructions.
    while (!ctx->stopped) {
        check_instruction_limit();
        if (vexa_trace_enabled == 1) {
            std::fprintf(stderr,
                         "[GB] Interpreter (0x%04X): Regs A=%02X B=%02X C=%02X D=%02X E=%02X H=%02X L=%02X "
                         "SP=%04X HL=%04X\n",
                         ctx->pc, ctx->a, ctx->b, ctx->c, ctx->d, ctx->e, ctx->h, ctx->l, ctx->sp, ctx->hl);
        }

        // flow stays Continue when a stub runs the instruction, even a jump or call, so the block
        // goes on from the new pc.
        Flow flow = Flow::Continue;
        const uint16_t op_addr = ctx->pc;
        // With the HALT bug pending, the stubs are skipped and the byte at pc is fetched through
        // the interpreter path.
        const bool doubled_fetch = ctx->halt_bug != 0;
        int fetched = -1;
        if (doubled_fetch || !try_stubs(ctx, op_addr, fetched)) {
            ctx->halt_bug = 0;
            // An opcode the stub path already read is reused rather than fetched again.
            const uint8_t op = fetched >= 0 ? static_cast<uint8_t>(fetched) : vexa_fetch8(ctx, op_addr);
            // After the HALT bug the opcode is read again as the next byte of the stream: pc does not advance.
            if (!doubled_fetch) ctx->pc = static_cast<uint16_t>(op_addr + 1);
            // Example: 0x01 starts at 12; its untimed operand fetch leaves all 12 for the tick
            // below.
            uint8_t remaining = OPCODE_CYCLES[op];
            flow = execute(ctx, op, op_addr, remaining);
            // Only Continue ticks the rest, because EndBlock handlers have charged their own
            // cycles.
            if (flow == Flow::Continue) gb_tick(ctx, remaining);
        }
        ++count;
        // Single-step runs exactly one instruction per call, whether a stub or the interpreter ran
        // it.
        if (flow == Flow::EndBlock || ctx->single_step) break;
    }

    vexa_note_interpreter_session(ctx, start_bank, addr, count, ctx->cycles - start_cycles);
}
