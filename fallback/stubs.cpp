/*
 * Native paths that run one whole instruction in RAM, the I/O page or HRAM. Each sets pc past the
 * instruction and charges its full cycle count, or returns false so the interpreter takes it.
 * execute_ram_instruction handles a fixed set of opcodes and passes control transfers to
 * execute_control_transfer, which the I/O-page stub shares too. vexa_ram_stub_opcodes mirrors
 * those opcodes so callers skip the rest. The HRAM stub recognises the wait tails and replaces the
 * whole countdown with one tick.
 */
#include "fallback/stubs.h"

#include <array>

#include "core/alu.h"
#include "core/bus.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/io_registers.h"
#include "core/switches.h"
#include "core/timed_ops.h"
#include "fallback/cpu_registers.h"

namespace {

// Tails of the standard OAM-DMA routine: LDH (46),A; LD A,28; DEC A; JR NZ,-3; RET.
constexpr uint8_t dma_wait_full[] = {0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};
// The shorter tails are the last 6 and last 4 bytes of dma_wait_full, so entering the routine part
// way still matches.
constexpr uint8_t dma_wait_delay[] = {0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};
constexpr uint8_t dma_wait_loop[] = {0x3D, 0x20, 0xFD, 0xC9};

// Opcode and operand bytes are read untimed: their cycles are part of the instruction's total.
inline uint8_t fetch8(GBContext* ctx, uint16_t addr) { return vexa_fetch8(ctx, addr); }
inline uint16_t fetch16(GBContext* ctx, uint16_t addr) { return gb_read16(ctx, addr); }

// The condition of JR cc, RET cc, JP cc and CALL cc sits in bits 3-4 of the opcode.
inline bool branch_taken(const GBContext* ctx, uint8_t op) { return vexa_condition_true(ctx, (op >> 3) & 3); }

// p is the JR opcode's address; + 2 skips the opcode and offset before the signed add. Example: p
// 0xFF90 with 0xFE gives 0xFF90, a loop on itself.
inline uint16_t offset_target(uint16_t p, uint8_t e) {
    return static_cast<uint16_t>(p + 2 + static_cast<int8_t>(e));
}

// Control transfers and NOP, shared by the I/O-page and RAM stubs. The address limits refuse instructions whose
// operand would run past FFFE; they never bind in the I/O page.
bool execute_control_transfer(GBContext* ctx, uint16_t p, uint8_t op) {
    switch (op) {
        case 0x00:
            ctx->pc = static_cast<uint16_t>(p + 1);
            gb_tick(ctx, 4);
            return true;
        case 0x18:
            ctx->pc = offset_target(p, fetch8(ctx, static_cast<uint16_t>(p + 1)));
            gb_tick(ctx, 12);
            return true;
        case 0x20: case 0x28: case 0x30: case 0x38: {
            const uint8_t e = fetch8(ctx, static_cast<uint16_t>(p + 1));
            const bool taken = branch_taken(ctx, op);
            ctx->pc = taken ? offset_target(p, e) : static_cast<uint16_t>(p + 2);
            gb_tick(ctx, taken ? 12 : 8);
            return true;
        }
        case 0xC3:
            vexa_timed_jump(ctx, fetch16(ctx, static_cast<uint16_t>(p + 1)), 16);
            return true;
        case 0xC2: case 0xCA: case 0xD2: case 0xDA: {
            // Example: at 0xFFFE the operand would run past the top, so the instruction is refused
            // and left to the interpreter.
            if (p > 0xFFFD) return false;
            const uint16_t target = fetch16(ctx, static_cast<uint16_t>(p + 1));
            const bool taken = branch_taken(ctx, op);
            // Not taken, it jumps to the next instruction at p + 3 and costs 12.
            vexa_timed_jump(ctx, taken ? target : static_cast<uint16_t>(p + 3), taken ? 16 : 12);
            return true;
        }
        case 0xCD:
            if (p > 0xFFFC) return false;
            vexa_timed_call(ctx, fetch16(ctx, static_cast<uint16_t>(p + 1)), static_cast<uint16_t>(p + 3));
            return true;
        case 0xC4: case 0xCC: case 0xD4: case 0xDC: {
            if (p > 0xFFFC) return false;
            const uint16_t target = fetch16(ctx, static_cast<uint16_t>(p + 1));
            if (branch_taken(ctx, op)) {
                vexa_timed_call(ctx, target, static_cast<uint16_t>(p + 3));
            } else {
                // Not taken, CALL cc falls through to p + 3 at 12 cycles.
                vexa_timed_jump(ctx, static_cast<uint16_t>(p + 3), 12);
            }
            return true;
        }
        case 0xC9:
            vexa_timed_ret(ctx);
            return true;
        case 0xC0: case 0xC8: case 0xD0: case 0xD8:
            if (branch_taken(ctx, op)) {
                vexa_timed_ret_cc(ctx);
            } else {
                // Not taken, RET cc moves on to p + 1 at 8 cycles.
                vexa_timed_jump(ctx, static_cast<uint16_t>(p + 1), 8);
            }
            return true;
        case 0xD9:
            vexa_timed_reti(ctx);
            return true;
        case 0xE9:
            vexa_timed_jump(ctx, ctx->hl, 4);
            return true;
        default:
            return false;
    }
}

// Register of an INC r / DEC r / LD r,d8 opcode (bits 3-5); never (HL) for the opcodes the RAM stub takes.
uint8_t& register_of(GBContext* ctx, uint8_t op) { return vexa_operand_register(ctx, (op >> 3) & 7); }

// Each case sets pc past the instruction and charges its full count, either by a plain tick or
// through a final-access helper. The helper's total argument is the instruction's cycle count.
bool execute_ram_instruction(GBContext* ctx, uint16_t p, uint8_t op) {
    const uint16_t next = static_cast<uint16_t>(p + 1);
    switch (op) {
        case 0x04: case 0x0C: case 0x14: case 0x1C: case 0x24: case 0x2C: case 0x3C: {
            uint8_t& r = register_of(ctx, op);
            r = gb_inc8(ctx, r);
            ctx->pc = next;
            gb_tick(ctx, 4);
            return true;
        }
        case 0x05: case 0x0D: case 0x15: case 0x1D: case 0x25: case 0x2D: case 0x3D: {
            uint8_t& r = register_of(ctx, op);
            r = gb_dec8(ctx, r);
            ctx->pc = next;
            gb_tick(ctx, 4);
            return true;
        }
        case 0x06: case 0x0E: case 0x16: case 0x1E: case 0x26: case 0x2E: case 0x3E:
            register_of(ctx, op) = fetch8(ctx, next);
            ctx->pc = static_cast<uint16_t>(p + 2);
            gb_tick(ctx, 8);
            return true;
        case 0x22: case 0x32:
            vexa_timed_hl_write_auto(ctx, ctx->a, op == 0x22 ? 1 : -1);
            ctx->pc = next;
            return true;
        case 0x2A: case 0x3A:
            ctx->a = vexa_timed_hl_read_auto(ctx, op == 0x2A ? 1 : -1);
            ctx->pc = next;
            return true;
        case 0x40:
            ctx->pc = next;
            gb_tick(ctx, 4);
            // The instruction completes before stopped is set, so the breakpoint lands after it.
            if (vexa_test_breakpoint_enabled == 1) ctx->stopped = 1;
            return true;
        case 0x77:
            vexa_stub_final_write8(ctx, ctx->hl, ctx->a, 8);
            ctx->pc = next;
            return true;
        case 0x7E:
            // LD A,(HL) passes 8, so the read lands on cycle 8.
            ctx->a = vexa_stub_final_read8(ctx, ctx->hl, 8);
            ctx->pc = next;
            return true;
        case 0xAF:
            gb_xor8(ctx, ctx->a);
            ctx->pc = next;
            gb_tick(ctx, 4);
            return true;
        case 0xE6: case 0xEE: case 0xF6: case 0xFE: {
            const uint8_t v = fetch8(ctx, next);
            // AND, XOR, OR and CP on the immediate at p + 1; each takes 8 cycles and moves pc 2.
            switch (op) {
                case 0xE6: gb_and8(ctx, v); break;
                case 0xEE: gb_xor8(ctx, v); break;
                case 0xF6: gb_or8(ctx, v); break;
                default: gb_cp8(ctx, v); break;
            }
            ctx->pc = static_cast<uint16_t>(p + 2);
            gb_tick(ctx, 8);
            return true;
        }
        case 0xE0:
            // LDH (a8),A: address 0xFF00 | operand, with the store on cycle 12.
            vexa_stub_final_write8(ctx, static_cast<uint16_t>(0xFF00 | fetch8(ctx, next)), ctx->a, 12);
            ctx->pc = static_cast<uint16_t>(p + 2);
            return true;
        case 0xF0:
            ctx->a = vexa_stub_final_read8(ctx, static_cast<uint16_t>(0xFF00 | fetch8(ctx, next)), 12);
            ctx->pc = static_cast<uint16_t>(p + 2);
            return true;
        case 0xE2:
            vexa_stub_final_write8(ctx, static_cast<uint16_t>(0xFF00 | ctx->c), ctx->a, 8);
            ctx->pc = next;
            return true;
        case 0xF2:
            ctx->a = vexa_stub_final_read8(ctx, static_cast<uint16_t>(0xFF00 | ctx->c), 8);
            ctx->pc = next;
            return true;
        case 0xEA:
            // A 2-byte operand that would run past 0xFFFE is refused, as in the control transfers.
            if (p > 0xFFFD) return false;
            vexa_stub_final_write8(ctx, fetch16(ctx, next), ctx->a, 16);
            ctx->pc = static_cast<uint16_t>(p + 3);
            return true;
        case 0xFA:
            if (p > 0xFFFD) return false;
            ctx->a = vexa_stub_final_read8(ctx, fetch16(ctx, next), 16);
            ctx->pc = static_cast<uint16_t>(p + 3);
            return true;
        case 0xE8:
            // pc is set past the offset byte before the helper reads that byte from next.
            ctx->pc = static_cast<uint16_t>(p + 2);
            vexa_timed_add_sp(ctx, next);
            return true;
        case 0xF8:
            ctx->pc = static_cast<uint16_t>(p + 2);
            vexa_timed_ld_hl_sp_n(ctx, next);
            return true;
        default:
            return execute_control_transfer(ctx, p, op);
    }
}

// The opcodes execute_ram_instruction takes, its own cases and those of execute_control_transfer: a table lets
// the interpreter pass the others by without a call.
constexpr bool ram_stub_runs(uint8_t op) {
    // Must list exactly the cases of execute_ram_instruction and execute_control_transfer. An
    // opcode missing here is never offered to the RAM stub; an extra one is offered and refused.
    switch (op) {
        case 0x04: case 0x0C: case 0x14: case 0x1C: case 0x24: case 0x2C: case 0x3C:
        case 0x05: case 0x0D: case 0x15: case 0x1D: case 0x25: case 0x2D: case 0x3D:
        case 0x06: case 0x0E: case 0x16: case 0x1E: case 0x26: case 0x2E: case 0x3E:
        case 0x22: case 0x32: case 0x2A: case 0x3A: case 0x40: case 0x77: case 0x7E: case 0xAF:
        case 0xE6: case 0xEE: case 0xF6: case 0xFE: case 0xE0: case 0xF0: case 0xE2: case 0xF2:
        case 0xEA: case 0xFA: case 0xE8: case 0xF8:
        case 0x00: case 0x18: case 0x20: case 0x28: case 0x30: case 0x38:
        case 0xC3: case 0xC2: case 0xCA: case 0xD2: case 0xDA:
        case 0xCD: case 0xC4: case 0xCC: case 0xD4: case 0xDC:
        case 0xC9: case 0xC0: case 0xC8: case 0xD0: case 0xD8: case 0xD9: case 0xE9:
            return true;
        default:
            return false;
    }
}

constexpr std::array<bool, 256> ram_stub_opcode_table() {
    std::array<bool, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = ram_stub_runs(static_cast<uint8_t>(i));
    return t;
}

}  // namespace

// Built once from ram_stub_runs; try_stubs indexes it by the fetched opcode.
const std::array<bool, 256> vexa_ram_stub_opcodes = ram_stub_opcode_table();

bool vexa_condition_true(const GBContext* ctx, uint8_t condition) {
    // Condition codes 0-3 are NZ, Z, NC and C. Callers pass (op >> 3) & 3, so they never reach the
    // false default.
    switch (condition) {
        case 0: return ctx->f_z == 0;
        case 1: return ctx->f_z != 0;
        case 2: return ctx->f_c == 0;
        case 3: return ctx->f_c != 0;
        default: return false;
    }
}

uint8_t vexa_stub_final_read8(GBContext* ctx, uint16_t addr, uint8_t total) {
    // Ticks total - 1 cycles, makes the access, then ticks the last cycle, so the bus sees it on
    // the instruction's final cycle. Example: total 12 ticks 11, reads, ticks 1.
    gb_tick(ctx, total - 1u);
    const uint8_t v = vexa_read8_impl(ctx, addr, true);
    gb_tick(ctx, 1);
    return v;
}

void vexa_stub_final_write8(GBContext* ctx, uint16_t addr, uint8_t value, uint8_t total) {
    gb_tick(ctx, total - 1u);
    vexa_write8_impl(ctx, addr, value, true);
    gb_tick(ctx, 1);
}

bool vexa_try_execute_highmem_stub(GBContext* ctx, uint16_t p) {
    // Refuses a null context, any pc outside 0xFF00-0xFF7F, and any moment with DMA active.
    if (!ctx || p < 0xFF00 || p > 0xFF7F || ctx->dma.active) return false;
    const uint8_t op = fetch8(ctx, p);
    switch (op) {
        case 0xC7: case 0xCF: case 0xD7: case 0xDF: case 0xE7: case 0xEF: case 0xF7: case 0xFF:
            // RST pushes p + 1 as the return address and goes to the vector in bits 3-5.
            vexa_timed_rst(ctx, op & 0x38, static_cast<uint16_t>(p + 1));
            return true;
        case 0xF3:
            ctx->ime = 0;
            ctx->pc = static_cast<uint16_t>(p + 1);
            gb_tick(ctx, 4);
            return true;
        case 0xFB:
            // Like every other path, EI takes effect after the next instruction: the clock turns the pending
            // enable into IME at the end of this instruction's own tick, after that tick's interrupt test.
            ctx->ime_pending = 1;
            ctx->pc = static_cast<uint16_t>(p + 1);
            gb_tick(ctx, 4);
            return true;
        default:
            return execute_control_transfer(ctx, p, op);
    }
}

bool vexa_match_hram_bytes(GBContext* ctx, uint16_t addr, const uint8_t* pattern, size_t length) {
    // Only start addresses from 0xFF80 to 0xFFFE are accepted.
    if (!pattern || addr < 0xFF80 || addr > 0xFFFE) return false;
    // The pattern must end at or before 0xFFFE. Example: at 0xFFFB at most 0xFFFE - 0xFFFB + 1 = 4
    // bytes fit, so only the 4-byte tail can match there.
    if (length > static_cast<size_t>(0xFFFE - addr) + 1) return false;
    for (size_t i = 0; i < length; ++i) {
        if (fetch8(ctx, static_cast<uint16_t>(addr + i)) != pattern[i]) return false;
    }
    return true;
}

// Leaves A, the flags and pc as the countdown would, then runs the RET unless the tick stopped the
// context.
void vexa_execute_oam_dma_wait_loop(GBContext* ctx, uint16_t p, bool start_dma, bool load_delay) {
    ctx->pc = p;
    uint32_t extra = 0;
    // Example: the full tail charges 12 + 8 + 624 + 12 = 656 cycles before the RET.
    if (start_dma) {
        // Starting at the LDH, A is written straight to the DMA register, and the 2-byte LDH adds
        // 12 cycles.
        vexa_write8_impl(ctx, gb_io_address(GB_IO_DMA), ctx->a, true);
        p = static_cast<uint16_t>(p + 2);
        extra = 12;
    }
    uint32_t wait;
    if (load_delay) {
        // Skipping the 2-byte LD A adds 8 cycles.
        p = static_cast<uint16_t>(p + 2);
        extra += 8;
        wait = 39 * 16;  // LD A,0x28: 39 more turns of DEC A; JR NZ after the first DEC
    } else {
        // Each further turn of DEC A and a taken JR NZ costs 16. Example: A 5 gives 4 turns, 64
        // cycles, before the final 12.
        wait = static_cast<uint8_t>(ctx->a - 1) * 16u;  // A = 0 counts as 256 turns
    }
    // The state after the last DEC A; the carry is untouched.
    ctx->a = 0;
    ctx->f_z = 1;
    ctx->f_n = 1;
    ctx->f_h = 0;
    // p now points at DEC A; its 1 byte and the JR's 2 put the RET at p + 3. Example:
    // dma_wait_full at 0xFF80 gives p 0xFF84 and RET at 0xFF87.
    ctx->pc = static_cast<uint16_t>(p + 3);  // the RET
    // The final DEC A and the JR NZ that falls through take the last 12 cycles.
    gb_tick(ctx, extra + wait + 12);
    if (ctx->stopped) return;  // the RET runs on the next dispatch
    // Otherwise the RET runs here: the timed stack read, then its last 4 cycles.
    vexa_timed_stack_read16(ctx, 4, true);
    gb_tick(ctx, 4);
}

bool vexa_try_execute_hram_stub(GBContext* ctx, uint16_t p) {
    // The tails start with different bytes, so at most one matches a given address.
    if (!ctx) return false;
    struct Tail {
        const uint8_t* bytes;
        size_t length;
        bool start_dma;
        bool load_delay;
    };
    static constexpr Tail tails[] = {
        {dma_wait_full, sizeof(dma_wait_full), true, true},
        {dma_wait_delay, sizeof(dma_wait_delay), false, true},
        {dma_wait_loop, sizeof(dma_wait_loop), false, false},
    };
    for (const Tail& t : tails) {
        if (vexa_match_hram_bytes(ctx, p, t.bytes, t.length)) {
            vexa_execute_oam_dma_wait_loop(ctx, p, t.start_dma, t.load_delay);
            return true;
        }
    }
    return false;
}

bool vexa_execute_ram_stub_instruction(GBContext* ctx, uint16_t p, uint8_t op) {
    // try_stubs checks vexa_ram_stub_opcodes before calling this.
    return execute_ram_instruction(ctx, p, op);
}
