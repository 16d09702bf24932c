// Lookup helpers for the generated page dispatchers. A page's map is fixed when the code is generated: for each of
// its 256 addresses, an index into the page's list of entry thunks per bank (0: no code there).
#pragma once

#include <cstdint>

#include "fallback/dispatch_fallback.h"
#include "generated/dispatch.h"

using VxThunk = void (*)(GBContext*);

// Home area: code exists only in bank 0; any other resolved bank there has no translation.
inline void vx_dispatch_home(GBContext* ctx, uint16_t addr, uint16_t bank, const uint16_t* slots,
                             const VxThunk* thunks) {
    const uint16_t slot = slots[addr & 0xFF];
    if (slot == 0) return vexa_execute_dispatch_fallback(ctx, bank, addr, GB_FALLBACK_ADDRESS_NOT_COMPILED, 0);
    if (bank == 0) return thunks[slot](ctx);
    vexa_execute_dispatch_fallback(ctx, bank, addr, GB_FALLBACK_BANK_NOT_COMPILED, 1);
}

// Switchable area: column b holds bank b's thunk for banks 1..7; column 0 stays empty.
inline void vx_dispatch_banked(GBContext* ctx, uint16_t addr, uint16_t bank, const uint16_t (*slots)[8],
                               const VxThunk* thunks) {
    const uint16_t* row = slots[addr & 0xFF];
    if (bank < 8 && row[bank] != 0) return thunks[row[bank]](ctx);
    uint16_t variants = 0;
    for (int b = 1; b < 8; ++b) variants += row[b] != 0;
    vexa_execute_dispatch_fallback(ctx, bank, addr,
                                   variants ? GB_FALLBACK_BANK_NOT_COMPILED : GB_FALLBACK_ADDRESS_NOT_COMPILED,
                                   variants);
}

// A page with no code in any bank.
inline void vx_dispatch_nothing(GBContext* ctx, uint16_t addr, uint16_t bank) {
    vexa_execute_dispatch_fallback(ctx, bank, addr, GB_FALLBACK_ADDRESS_NOT_COMPILED, 0);
}

// Page 0xFF: the six instruction starts of the standard OAM-DMA routine, whatever the bank.
inline void vx_dispatch_hram_routine(GBContext* ctx, uint16_t addr, uint16_t bank) {
    switch (addr) {
        case 0xFF80: case 0xFF82: case 0xFF84: case 0xFF86: case 0xFF87: case 0xFF89:
            return func_ff80(ctx);
        default:
            return vexa_execute_dispatch_fallback(ctx, bank, addr, GB_FALLBACK_ADDRESS_NOT_COMPILED, 0);
    }
}
