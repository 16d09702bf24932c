// The door from the machine core into the translated code, and the generated entry points it calls.
#pragma once

#include <cstdint>

struct GBContext;

void gb_dispatch(GBContext* ctx, uint16_t pc);

// Page dispatchers, generated per cartridge: Orlenvale_dispatch_00 .. Orlenvale_dispatch_7f for the ROM area and
// Orlenvale_dispatch_ff for the I/O page and HRAM. `addr` lies in the page; `bank` is the resolved ROM bank.
#define VX_DECLARE_PAGE(p) void Orlenvale_dispatch_##p(GBContext* ctx, uint16_t addr, uint16_t bank);
#define VX_DECLARE_PAGES16(h)                                                                                     \
    VX_DECLARE_PAGE(h##0) VX_DECLARE_PAGE(h##1) VX_DECLARE_PAGE(h##2) VX_DECLARE_PAGE(h##3) VX_DECLARE_PAGE(h##4) \
    VX_DECLARE_PAGE(h##5) VX_DECLARE_PAGE(h##6) VX_DECLARE_PAGE(h##7) VX_DECLARE_PAGE(h##8) VX_DECLARE_PAGE(h##9) \
    VX_DECLARE_PAGE(h##a) VX_DECLARE_PAGE(h##b) VX_DECLARE_PAGE(h##c) VX_DECLARE_PAGE(h##d) VX_DECLARE_PAGE(h##e) \
    VX_DECLARE_PAGE(h##f)
VX_DECLARE_PAGES16(0)
VX_DECLARE_PAGES16(1)
VX_DECLARE_PAGES16(2)
VX_DECLARE_PAGES16(3)
VX_DECLARE_PAGES16(4)
VX_DECLARE_PAGES16(5)
VX_DECLARE_PAGES16(6)
VX_DECLARE_PAGES16(7)
VX_DECLARE_PAGE(ff)
#undef VX_DECLARE_PAGES16
#undef VX_DECLARE_PAGE

// The translated standard OAM-DMA routine; correct only while HRAM holds its exact bytes.
void func_ff80(GBContext* ctx);
