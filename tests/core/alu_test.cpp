/*
 * Checks the arithmetic, logic, shift and decimal-adjust helpers from core/alu.h against
 * references written here: nibble-wise add and subtract, bit-by-bit rotates and shifts, and the
 * usual DAA formulation. Each test loads register A, HL or the four separate flag bytes of a blank
 * GBContext, calls one gb_* helper, and compares the result and every flag byte with the
 * reference. The result may land in A or HL, or be returned. Where the input space is small the
 * loops cover every operand and carry-in, and table tests pin edge cases. Flags are compared as
 * exact 0/1 bytes, so helpers must store normalised values.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "core/alu.h"
#include "core/context.h"

namespace {

struct Flags {
    uint8_t z, n, h, c;
};

std::unique_ptr<GBContext> blank_context() { return std::make_unique<GBContext>(); }

Flags flags_of(const GBContext& ctx) { return {ctx.f_z, ctx.f_n, ctx.f_h, ctx.f_c}; }

// Non-fatal and one check per flag with the label appended, so a table case reports every
// differing flag instead of stopping at the first.
void expect_flags(const GBContext& ctx, Flags want, const char* what) {
    EXPECT_EQ(ctx.f_z, want.z) << what << " Z";
    EXPECT_EQ(ctx.f_n, want.n) << what << " N";
    EXPECT_EQ(ctx.f_h, want.h) << what << " H";
    EXPECT_EQ(ctx.f_c, want.c) << what << " C";
}

// Nibble-by-nibble reference: the carry out of bit 3 is H, the carry out of bit 7 is C.
struct Ref {
    uint8_t r;
    Flags f;
};

// The low-nibble sum is at most 15+15+1=31, so lo>>4 is exactly the half carry; the high nibbles
// absorb it and hi>>4 is the full carry. Example 0x0F+0x01, cin 0: lo=16 so H=1, hi=1, r=0x10,
// C=0.
Ref ref_add(uint8_t a, uint8_t v, int cin) {
    const int lo = (a & 0xF) + (v & 0xF) + cin;
    const int hi = (a >> 4) + (v >> 4) + (lo >> 4);
    const uint8_t r = static_cast<uint8_t>(((hi & 0xF) << 4) | (lo & 0xF));
    return {r, {uint8_t(r == 0), 0, uint8_t(lo >> 4), uint8_t(hi >> 4)}};
}

// A negative low-nibble difference is the half borrow, and lo & 0xF still yields the wrapped
// nibble in two's complement. Example 0x10-0x01: lo=-1 gives H=1 and nibble 0xF, hi=1-0-1=0 gives
// C=0, r=0x0F. N is always 1.
Ref ref_sub(uint8_t a, uint8_t v, int cin) {
    const int lo = (a & 0xF) - (v & 0xF) - cin;
    const int borrow_lo = lo < 0 ? 1 : 0;
    const int hi = (a >> 4) - (v >> 4) - borrow_lo;
    const uint8_t r = static_cast<uint8_t>(((hi & 0xF) << 4) | (lo & 0xF));
    return {r, {uint8_t(r == 0), 1, uint8_t(borrow_lo), uint8_t(hi < 0 ? 1 : 0)}};
}

// 256×256×2 inputs through five helpers each. ADD, SUB and CP are checked against carry-in 0 while
// f_c still varies, which shows they ignore the incoming carry. ASSERT stops at the first mismatch
// instead of flooding the log.
TEST(Alu, ArithmeticMatchesNibbleReferenceForAllOperands) {
    auto ctx = blank_context();
    for (int a = 0; a < 256; ++a) {
        for (int v = 0; v < 256; ++v) {
            for (int cin = 0; cin < 2; ++cin) {
                const uint8_t ua = static_cast<uint8_t>(a), uv = static_cast<uint8_t>(v);
                struct Case {
                    void (*op)(GBContext*, uint8_t);
                    Ref want;
                    // False for CP, which sets subtraction flags but must leave A untouched.
                    bool stores;
                } cases[] = {
                    {gb_add8, ref_add(ua, uv, 0), true},   {gb_adc8, ref_add(ua, uv, cin), true},
                    {gb_sub8, ref_sub(ua, uv, 0), true},   {gb_sbc8, ref_sub(ua, uv, cin), true},
                    {gb_cp8, ref_sub(ua, uv, 0), false},
                };
                for (const Case& k : cases) {
                    ctx->a = ua;
                    // Any non-zero carry byte counts as a carry-in of 1.
                    ctx->f_c = static_cast<uint8_t>(cin ? 0x80 : 0);
                    k.op(ctx.get(), uv);
                    ASSERT_EQ(ctx->a, k.stores ? k.want.r : ua) << a << "," << v << "," << cin;
                    const Flags got = flags_of(*ctx);
                    // Z, N and H are not cleared between cases, so each helper must write all four
                    // flags, not only those it changes.
                    ASSERT_TRUE(got.z == k.want.f.z && got.n == k.want.f.n && got.h == k.want.f.h &&
                                got.c == k.want.f.c)
                        << "a=" << a << " v=" << v << " cin=" << cin;
                }
            }
        }
    }
}

// For "sbc 00-FF-1": lo=0-15-1=-16 gives a half borrow and nibble 0, and hi=0-15-1=-16 gives a
// borrow and nibble 0, so A=0 with all four flags set. The logic rows show AND forcing H to 1 and
// all three clearing the carry they were handed.
TEST(Alu, ArithmeticEdgeCases) {
    struct Case {
        const char* name;
        void (*op)(GBContext*, uint8_t);
        uint8_t a, v, cin, want_a;
        Flags want;
    } cases[] = {
        {"sbc 00-FF-1", gb_sbc8, 0x00, 0xFF, 1, 0x00, {1, 1, 1, 1}},
        {"sbc 0F-0F-1", gb_sbc8, 0x0F, 0x0F, 1, 0xFF, {0, 1, 1, 1}},
        {"sbc 10-00-1", gb_sbc8, 0x10, 0x00, 1, 0x0F, {0, 1, 1, 0}},
        {"adc 0F+00+1", gb_adc8, 0x0F, 0x00, 1, 0x10, {0, 0, 1, 0}},
        {"adc FF+00+1", gb_adc8, 0xFF, 0x00, 1, 0x00, {1, 0, 1, 1}},
        {"and", gb_and8, 0xF0, 0x0F, 1, 0x00, {1, 0, 1, 0}},
        {"or", gb_or8, 0x00, 0x00, 1, 0x00, {1, 0, 0, 0}},
        {"xor", gb_xor8, 0xFF, 0x0F, 1, 0xF0, {0, 0, 0, 0}},
    };
    auto ctx = blank_context();
    for (const Case& k : cases) {
        ctx->a = k.a;
        ctx->f_z = ctx->f_n = ctx->f_h = 0;
        ctx->f_c = k.cin;
        k.op(ctx.get(), k.v);
        EXPECT_EQ(ctx->a, k.want_a) << k.name;
        expect_flags(*ctx, k.want, k.name);
    }
}

// INC and DEC return the new value instead of writing A, set Z and H as an add or subtract of 1
// would, and must leave C as given. The loop covers the wraps 0xFF+1=0x00 (Z=1, H=1) and
// 0x00-1=0xFF (H=1).
TEST(Alu, IncDecKeepCarryAndReturnResult) {
    auto ctx = blank_context();
    for (int v = 0; v < 256; ++v) {
        for (uint8_t c = 0; c < 2; ++c) {
            ctx->f_c = c;
            const uint8_t inc = gb_inc8(ctx.get(), static_cast<uint8_t>(v));
            ASSERT_EQ(inc, static_cast<uint8_t>(v + 1));
            const Ref ri = ref_add(static_cast<uint8_t>(v), 1, 0);
            ASSERT_TRUE(ctx->f_z == ri.f.z && ctx->f_n == 0 && ctx->f_h == ri.f.h && ctx->f_c == c) << v;
            const uint8_t dec = gb_dec8(ctx.get(), static_cast<uint8_t>(v));
            ASSERT_EQ(dec, static_cast<uint8_t>(v - 1));
            const Ref rd = ref_sub(static_cast<uint8_t>(v), 1, 0);
            ASSERT_TRUE(ctx->f_z == rd.f.z && ctx->f_n == 1 && ctx->f_h == rd.f.h && ctx->f_c == c) << v;
        }
    }
}

// H comes from the carry out of bit 11 and C from bit 15: 0x0800+0x0800 sets H only, while
// 0x00FF+1 carries out of bit 7 only and sets neither. Z must keep each preset value, and N is
// preset to 1 so its clearing shows.
TEST(Alu, Add16FlagsFromBits11And15AndZeroUntouched) {
    struct Case {
        uint16_t hl, v, want;
        uint8_t h, c;
    } cases[] = {
        {0x0FFF, 0x0001, 0x1000, 1, 0}, {0xFFFF, 0x0001, 0x0000, 1, 1}, {0x8000, 0x8000, 0x0000, 0, 1},
        {0x00FF, 0x0001, 0x0100, 0, 0}, {0x0800, 0x0800, 0x1000, 1, 0}, {0x1234, 0x0000, 0x1234, 0, 0},
    };
    auto ctx = blank_context();
    for (const Case& k : cases) {
        for (uint8_t z = 0; z < 2; ++z) {
            ctx->hl = k.hl;
            ctx->f_z = z;
            ctx->f_n = 1;
            gb_add16(ctx.get(), k.v);
            EXPECT_EQ(ctx->hl, k.want);
            EXPECT_EQ(ctx->h, k.want >> 8);  // the pair is the two byte registers
            expect_flags(*ctx, {z, 0, k.h, k.c}, "add16");
        }
    }
}

// Bit-by-bit references for the rotates and shifts.
uint8_t bit(uint8_t v, int i) { return static_cast<uint8_t>((v >> i) & 1); }

uint8_t assemble(const uint8_t bits[8]) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (bits[i] << i));
    return r;
}

struct ShiftRef {
    uint8_t r, c;
};

// kind follows the ops table below: 0 rlc, 1 rrc, 2 rl, 3 rr, 4 sla, 5 sra, 6 srl. Seven bits
// shift one place, the vacated end is filled per kind, and the carry is the bit pushed out.
// Example rl of 0x80 with cin 1: bits move up leaving 0x00, b[0]=1, so r=0x01 and carry 1.
ShiftRef ref_shift(int kind, uint8_t v, uint8_t cin) {
    uint8_t b[8];
    const bool left = kind == 0 || kind == 2 || kind == 4;
    if (left) {
        for (int i = 1; i < 8; ++i) b[i] = bit(v, i - 1);
    } else {
        for (int i = 0; i < 7; ++i) b[i] = bit(v, i + 1);
    }
    switch (kind) {
        case 0: b[0] = bit(v, 7); break;  // rlc
        case 1: b[7] = bit(v, 0); break;  // rrc
        case 2: b[0] = cin; break;        // rl
        case 3: b[7] = cin; break;        // rr
        case 4: b[0] = 0; break;          // sla
        case 5: b[7] = bit(v, 7); break;  // sra
        case 6: b[7] = 0; break;          // srl
    }
    return {assemble(b), left ? bit(v, 7) : bit(v, 0)};
}

TEST(Alu, RotatesAndShiftsMatchBitReference) {
    // Index order must match ref_shift's kind numbers; acc_ops covers only the four rotates.
    uint8_t (*const ops[])(GBContext*, uint8_t) = {gb_rlc, gb_rrc, gb_rl, gb_rr, gb_sla, gb_sra, gb_srl};
    void (*const acc_ops[])(GBContext*) = {gb_rlca, gb_rrca, gb_rla, gb_rra};
    auto ctx = blank_context();
    for (int kind = 0; kind < 7; ++kind) {
        for (int v = 0; v < 256; ++v) {
            for (uint8_t cin = 0; cin < 2; ++cin) {
                const ShiftRef want = ref_shift(kind, static_cast<uint8_t>(v), cin);
                ctx->f_c = cin;
                ctx->f_n = ctx->f_h = 1;
                const uint8_t r = ops[kind](ctx.get(), static_cast<uint8_t>(v));
                ASSERT_EQ(r, want.r) << kind << " " << v;
                ASSERT_TRUE(ctx->f_z == (r == 0) && ctx->f_n == 0 && ctx->f_h == 0 && ctx->f_c == want.c)
                    << kind << " " << v;
                if (kind < 4) {
                    // The accumulator forms give the same value and carry but always clear Z.
                    ctx->a = static_cast<uint8_t>(v);
                    ctx->f_c = cin;
                    ctx->f_z = ctx->f_n = ctx->f_h = 1;
                    acc_ops[kind](ctx.get());
                    ASSERT_EQ(ctx->a, want.r);
                    ASSERT_TRUE(ctx->f_z == 0 && ctx->f_n == 0 && ctx->f_h == 0 && ctx->f_c == want.c)
                        << kind << " " << v;
                }
            }
        }
    }
}

// SWAP exchanges nibbles (0x12 becomes 0x21), sets Z from the result and clears the rest,
// including the preset carry. BIT sets Z to the inverse of bit i, clears N, sets H and leaves C at
// both preset values.
TEST(Alu, SwapAndBit) {
    auto ctx = blank_context();
    for (int v = 0; v < 256; ++v) {
        ctx->f_c = 1;
        const uint8_t r = gb_swap(ctx.get(), static_cast<uint8_t>(v));
        ASSERT_EQ(r, ((v & 0xF) << 4) | (v >> 4));
        ASSERT_TRUE(ctx->f_z == (v == 0) && ctx->f_n == 0 && ctx->f_h == 0 && ctx->f_c == 0);
        for (uint8_t i = 0; i < 8; ++i) {
            for (uint8_t c = 0; c < 2; ++c) {
                ctx->f_c = c;
                ctx->f_n = 1;
                gb_bit(ctx.get(), i, static_cast<uint8_t>(v));
                ASSERT_TRUE(ctx->f_z == !((v >> i) & 1) && ctx->f_n == 0 && ctx->f_h == 1 && ctx->f_c == c);
            }
        }
    }
}

// The usual formulation: test A > 0x99 first, then the low nibble.
struct DaaRef {
    uint8_t a, z, h, c;
};

// Adding 0x60 leaves the low nibble as it was, so the nibble test after it is unaffected.
// Subtraction only undoes adjustments the flags record, with no range tests. Example 0x9A after an
// add: 0x9A>0x99 gives 0xFA and C=1, then nibble 0xA>9 gives 0x00.
DaaRef ref_daa(uint8_t a, bool n, bool h, bool c) {
    if (!n) {
        if (c || a > 0x99) {
            a = static_cast<uint8_t>(a + 0x60);
            c = true;
        }
        if (h || (a & 0x0F) > 0x09) a = static_cast<uint8_t>(a + 0x06);
    } else {
        if (c) a = static_cast<uint8_t>(a - 0x60);
        if (h) a = static_cast<uint8_t>(a - 0x06);
    }
    return {a, uint8_t(a == 0), 0, uint8_t(c)};
}

// in packs A into bits 0-7 and N, H, C into bits 8, 9 and 10, so 2048 values cover every
// combination. Z is preset to 1 so a non-zero result must clear it; H must end at 0 and N stay
// unchanged.
TEST(Alu, DaaMatchesUsualFormulationForAllInputs) {
    auto ctx = blank_context();
    for (int in = 0; in < 2048; ++in) {
        const uint8_t a = static_cast<uint8_t>(in);
        const bool n = in & 0x100, h = in & 0x200, c = in & 0x400;
        ctx->a = a;
        ctx->f_n = n;
        ctx->f_h = h;
        ctx->f_c = c;
        ctx->f_z = 1;
        gb_daa(ctx.get());
        const DaaRef want = ref_daa(a, n, h, c);
        ASSERT_TRUE(ctx->a == want.a && ctx->f_z == want.z && ctx->f_h == 0 && ctx->f_c == want.c &&
                    ctx->f_n == n)
            << "a=" << int(a) << " n=" << n << " h=" << h << " c=" << c << " got " << int(ctx->a);
    }
}

// 0x00 with N, H and C set becomes 0x00-0x60=0xA0, then 0xA0-0x06=0x9A with carry kept. 0x0A after
// an add is below 0x99 but its low nibble exceeds 9, giving 0x10.
TEST(Alu, DaaKnownValues) {
    struct Case {
        uint8_t a, n, h, c, want_a, want_c;
    } cases[] = {
        {0x9A, 0, 0, 0, 0x00, 1}, {0x00, 1, 1, 0, 0xFA, 0}, {0x00, 1, 1, 1, 0x9A, 1},
        {0x00, 0, 0, 1, 0x60, 1}, {0x45, 0, 0, 0, 0x45, 0}, {0x0A, 0, 0, 0, 0x10, 0},
    };
    auto ctx = blank_context();
    for (const Case& k : cases) {
        ctx->a = k.a;
        ctx->f_n = k.n;
        ctx->f_h = k.h;
        ctx->f_c = k.c;
        gb_daa(ctx.get());
        EXPECT_EQ(ctx->a, k.want_a);
        EXPECT_EQ(ctx->f_c, k.want_c);
        EXPECT_EQ(ctx->f_z, k.want_a == 0);
    }
}

}  // namespace
