// Page dispatchers of a program linked without translated code (the runtime's own tests and benchmarks): every
// address goes to the dispatch fallback. A translated cartridge's library, always linked whole, defines the same
// names and takes their place.
#include "fallback/dispatch_fallback.h"
#include "generated/dispatch.h"

#define VX_UNTRANSLATED_PAGE(p)                                                                   \
    __attribute__((weak)) void Orlenvale_dispatch_##p(GBContext* ctx, uint16_t addr, uint16_t bank) { \
        vexa_execute_dispatch_fallback(ctx, bank, addr, GB_FALLBACK_ADDRESS_NOT_COMPILED, 0);          \
    }
#define VX_UNTRANSLATED_PAGES16(h)                                                                              \
    VX_UNTRANSLATED_PAGE(h##0) VX_UNTRANSLATED_PAGE(h##1) VX_UNTRANSLATED_PAGE(h##2) VX_UNTRANSLATED_PAGE(h##3) \
    VX_UNTRANSLATED_PAGE(h##4) VX_UNTRANSLATED_PAGE(h##5) VX_UNTRANSLATED_PAGE(h##6) VX_UNTRANSLATED_PAGE(h##7) \
    VX_UNTRANSLATED_PAGE(h##8) VX_UNTRANSLATED_PAGE(h##9) VX_UNTRANSLATED_PAGE(h##a) VX_UNTRANSLATED_PAGE(h##b) \
    VX_UNTRANSLATED_PAGE(h##c) VX_UNTRANSLATED_PAGE(h##d) VX_UNTRANSLATED_PAGE(h##e) VX_UNTRANSLATED_PAGE(h##f)

VX_UNTRANSLATED_PAGES16(0)
VX_UNTRANSLATED_PAGES16(1)
VX_UNTRANSLATED_PAGES16(2)
VX_UNTRANSLATED_PAGES16(3)
VX_UNTRANSLATED_PAGES16(4)
VX_UNTRANSLATED_PAGES16(5)
VX_UNTRANSLATED_PAGES16(6)
VX_UNTRANSLATED_PAGES16(7)
VX_UNTRANSLATED_PAGE(ff)
