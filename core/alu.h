// SM83 arithmetic, logic, rotate, shift and bit operations. Flags are separate 0/1 bytes.
// None of these take time, touch guest memory or change pc.
// Defined inline: the translated code calls them from thousands of sites.
#pragma once

#include <cstdint>

#include "core/context.h"

namespace gb_alu_detail {

// A + v + cin with its flags; ADD and ADC.
inline void add(GBContext* ctx, uint8_t v, unsigned cin) {
    const unsigned a = ctx->a;
    const unsigned r = a + v + cin;
    ctx->a = static_cast<uint8_t>(r);
    ctx->f_z = static_cast<uint8_t>(ctx->a == 0);
    ctx->f_n = 0;
    ctx->f_h = static_cast<uint8_t>((a & 0xF) + (v & 0xFu) + cin >= 0x10);
    ctx->f_c = static_cast<uint8_t>(r >= 0x100);
}

// A - v - cin with its flags, returned rather than stored so CP can share it.
// The carry-in takes part in the nibble borrow.
inline uint8_t sub(GBContext* ctx, uint8_t v, int cin) {
    const int a = ctx->a;
    const int r = a - v - cin;
    ctx->f_z = static_cast<uint8_t>((r & 0xFF) == 0);
    ctx->f_n = 1;
    ctx->f_h = static_cast<uint8_t>((v & 0xF) + cin > (a & 0xF));
    ctx->f_c = static_cast<uint8_t>(r < 0);
    return static_cast<uint8_t>(r);
}

inline void logic_flags(GBContext* ctx, uint8_t h) {
    ctx->f_z = static_cast<uint8_t>(ctx->a == 0);
    ctx->f_n = 0;
    ctx->f_h = h;
    ctx->f_c = 0;
}

// Flags of the CB-prefixed rotates and shifts: Z from the result, N and H clear.
inline uint8_t shift_result(GBContext* ctx, uint8_t r, uint8_t carry) {
    ctx->f_z = static_cast<uint8_t>(r == 0);
    ctx->f_n = 0;
    ctx->f_h = 0;
    ctx->f_c = carry;
    return r;
}

}  // namespace gb_alu_detail

inline void gb_add8(GBContext* ctx, uint8_t v) { gb_alu_detail::add(ctx, v, 0); }
inline void gb_adc8(GBContext* ctx, uint8_t v) { gb_alu_detail::add(ctx, v, ctx->f_c ? 1 : 0); }
inline void gb_sub8(GBContext* ctx, uint8_t v) { ctx->a = gb_alu_detail::sub(ctx, v, 0); }
inline void gb_sbc8(GBContext* ctx, uint8_t v) { ctx->a = gb_alu_detail::sub(ctx, v, ctx->f_c ? 1 : 0); }
inline void gb_cp8(GBContext* ctx, uint8_t v) { gb_alu_detail::sub(ctx, v, 0); }

inline void gb_and8(GBContext* ctx, uint8_t v) {
    ctx->a &= v;
    gb_alu_detail::logic_flags(ctx, 1);
}

inline void gb_or8(GBContext* ctx, uint8_t v) {
    ctx->a |= v;
    gb_alu_detail::logic_flags(ctx, 0);
}

inline void gb_xor8(GBContext* ctx, uint8_t v) {
    ctx->a ^= v;
    gb_alu_detail::logic_flags(ctx, 0);
}

inline uint8_t gb_inc8(GBContext* ctx, uint8_t v) {
    const uint8_t r = static_cast<uint8_t>(v + 1);
    ctx->f_z = static_cast<uint8_t>(r == 0);
    ctx->f_n = 0;
    ctx->f_h = static_cast<uint8_t>((v & 0xF) == 0xF);
    return r;
}

inline uint8_t gb_dec8(GBContext* ctx, uint8_t v) {
    const uint8_t r = static_cast<uint8_t>(v - 1);
    ctx->f_z = static_cast<uint8_t>(r == 0);
    ctx->f_n = 1;
    ctx->f_h = static_cast<uint8_t>((v & 0xF) == 0);
    return r;
}

inline void gb_add16(GBContext* ctx, uint16_t v) {
    const uint32_t hl = ctx->hl;
    const uint32_t r = hl + v;
    ctx->hl = static_cast<uint16_t>(r);
    ctx->f_n = 0;
    ctx->f_h = static_cast<uint8_t>((hl & 0xFFF) + (v & 0xFFFu) >= 0x1000);
    ctx->f_c = static_cast<uint8_t>(r >= 0x10000);
}

inline uint8_t gb_rlc(GBContext* ctx, uint8_t v) {
    return gb_alu_detail::shift_result(ctx, static_cast<uint8_t>((v << 1) | (v >> 7)), v >> 7);
}

inline uint8_t gb_rrc(GBContext* ctx, uint8_t v) {
    return gb_alu_detail::shift_result(ctx, static_cast<uint8_t>((v >> 1) | (v << 7)), v & 1);
}

inline uint8_t gb_rl(GBContext* ctx, uint8_t v) {
    const uint8_t cin = ctx->f_c ? 1 : 0;
    return gb_alu_detail::shift_result(ctx, static_cast<uint8_t>((v << 1) | cin), v >> 7);
}

inline uint8_t gb_rr(GBContext* ctx, uint8_t v) {
    const uint8_t cin = ctx->f_c ? 0x80 : 0;
    return gb_alu_detail::shift_result(ctx, static_cast<uint8_t>((v >> 1) | cin), v & 1);
}

inline uint8_t gb_sla(GBContext* ctx, uint8_t v) { return gb_alu_detail::shift_result(ctx, static_cast<uint8_t>(v << 1), v >> 7); }

inline uint8_t gb_sra(GBContext* ctx, uint8_t v) {
    return gb_alu_detail::shift_result(ctx, static_cast<uint8_t>((v >> 1) | (v & 0x80)), v & 1);
}

inline uint8_t gb_swap(GBContext* ctx, uint8_t v) {
    return gb_alu_detail::shift_result(ctx, static_cast<uint8_t>((v << 4) | (v >> 4)), 0);
}

inline uint8_t gb_srl(GBContext* ctx, uint8_t v) { return gb_alu_detail::shift_result(ctx, static_cast<uint8_t>(v >> 1), v & 1); }

inline void gb_bit(GBContext* ctx, uint8_t bit, uint8_t v) {
    ctx->f_z = static_cast<uint8_t>(((v >> (bit & 7)) & 1) == 0);
    ctx->f_n = 0;
    ctx->f_h = 1;
}

// The accumulator rotates clear Z whatever the result, unlike their CB-prefixed forms.
inline void gb_rlca(GBContext* ctx) {
    ctx->a = gb_rlc(ctx, ctx->a);
    ctx->f_z = 0;
}

inline void gb_rrca(GBContext* ctx) {
    ctx->a = gb_rrc(ctx, ctx->a);
    ctx->f_z = 0;
}

inline void gb_rla(GBContext* ctx) {
    ctx->a = gb_rl(ctx, ctx->a);
    ctx->f_z = 0;
}

inline void gb_rra(GBContext* ctx) {
    ctx->a = gb_rr(ctx, ctx->a);
    ctx->f_z = 0;
}

inline void gb_daa(GBContext* ctx) {
    const int a = ctx->a;
    int u;
    if (ctx->f_n) {
        const int t = ctx->f_h ? ((a - 6) & 0xFF) : a;
        u = ctx->f_c ? t - 0x60 : t;
    } else {
        const int t = (ctx->f_h || (a & 0xF) > 9) ? a + 6 : a;
        u = (ctx->f_c || t >= 0xA0) ? t + 0x60 : t;
    }
    ctx->f_h = 0;
    // The adjust can set the carry but never clears it.
    if (u & 0x100) ctx->f_c = 1;
    ctx->a = static_cast<uint8_t>(u);
    ctx->f_z = static_cast<uint8_t>(ctx->a == 0);
}
