#include "core/dma.h"

#include <algorithm>

#include "core/bus.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/io_registers.h"
#include "diag/trace.h"
#include "ppu/ppu.h"

namespace {

constexpr uint16_t kOamDmaCycles = 640;
constexpr uint8_t kOamDmaBytes = 160;
constexpr uint8_t kOamDmaStartDelay = 8;
constexpr uint16_t kHdmaBlockBytes = 16;

void begin_oam_transfer(GBDmaState& dma) {
    dma.active = 1;
    dma.start_pending = 0;
    dma.active_source_high = dma.source_high;
    dma.progress = 0;
    dma.cycles_remaining = kOamDmaCycles;
}

uint8_t oam_dma_source_byte(const GBContext* ctx, uint16_t source) {
    if (source >= 0xE000) {
        // Pages E0-FF: the CGB reads open bus; the DMG's external address lines fold them onto WRAM.
        if (gb_is_cgb(ctx)) return 0xFF;
        source &= 0xDFFF;
    }
    return gb_direct_read_dma_source(ctx, source);
}

// CPU cycles of one 16-byte block: 32 base cycles at either speed.
inline uint32_t hdma_block_cpu_cycles(const GBContext* ctx) { return ctx->cgb_double_speed ? 64 : 32; }

}  // namespace

void gb_dma_write(GBContext* ctx, uint8_t v) {
    gb_sync(ctx);
    if (ctx->ppu) ctx->ppu->dma = v;
    ctx->io[GB_IO_DMA] = v;
    vexa_log_dma_start(ctx, v);
    ctx->dma.source_high = v;
    // A running transfer keeps its page and position through the new request's start delay.
    if (!ctx->dma.active) {
        ctx->dma.active_source_high = v;
        ctx->dma.progress = 0;
        ctx->dma.cycles_remaining = kOamDmaCycles;
    }
    ctx->dma.start_delay = kOamDmaStartDelay;
    ctx->dma.start_pending = 1;
}

void gb_dma_tick(GBContext* ctx, uint32_t n) {
    GBDmaState& dma = ctx->dma;
    if (dma.start_pending) {
        const uint32_t step = std::min<uint32_t>(n, dma.start_delay);
        // The old transfer keeps copying through the new request's delay.
        if (dma.active && step) gb_dma_advance_active(ctx, step);
        dma.start_delay = static_cast<uint8_t>(dma.start_delay - step);
        if (dma.start_delay) return;
        n -= step;
        begin_oam_transfer(dma);
    }
    if (n && dma.active) gb_dma_advance_active(ctx, n);
}

void gb_dma_advance_active(GBContext* ctx, uint32_t n) {
    GBDmaState& dma = ctx->dma;
    while (n && dma.active) {
        if (dma.progress >= kOamDmaBytes || dma.cycles_remaining == 0) {
            dma.active = 0;
            break;
        }
        uint32_t step = dma.cycles_remaining & 3;
        if (step == 0) step = 4;
        step = std::min(step, n);
        dma.cycles_remaining = static_cast<uint16_t>(dma.cycles_remaining - step);
        if ((dma.cycles_remaining & 3) == 0) {
            const uint16_t source = static_cast<uint16_t>((dma.active_source_high << 8) | dma.progress);
            // OAM is written directly: the transfer is not subject to the CPU's access windows.
            ctx->oam[dma.progress] = oam_dma_source_byte(ctx, source);
            ++dma.progress;
        }
        if (dma.progress >= kOamDmaBytes || dma.cycles_remaining == 0) dma.active = 0;
        n -= step;
    }
}

void gb_hdma_start(GBContext* ctx, uint8_t v) {
    if (!gb_is_cgb_native(ctx)) return;
    GBHdmaState& h = ctx->hdma;
    if (!(v & 0x80) && h.hblank_mode) {
        // Cancel keeps the remaining count: HDMA5 then reads it back with bit 7 set.
        h.active = 0;
        h.hblank_mode = 0;
        gb_hdma_refresh_registers(ctx);
        return;
    }
    const uint8_t* io = ctx->io;
    h.blocks_remaining = static_cast<uint8_t>((v & 0x7F) + 1);
    h.source = static_cast<uint16_t>((io[GB_IO_HDMA1] << 8) | (io[GB_IO_HDMA2] & 0xF0));
    h.dest = static_cast<uint16_t>(0x8000 + ((io[GB_IO_HDMA3] & 0x1F) << 8) + (io[GB_IO_HDMA4] & 0xF0));
    h.hblank_mode = (v & 0x80) ? 1 : 0;
    if (h.hblank_mode) {
        h.active = 0;  // armed: blocks follow at HBlank starts
    } else {
        // General transfer: the CPU is stalled for the whole copy, which ends inside this write.
        h.active = 1;
        while (h.blocks_remaining) {
            gb_hdma_copy_block(ctx);
            gb_tick(ctx, hdma_block_cpu_cycles(ctx));
        }
        h.active = 0;
    }
    gb_hdma_refresh_registers(ctx);
}

void vexa_hdma_hblank(GBContext* ctx) {
    if (!gb_is_cgb_native(ctx)) return;
    GBHdmaState& h = ctx->hdma;
    // A halted or stopped CPU loses this line's block.
    if (!h.hblank_mode || h.active || ctx->halted || ctx->stop_mode_active) return;
    h.active = 1;
    gb_hdma_copy_block(ctx);
    // Ticked by the next catch-up, before the current tick ends.
    ctx->hdma_stall_cycles = static_cast<uint16_t>(ctx->hdma_stall_cycles + hdma_block_cpu_cycles(ctx));
}

void gb_hdma_copy_block(GBContext* ctx) {
    if (!gb_is_cgb_native(ctx)) return;
    GBHdmaState& h = ctx->hdma;
    if (!h.blocks_remaining) return;
    uint8_t* bank = ctx->vram + static_cast<uint32_t>(ctx->vram_bank & 1) * 0x2000;
    for (uint16_t i = 0; i < kHdmaBlockBytes; ++i) {
        const uint16_t d = static_cast<uint16_t>(h.dest + i);
        if (d < 0x8000 || d >= 0xA000) continue;
        bank[d & 0x1FFF] = gb_direct_read_dma_source(ctx, static_cast<uint16_t>(h.source + i));
    }
    h.source = static_cast<uint16_t>(h.source + kHdmaBlockBytes);
    h.dest = static_cast<uint16_t>(h.dest + kHdmaBlockBytes);
    --h.blocks_remaining;
    if (h.blocks_remaining == 0 || h.dest >= 0xA000) {
        h.hblank_mode = 0;
        h.blocks_remaining = 0;
        h.active = 0;
    } else if (h.hblank_mode) {
        h.active = 0;
    }
    gb_hdma_refresh_registers(ctx);
}

void gb_hdma_refresh_registers(GBContext* ctx) {
    const GBHdmaState& h = ctx->hdma;
    ctx->io[GB_IO_HDMA1] = static_cast<uint8_t>(h.source >> 8);
    ctx->io[GB_IO_HDMA2] = static_cast<uint8_t>(h.source & 0xF0);
    ctx->io[GB_IO_HDMA3] = static_cast<uint8_t>((h.dest >> 8) & 0x1F);
    ctx->io[GB_IO_HDMA4] = static_cast<uint8_t>(h.dest & 0xF0);
    ctx->io[GB_IO_HDMA5] = gb_hdma_status_read(ctx);
}

uint8_t gb_hdma_status_read(const GBContext* ctx) {
    if (!ctx || !gb_is_cgb_native(ctx)) return 0xFF;
    const GBHdmaState& h = ctx->hdma;
    if (h.active || h.hblank_mode) return static_cast<uint8_t>((h.blocks_remaining - 1) & 0x7F);
    if (h.blocks_remaining == 0) return 0xFF;
    return static_cast<uint8_t>(0x80 | ((h.blocks_remaining - 1) & 0x7F));
}
