// Picture-unit record: power-on reset, the CPU's register reads and writes, and the frame accessors.
#include <algorithm>
#include <iterator>
#include <cstring>

#include "core/context.h"
#include "core/io_registers.h"
#include "diag/lcd_log.h"
#include "diag/trace.h"
#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"

namespace {

// All three five-bit channels are at 31.
constexpr uint16_t kWhite555 = 0x7FFF;
constexpr uint32_t kWhiteArgb = 0xFFFFFFFF;
// The DMG's blank screen is a fixed colour, a little off the converted shade 0 (0xFFE6F6CD).
constexpr uint32_t kDmgBlankArgb = 0xFFE0F8D0;

bool lcd_on(const GBPPU* ppu) { return (ppu->lcdc & LCDC_LCD_ON) != 0; }

// The result is the STAT coincidence bit itself (0x04 or 0), so it can be ORed into STAT.
uint8_t coincidence(const GBPPU* ppu) { return ppu->ly == ppu->lyc ? STAT_COINCIDENCE : 0; }

// Writes 32 entries of 0x7FFF as byte pairs 0xFF, 0x7F, which fills all 64 bytes.
void fill_palette_white(uint8_t* ram) {
    for (int i = 0; i < 64; i += 2) {
        ram[i] = kWhite555 & 0xFF;
        ram[i + 1] = kWhite555 >> 8;
    }
}

// Shared by both LCD switches: the mode machine stops in mode 0 of line 0 and forgets the frame.
void reset_for_lcd_switch(GBPPU* ppu, PpuStartup startup) {
    ppu->ly = ppu->internal_ly = 0;
    ppu->mode = GB_PPU_MODE_HBLANK;
    ppu->visible_mode = ppu->irq_mode = 0;
    ppu->startup = static_cast<uint8_t>(startup);
    ppu->mode_cycles = 0;
    // 172 + 204 plus the 80-dot OAM scan gives the 456-dot line.
    ppu->mode3_dots = 172;
    ppu->hblank_dots = 204;
    ppu->window_line = ppu->window_triggered = ppu->window_y_matched = 0;
    ppu->window_active = ppu->window_drawn = 0;
    ppu->frame_ready = 0;
}

// Copies the record's STAT byte as stored (without the forced bit 7) and LY into the context I/O
// block.
void mirror_stat_and_ly(const GBPPU* ppu, GBContext* ctx) {
    ctx->io[GB_IO_STAT] = ppu->stat;
    ctx->io[GB_IO_LY] = ppu->ly;
}

// Only a change in bit 7 does more than store the value; toggling any other bit leaves the mode
// machine untouched.
void write_lcdc(GBPPU* ppu, GBContext* ctx, uint8_t value) {
    const uint8_t old = ppu->lcdc;
    ppu->lcdc = value;
    const bool was_on = (old & LCDC_LCD_ON) != 0;
    const bool now_on = (value & LCDC_LCD_ON) != 0;
    if (was_on && !now_on) {
        reset_for_lcd_switch(ppu, PpuStartup::None);
        // Bit 2 keeps the coincidence it had when the display stopped.
        ppu->stat &= 0xFC;
        ctx->io[GB_IO_STAT] = ppu->stat;
        ctx->io[GB_IO_LY] = 0;
        vexa_note_lcd_transition(ctx, false, old, value, ppu->ly, static_cast<uint8_t>(ppu->mode));
    } else if (!was_on && now_on) {
        reset_for_lcd_switch(ppu, PpuStartup::Waiting);
        // 0xF8 keeps the interrupt-enable bits, clears mode and coincidence, and then sets
        // coincidence again because LY is now 0. For example, with LYC 0 the bit rises at once,
        // and the check below can request the interrupt.
        ppu->stat = static_cast<uint8_t>((ppu->stat & 0xF8) | (ppu->lyc == 0 ? STAT_COINCIDENCE : 0));
        mirror_stat_and_ly(ppu, ctx);
        check_stat_interrupt(ppu, ctx, "lcd-enable-lyc");
        vexa_note_lcd_transition(ctx, true, old, value, ppu->ly, static_cast<uint8_t>(ppu->mode));
    }
}

// FF69/FF6B: writes are dropped while drawing, yet the index still advances.
void write_palette_data(GBPPU* ppu, uint8_t* ram, uint8_t& index, uint8_t value) {
    // Bit 7 of the index turns on auto-increment, and the increment wraps within 0 to 63. For
    // example, index 0xBF becomes ((0xC0 & 0x3F) | 0x80) = 0x80.
    if (ppu->mode != GB_PPU_MODE_DRAW) ram[index & 0x3F] = value;
    if (index & 0x80) index = static_cast<uint8_t>(((index + 1) & 0x3F) | 0x80);
}

}  // namespace

void ppu_init(GBPPU* ppu) {
    // Fields that reset never sets, such as the object lists and pad bytes, start at zero only
    // through this memset.
    std::memset(ppu, 0, sizeof(*ppu));
    ppu_reset(ppu, nullptr);
}

void ppu_reset(GBPPU* ppu, GBContext* ctx) {
    const PpuKind kind = ppu_kind(ctx);
    const bool native = kind == PpuKind::CgbNative;
    // A CGB model with an unknown compatibility byte is a DMG for ppu_kind but still counts as CGB
    // here. For example, compatibility byte 2 gives zeroed palettes yet DMA 0x00.
    const bool cgb = ctx && ctx->config.model == GB_MODEL_CGB;

    std::memset(ppu->framebuffer, 0, sizeof(ppu->framebuffer));
    // The blank picture is white on a CGB-native machine and DMG shade 0 otherwise, in both the
    // RGB555 and the ARGB buffer.
    std::fill(std::begin(ppu->color_framebuffer), std::end(ppu->color_framebuffer),
              native ? kWhite555 : dmg_palette_rgb555[0]);
    std::fill(std::begin(ppu->rgb_framebuffer), std::end(ppu->rgb_framebuffer), native ? kWhiteArgb : kDmgBlankArgb);

    ppu->lcdc = 0x91;
    ppu->stat = 0x81;
    ppu->scy = ppu->scx = 0;
    ppu->ly = ppu->internal_ly = 0x91;
    ppu->lyc = 0;
    ppu->dma = cgb ? 0x00 : 0xFF;
    ppu->bgp = 0xFC;
    ppu->obp0 = ppu->obp1 = 0xFF;
    ppu->wy = ppu->wx = 0;
    // Both indexes start at byte 0 with auto-increment on.
    ppu->bgpi = ppu->obpi = 0xC0;
    // The I/O mirror shows this as opri | 0xFE, so only bit 0 is stored.
    ppu->opri = native ? 0 : 1;
    static constexpr uint8_t kLatch[8] = {0x91, 0x00, 0x00, 0xFC, 0xFF, 0xFF, 0x00, 0x00};
    std::memcpy(ppu->draw_latch, kLatch, sizeof(kLatch));
    ppu->stat_irq_state = 0;

    // The first frame starts inside VBlank, on line 145 at dot 4.
    ppu->mode = GB_PPU_MODE_VBLANK;
    ppu->visible_mode = ppu->irq_mode = 1;
    ppu->vblank_oam_pending = 0;
    ppu->startup = static_cast<uint8_t>(PpuStartup::None);
    ppu->mode_cycles = 4;
    ppu->mode3_dots = 172;
    ppu->hblank_dots = 204;

    // The object lists keep whatever an earlier line left in them.
    ppu->pixel_x = 0;
    ppu->discard_dots = ppu->stall_dots = 0;
    ppu->sprites = 0;
    ppu->sprite_height = 8;
    ppu->sprites_fetched = 0;
    ppu->fetch_penalty_mask = 0;
    ppu->window_line = ppu->window_triggered = ppu->window_y_matched = 0;
    ppu->window_active = ppu->window_drawn = ppu->window_x = 0;
    ppu->frame_ready = 0;

    // Palette RAM depends on the machine kind: white for CGB native, header colourisation for CGB
    // compatibility, and zero for DMG.
    switch (kind) {
        case PpuKind::CgbNative:
            fill_palette_white(ppu->bg_palette_ram);
            fill_palette_white(ppu->obj_palette_ram);
            break;
        case PpuKind::CgbCompat: ppu_colorize(ppu, ctx); break;
        case PpuKind::Dmg:
            std::memset(ppu->bg_palette_ram, 0, sizeof(ppu->bg_palette_ram));
            std::memset(ppu->obj_palette_ram, 0, sizeof(ppu->obj_palette_ram));
            break;
    }

    // Without a context, only the record is reset.
    if (!ctx) return;
    uint8_t* io = ctx->io;
    io[GB_IO_LCDC] = 0x91;
    io[GB_IO_STAT] = ppu->stat;
    io[GB_IO_SCY] = ppu->scy;
    io[GB_IO_SCX] = ppu->scx;
    io[GB_IO_LY] = ppu->ly;
    io[GB_IO_LYC] = ppu->lyc;
    io[GB_IO_DMA] = ppu->dma;
    io[GB_IO_BGP] = ppu->bgp;
    io[GB_IO_OBP0] = ppu->obp0;
    io[GB_IO_OBP1] = ppu->obp1;
    io[GB_IO_WY] = ppu->wy;
    io[GB_IO_WX] = ppu->wx;
    // Bit 6 of each palette index always shows as 1, the same as in ppu_read_register.
    io[GB_IO_BCPS] = ppu->bgpi | 0x40;
    io[GB_IO_OCPS] = ppu->obpi | 0x40;
    io[GB_IO_OPRI] = ppu->opri | 0xFE;
}

uint8_t ppu_read_register(GBPPU* ppu, uint16_t addr) {
    // Subtracting the I/O base turns the bus address into an I/O offset; any address that is not a
    // listed register, including one below the base, falls to the default.
    switch (addr - GB_IO_BASE) {
        case GB_IO_LCDC: return ppu->lcdc;
        // Bit 7 of STAT always reads as 1.
        case GB_IO_STAT: return ppu->stat | 0x80;
        case GB_IO_SCY: return ppu->scy;
        case GB_IO_SCX: return ppu->scx;
        case GB_IO_LY: return ppu->ly;
        case GB_IO_LYC: return ppu->lyc;
        case GB_IO_DMA: return ppu->dma;
        case GB_IO_BGP: return ppu->bgp;
        case GB_IO_OBP0: return ppu->obp0;
        case GB_IO_OBP1: return ppu->obp1;
        case GB_IO_WY: return ppu->wy;
        case GB_IO_WX: return ppu->wx;
        case GB_IO_BCPS: return ppu->bgpi | 0x40;
        // Palette data reads follow what STAT shows, writes follow the real mode (see write_palette_data).
        case GB_IO_BCPD: return ppu->visible_mode == 3 ? 0xFF : ppu->bg_palette_ram[ppu->bgpi & 0x3F];
        case GB_IO_OCPS: return ppu->obpi | 0x40;
        case GB_IO_OCPD: return ppu->visible_mode == 3 ? 0xFF : ppu->obj_palette_ram[ppu->obpi & 0x3F];
        default: return 0xFF;
    }
}

void ppu_write_register(GBPPU* ppu, GBContext* ctx, uint16_t addr, uint8_t value) {
    // The dots the picture unit may trail by were worked out before this write.
    ctx->ppu_quiet_dots = 0;
    // Reading the old value through the read path makes the log compare CPU-visible values, for
    // example STAT with bit 7 set.
    const uint8_t old = ppu_read_register(ppu, addr);
    const int reg = addr - GB_IO_BASE;
    switch (reg) {
        case GB_IO_LCDC: write_lcdc(ppu, ctx, value); break;
        case GB_IO_STAT:
            // Bits 3 to 6 come from the written value; mode and coincidence stay as they were.
            // When the LCD is on, STAT is rebuilt from visible_mode and the current coincidence,
            // and the interrupt line is checked. For example, writing 0x40 while LY equals LYC
            // gives 0x40 | mode | 0x04, so enabling a source whose condition already holds can
            // request the interrupt.
            ppu->stat = static_cast<uint8_t>((ppu->stat & 0x07) | (value & 0x78));
            if (lcd_on(ppu)) {
                ppu->stat = static_cast<uint8_t>((value & 0x78) | (ppu->visible_mode & 3) | coincidence(ppu));
                mirror_stat_and_ly(ppu, ctx);
                check_stat_interrupt(ppu, ctx, "stat-write");
            }
            break;
        case GB_IO_SCY: ppu->scy = value; break;
        case GB_IO_SCX: ppu->scx = value; break;
        case GB_IO_LY: break;  // LY is read-only
        case GB_IO_LYC:
            ppu->lyc = value;
            if (lcd_on(ppu)) {
                // A new LYC can change the coincidence bit, so STAT is refreshed before the
                // interrupt line is checked.
                ppu_refresh_stat(ppu, ctx);
                check_stat_interrupt(ppu, ctx, "lyc-write");
            }
            break;
        case GB_IO_DMA: ppu->dma = value; break;
        case GB_IO_BGP: ppu->bgp = value; break;
        case GB_IO_OBP0: ppu->obp0 = value; break;
        case GB_IO_OBP1: ppu->obp1 = value; break;
        case GB_IO_WY: ppu->wy = value; break;
        case GB_IO_WX: ppu->wx = value; break;
        // Clearing bit 6 leaves only the auto-increment bit and the 0 to 63 byte index.
        case GB_IO_BCPS: ppu->bgpi = value & 0xBF; break;
        case GB_IO_BCPD: write_palette_data(ppu, ppu->bg_palette_ram, ppu->bgpi, value); break;
        case GB_IO_OCPS: ppu->obpi = value & 0xBF; break;
        case GB_IO_OCPD: write_palette_data(ppu, ppu->obj_palette_ram, ppu->obpi, value); break;
        default: break;
    }

    // The mirror stores what the CPU would read back, so a write to LY leaves the mirror at the
    // current line. A palette data write updates the index mirror because auto-increment may have
    // moved it.
    if (reg >= GB_IO_LCDC && reg <= GB_IO_WX) {
        ctx->io[reg] = ppu_read_register(ppu, addr);
    } else if (reg == GB_IO_BCPS || reg == GB_IO_BCPD) {
        ctx->io[GB_IO_BCPS] = ppu->bgpi | 0x40;
    } else if (reg == GB_IO_OCPS || reg == GB_IO_OCPD) {
        ctx->io[GB_IO_OCPS] = ppu->obpi | 0x40;
    }
    vexa_log_ppu_register_write(ctx, addr, old, ppu_read_register(ppu, addr), ppu->ly,
                                static_cast<uint8_t>(ppu->mode));
}

void ppu_clear_frame_ready(GBPPU* ppu) { ppu->frame_ready = 0; }

// The buffer belongs to the record, so the pointer stays valid as long as the record does.
uint32_t* ppu_get_framebuffer(GBPPU* ppu) { return ppu->rgb_framebuffer; }
