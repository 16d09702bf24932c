// The SM83's 3-bit register operand encoding and the untimed code fetch, shared by the stubs and the interpreter.
#pragma once

#include <cstdint>

#include "core/bus.h"
#include "core/context.h"

// 0 B, 1 C, 2 D, 3 E, 4 H, 5 L, 6 (HL), 7 A.
inline constexpr uint8_t GB_OPERAND_HL_INDIRECT = 6;

// The register byte of an operand index; index 6 is memory at HL and never reaches here.
inline uint8_t& vexa_operand_register(GBContext* ctx, uint8_t index) {
    static constexpr uint8_t GBContext::*kRegisters[8] = {&GBContext::b, &GBContext::c, &GBContext::d,
                                                          &GBContext::e, &GBContext::h, &GBContext::l,
                                                          &GBContext::a, &GBContext::a};
    return ctx->*kRegisters[index & 7];
}

// An untimed code fetch. Work RAM and HRAM, where code outside the image runs, are read directly while no OAM DMA
// is about; the rest goes through the bus.
inline uint8_t vexa_fetch8(GBContext* ctx, uint16_t addr) {
    if (!(ctx->dma.active | ctx->dma.start_pending)) {
        if (addr >= 0xC000 && addr < 0xE000) return ctx->wram[gb_wram_offset(ctx, addr)];
        if (addr >= 0xFF80 && addr < 0xFFFF) return ctx->hram[addr - 0xFF80];
    }
    return vexa_read8_impl(ctx, addr, true);
}
