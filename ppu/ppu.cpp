/*
 * Sets the picture-unit record to fixed power-on register values and answers CPU reads of FF40 to
 * FF4B from it. Ticking and register writes are empty, so after reset nothing here changes the
 * record except ppu_clear_frame_ready.
 */
#include "ppu/ppu.h"

#include <cstring>

#include "core/context.h"

// Placeholder until the picture unit lands: registers only, no timing or pixels.
void ppu_init(GBPPU* ppu) {
    std::memset(ppu, 0, sizeof(*ppu));
    // Zeroing first leaves every field that reset does not set at 0. The null context skips the
    // I/O mirror and makes dma 0xFF.
    ppu_reset(ppu, nullptr);
}

void ppu_reset(GBPPU* ppu, GBContext* ctx) {
    ppu->lcdc = 0x91;
    ppu->stat = 0x81;
    ppu->ly = ppu->internal_ly = 0x91;
    ppu->bgp = 0xFC;
    ppu->obp0 = ppu->obp1 = 0xFF;
    ppu->mode = GB_PPU_MODE_VBLANK;
    ppu->visible_mode = ppu->irq_mode = 1;
    ppu->mode_cycles = 4;
    ppu->mode3_dots = 172;
    ppu->hblank_dots = 204;
    // CGB contexts start DMA at 0x00; other contexts and a null context start it at 0xFF.
    ppu->dma = ctx && gb_is_cgb(ctx) ? 0x00 : 0xFF;
    if (!ctx) return;
    ctx->io[0x40] = ppu->lcdc;
    ctx->io[0x41] = ppu->stat;
    ctx->io[0x44] = ppu->ly;
    ctx->io[0x46] = ppu->dma;
    ctx->io[0x47] = ppu->bgp;
    ctx->io[0x48] = ppu->obp0;
    ctx->io[0x49] = ppu->obp1;
}

void ppu_tick(GBPPU*, GBContext*, uint32_t) {}

uint8_t ppu_read_register(GBPPU* ppu, uint16_t addr) {
    switch (addr) {
        case 0xFF40: return ppu->lcdc;
        // Bit 7 of STAT always reads as 1.
        case 0xFF41: return ppu->stat | 0x80;
        case 0xFF42: return ppu->scy;
        case 0xFF43: return ppu->scx;
        case 0xFF44: return ppu->ly;
        case 0xFF45: return ppu->lyc;
        case 0xFF46: return ppu->dma;
        case 0xFF47: return ppu->bgp;
        case 0xFF48: return ppu->obp0;
        case 0xFF49: return ppu->obp1;
        case 0xFF4A: return ppu->wy;
        case 0xFF4B: return ppu->wx;
        // Any address outside FF40 to FF4B reads as 0xFF.
        default: return 0xFF;
    }
}

void ppu_write_register(GBPPU*, GBContext*, uint16_t, uint8_t) {}
void ppu_clear_frame_ready(GBPPU* ppu) { ppu->frame_ready = 0; }
uint32_t* ppu_get_framebuffer(GBPPU* ppu) { return ppu->rgb_framebuffer; }
