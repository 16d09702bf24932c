// The central dispatcher. Kept alone in its file: scheduler tests link a gb_dispatch of their own instead.
#include "generated/dispatch.h"

#include <cstdio>
#include <cstdlib>

#include "core/bus.h"
#include "core/cartridge.h"
#include "core/context.h"
#include "core/switches.h"
#include "diag/trace.h"
#include "fallback/dispatch_fallback.h"
#include "fallback/stubs.h"

namespace {

// LD A,0xC0; LDH (0x46),A; LD A,0x28; DEC A; JR NZ,-3; RET as games copy it to 0xFF80.
constexpr uint8_t kOamDmaRoutine[10] = {0x3E, 0xC0, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};

bool is_routine_start(uint16_t p) {
    return p == 0xFF80 || p == 0xFF82 || p == 0xFF84 || p == 0xFF86 || p == 0xFF87 || p == 0xFF89;
}

// While OAM DMA runs the routine's bytes are read as the CPU would see them.
bool hram_holds_oam_dma_routine(GBContext* ctx) {
    for (uint16_t i = 0; i < sizeof kOamDmaRoutine; ++i) {
        const uint16_t addr = static_cast<uint16_t>(0xFF80 + i);
        const uint8_t b = ctx->dma.active ? gb_read8(ctx, addr) : ctx->hram[i];
        if (b != kOamDmaRoutine[i]) return false;
    }
    return true;
}

}  // namespace

void gb_dispatch(GBContext* ctx, uint16_t pc) {
    ctx->pc = pc;
    for (;;) {
        // A HALT that hit the halt bug leaves its next opcode to gb_step, which fetches it twice.
        if (ctx->stopped || ctx->halted || ctx->halt_bug) return;
        const uint16_t p = ctx->pc;
        const uint16_t bank = gb_resolve_rom_bank(ctx, p);
        if (vexa_instruction_limit != 0) {
            if (vexa_instruction_count >= vexa_instruction_limit) {
                std::fprintf(stderr, "[LIMIT] Reached instruction limit %llu\n",
                             static_cast<unsigned long long>(vexa_instruction_limit));
                std::exit(0);
            }
            ++vexa_instruction_count;
        }
        if (ctx->entry_trace_enabled == 1) vexa_log_trace(ctx, bank, p);
        if (vexa_trace_enabled == 1) std::fprintf(stderr, "[TRACE] Dispatch 0x%04X (Bank %d)\n", p, bank);

        if (vexa_try_execute_hram_stub(ctx, p) || vexa_try_execute_highmem_stub(ctx, p) ||
            vexa_try_execute_ram_stub(ctx, p)) {
            // one stub run is this pass
        } else if (p >= 0xFF80 && p <= 0xFF89 && is_routine_start(p) && hram_holds_oam_dma_routine(ctx)) {
            Orlenvale_dispatch_ff(ctx, p, bank);
        } else if (p >= 0xFF80 && p <= 0xFFFE) {
            vexa_execute_dispatch_fallback(ctx, bank, p, GB_FALLBACK_WRITABLE_HRAM, 0);
        } else if (p < 0x8000) {
            ctx->rom_pages[p >> 8](ctx, p, bank);
        } else if (p >= 0xFF00) {
            Orlenvale_dispatch_ff(ctx, p, bank);
        } else {
            vexa_execute_dispatch_fallback(ctx, bank, p, GB_FALLBACK_PAGE_NOT_COMPILED, 0);
        }
        if (ctx->single_step) return;
    }
}
