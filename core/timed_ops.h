// Instructions whose memory accesses fall on fixed cycles inside them.
#pragma once

#include <cstdint>

// Declared but not defined here: every function below takes the context only by pointer, so this
// header needs no layout of it and can be included without the context header.
struct GBContext;

void vexa_timed_stack_write16(GBContext* ctx, uint16_t value, uint8_t lead, bool set_pc, uint16_t new_pc);
uint16_t vexa_timed_stack_read16(GBContext* ctx, uint8_t lead, bool set_pc);
void vexa_timed_push16(GBContext* ctx, uint16_t value);
uint16_t vexa_timed_pop16(GBContext* ctx);
void vexa_timed_call(GBContext* ctx, uint16_t target, uint16_t return_addr);
void vexa_timed_call_after_imm16(GBContext* ctx, uint16_t target, uint16_t return_addr);
void vexa_timed_rst(GBContext* ctx, uint8_t vector, uint16_t return_addr);
void vexa_timed_ret(GBContext* ctx);
void vexa_timed_ret_cc(GBContext* ctx);
void vexa_timed_reti(GBContext* ctx);
void vexa_timed_jump(GBContext* ctx, uint16_t target, uint8_t cycles);
// The 16-bit register is passed by address and these functions return nothing, so any change to it
// is made through that pointer.
void vexa_timed_inc16(GBContext* ctx, uint16_t* reg);
void vexa_timed_dec16(GBContext* ctx, uint16_t* reg);
uint8_t vexa_timed_hl_read_auto(GBContext* ctx, int8_t delta);
void vexa_timed_hl_write_auto(GBContext* ctx, uint8_t value, int8_t delta);
void vexa_timed_add_sp(GBContext* ctx, uint16_t offset_addr);
void vexa_timed_ld_hl_sp_n(GBContext* ctx, uint16_t offset_addr);
