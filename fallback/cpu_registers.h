// The SM83's 3-bit register operand encoding, shared by the stubs and the interpreter.
#pragma once

#include <cstdint>

#include "core/context.h"

// 0 B, 1 C, 2 D, 3 E, 4 H, 5 L, 6 (HL), 7 A.
inline constexpr uint8_t GB_OPERAND_HL_INDIRECT = 6;

// The register byte of an operand index; index 6 is memory at HL and never reaches here.
inline uint8_t& vexa_operand_register(GBContext* ctx, uint8_t index) {
    switch (index & 7) {
        case 0: return ctx->b;
        case 1: return ctx->c;
        case 2: return ctx->d;
        case 3: return ctx->e;
        case 4: return ctx->h;
        case 5: return ctx->l;
        default: return ctx->a;
    }
}
