/*
 * Builds two fixed ROM page tables: the translated dispatchers, gathered by macro, and one in
 * which every entry interprets. A context is switched between them by setting a pointer, so asking
 * which mode is active only compares that pointer against the interpreted table.
 */
#include "generated/rom_pages.h"

#include <array>

#include "core/context.h"
#include "fallback/dispatch_fallback.h"
#include "generated/dispatch.h"

namespace {

#define VX_PAGE(p) Orlenvale_dispatch_##p,
#define VX_PAGES16(h)                                                                                             \
    VX_PAGE(h##0) VX_PAGE(h##1) VX_PAGE(h##2) VX_PAGE(h##3) VX_PAGE(h##4) VX_PAGE(h##5) VX_PAGE(h##6)             \
    VX_PAGE(h##7) VX_PAGE(h##8) VX_PAGE(h##9) VX_PAGE(h##a) VX_PAGE(h##b) VX_PAGE(h##c) VX_PAGE(h##d)             \
    VX_PAGE(h##e) VX_PAGE(h##f)
// Entry i is Orlenvale_dispatch_ followed by the two hex digits of i, so entry 0x4A is
// Orlenvale_dispatch_4a and serves 0x4A00-0x4AFF.
const GBRomPageDispatcher kTranslatedPages[GB_ROM_PAGES] = {
    VX_PAGES16(0) VX_PAGES16(1) VX_PAGES16(2) VX_PAGES16(3) VX_PAGES16(4) VX_PAGES16(5) VX_PAGES16(6) VX_PAGES16(7)};
#undef VX_PAGES16
#undef VX_PAGE

void interpret(GBContext* ctx, uint16_t addr, uint16_t bank) {
    vexa_execute_dispatch_fallback(ctx, bank, addr, GB_FALLBACK_ADDRESS_NOT_COMPILED, 0);
}

constexpr std::array<GBRomPageDispatcher, GB_ROM_PAGES> every_page_interpreted() {
    std::array<GBRomPageDispatcher, GB_ROM_PAGES> pages{};
    pages.fill(interpret);
    return pages;
}
// Built at compile time, so switching to it needs no setup, and its data() address is the same for
// every context.
constexpr std::array<GBRomPageDispatcher, GB_ROM_PAGES> kInterpretedPages = every_page_interpreted();

}  // namespace

void vexa_set_rom_code_interpreted(GBContext* ctx, bool interpreted) {
    ctx->rom_pages = interpreted ? kInterpretedPages.data() : kTranslatedPages;
}

bool vexa_rom_code_interpreted(const GBContext* ctx) { return ctx->rom_pages == kInterpretedPages.data(); }
