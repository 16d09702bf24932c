#include "core/dma.h"

#include "core/clock.h"
#include "core/context.h"
#include "diag/trace.h"
#include "ppu/ppu.h"

void gb_dma_write(GBContext* ctx, uint8_t v) {
    gb_sync(ctx);
    if (ctx->ppu) ctx->ppu->dma = v;
    ctx->io[0x46] = v;
    vexa_log_dma_start(ctx, v);
    ctx->dma.source_high = v;
    // A running transfer keeps its page and position through the new request's start delay.
    if (!ctx->dma.active) {
        ctx->dma.active_source_high = v;
        ctx->dma.progress = 0;
        ctx->dma.cycles_remaining = 640;
    }
    ctx->dma.start_delay = 8;
    ctx->dma.start_pending = 1;
}

// Placeholders until the copy engines land.
void gb_dma_tick(GBContext*, uint32_t) {}
void gb_dma_advance_active(GBContext*, uint32_t) {}
void gb_hdma_start(GBContext*, uint8_t) {}
void vexa_hdma_hblank(GBContext*) {}
void gb_hdma_copy_block(GBContext*) {}
void gb_hdma_refresh_registers(GBContext*) {}

uint8_t gb_hdma_status_read(const GBContext* ctx) {
    if (!ctx || !gb_is_cgb_native(ctx)) return 0xFF;
    const GBHdmaState& h = ctx->hdma;
    if (h.active || h.hblank_mode) return static_cast<uint8_t>((h.blocks_remaining - 1) & 0x7F);
    if (h.blocks_remaining == 0) return 0xFF;
    return static_cast<uint8_t>(0x80 | ((h.blocks_remaining - 1) & 0x7F));
}
