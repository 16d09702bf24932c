#include "core/timed_ops.h"

#include "core/bus.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/io_registers.h"
#include "core/oam_bug.h"

// Each stack byte moves on the last cycle of its four-cycle slot; its corruption check comes at the start of
// the slot. The bus's own OAM check is off for these accesses because the explicit checks replace it.

void vexa_timed_stack_write16(GBContext* ctx, uint16_t value, uint8_t lead, bool set_pc, uint16_t new_pc) {
    gb_tick(ctx, static_cast<uint32_t>(lead - 4));
    vexa_trigger_oam_bug_write(ctx, ctx->sp);
    gb_tick(ctx, 4);
    --ctx->sp;
    vexa_trigger_oam_bug_write(ctx, ctx->sp);
    gb_tick(ctx, 3);
    vexa_write8_impl(ctx, ctx->sp, static_cast<uint8_t>(value >> 8), false);
    gb_tick(ctx, 1);
    --ctx->sp;
    vexa_trigger_oam_bug_write(ctx, ctx->sp);
    gb_tick(ctx, 3);
    vexa_write8_impl(ctx, ctx->sp, static_cast<uint8_t>(value), false);
    if (set_pc) ctx->pc = new_pc;
    gb_tick(ctx, 1);
}

uint16_t vexa_timed_stack_read16(GBContext* ctx, uint8_t lead, bool set_pc) {
    gb_tick(ctx, lead);
    vexa_trigger_oam_bug_read(ctx, ctx->sp);
    gb_tick(ctx, 3);
    const uint8_t lo = vexa_read8_impl(ctx, ctx->sp, false);
    ++ctx->sp;
    gb_tick(ctx, 1);
    vexa_trigger_oam_bug_read(ctx, ctx->sp);
    gb_tick(ctx, 3);
    const uint8_t hi = vexa_read8_impl(ctx, ctx->sp, false);
    ++ctx->sp;
    const uint16_t value = static_cast<uint16_t>((hi << 8) | lo);
    if (set_pc) ctx->pc = value;
    gb_tick(ctx, 1);
    return value;
}

void vexa_timed_push16(GBContext* ctx, uint16_t value) { vexa_timed_stack_write16(ctx, value, 8, false, 0); }

uint16_t vexa_timed_pop16(GBContext* ctx) { return vexa_timed_stack_read16(ctx, 4, false); }

void vexa_timed_call(GBContext* ctx, uint16_t target, uint16_t return_addr) {
    vexa_timed_stack_write16(ctx, return_addr, 16, true, target);
}

// The interpreter has already spent 12 cycles on its timed operand reads; the first tick is one of 0 cycles.
void vexa_timed_call_after_imm16(GBContext* ctx, uint16_t target, uint16_t return_addr) {
    vexa_timed_stack_write16(ctx, return_addr, 4, true, target);
}

void vexa_timed_rst(GBContext* ctx, uint8_t vector, uint16_t return_addr) {
    vexa_timed_stack_write16(ctx, return_addr, 8, true, vector);
}

void vexa_timed_ret(GBContext* ctx) {
    vexa_timed_stack_read16(ctx, 4, true);
    gb_tick(ctx, 4);
}

void vexa_timed_ret_cc(GBContext* ctx) {
    vexa_timed_stack_read16(ctx, 8, true);
    gb_tick(ctx, 4);
}

// RETI enables interrupts at once (no EI delay) and cancels a pending EI. An interrupt already requested sends
// the code back to the scheduler, which services it before the next instruction.
void vexa_timed_reti(GBContext* ctx) {
    vexa_timed_stack_read16(ctx, 4, true);
    gb_tick(ctx, 4);
    ctx->ime = 1;
    ctx->ime_pending = 0;
    if (ctx->io[GB_IO_IE] & ctx->io[GB_IO_IF] & GB_INT_MASK) ctx->stopped = 1;
}

void vexa_timed_jump(GBContext* ctx, uint16_t target, uint8_t cycles) {
    if (cycles == 0) {
        ctx->pc = target;
        return;
    }
    gb_tick(ctx, static_cast<uint32_t>(cycles - 1));
    ctx->pc = target;
    gb_tick(ctx, 1);
}

namespace {

// INC rr / DEC rr put the old value on the address bus in their second slot.
void step16(GBContext* ctx, uint16_t* reg, uint16_t delta) {
    const uint16_t old = *reg;
    gb_tick(ctx, 4);
    vexa_trigger_oam_bug_write(ctx, old);
    *reg = static_cast<uint16_t>(old + delta);
    gb_tick(ctx, 4);
}

// LD A,(HL+/-) and LD (HL+/-),A: HL moves before the access, which uses the old value.
uint16_t advance_hl(GBContext* ctx, int8_t delta) {
    const uint16_t old = ctx->hl;
    gb_tick(ctx, 4);
    ctx->hl = static_cast<uint16_t>(old + delta);
    return old;
}

// ADD SP,e and LD HL,SP+e: the offset is read on the eighth cycle; flags come from the low byte of SP with e
// unsigned, the sum from e sign-extended.
uint16_t sp_plus_offset(GBContext* ctx, uint16_t offset_addr, uint8_t tail) {
    gb_tick(ctx, 7);
    const uint8_t e = vexa_read8_impl(ctx, offset_addr, true);
    gb_tick(ctx, tail);
    const uint16_t sp = ctx->sp;
    ctx->f_z = 0;
    ctx->f_n = 0;
    ctx->f_h = static_cast<uint8_t>((sp & 0xF) + (e & 0xF) >= 0x10);
    ctx->f_c = static_cast<uint8_t>((sp & 0xFF) + e >= 0x100);
    return static_cast<uint16_t>(sp + static_cast<int8_t>(e));
}

}  // namespace

void vexa_timed_inc16(GBContext* ctx, uint16_t* reg) { step16(ctx, reg, 1); }

void vexa_timed_dec16(GBContext* ctx, uint16_t* reg) { step16(ctx, reg, 0xFFFF); }

uint8_t vexa_timed_hl_read_auto(GBContext* ctx, int8_t delta) {
    const uint16_t addr = advance_hl(ctx, delta);
    vexa_trigger_oam_bug_read(ctx, addr);
    gb_tick(ctx, 3);
    const uint8_t v = vexa_read8_impl(ctx, addr, false);
    gb_tick(ctx, 1);
    return v;
}

void vexa_timed_hl_write_auto(GBContext* ctx, uint8_t value, int8_t delta) {
    const uint16_t addr = advance_hl(ctx, delta);
    vexa_trigger_oam_bug_write(ctx, addr);
    gb_tick(ctx, 3);
    vexa_write8_impl(ctx, addr, value, false);
    gb_tick(ctx, 1);
}

void vexa_timed_add_sp(GBContext* ctx, uint16_t offset_addr) { ctx->sp = sp_plus_offset(ctx, offset_addr, 9); }

void vexa_timed_ld_hl_sp_n(GBContext* ctx, uint16_t offset_addr) { ctx->hl = sp_plus_offset(ctx, offset_addr, 5); }
