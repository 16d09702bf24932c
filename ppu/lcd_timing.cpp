// The LCD mode machine: line and mode timing, LY, the STAT line and its interrupt, VBlank and frame completion.
// Modes 0, 1 and 2 jump straight to their next event; only mode 3 is walked (see pixel_pipeline.cpp).
#include <algorithm>

#include "core/context.h"
#include "core/cycles.h"
#include "core/dma.h"
#include "core/io_registers.h"
#include "core/switches.h"
#include "diag/trace.h"
#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"

namespace {

constexpr uint32_t kLastVisibleLine = 143;
constexpr uint32_t kFirstVBlankLine = 144;
constexpr uint32_t kLastLine = 153;
// LY already reads 0 from this dot of line 153 on.
constexpr uint32_t kLine153ZeroDot = 4;
// The start-up line after the LCD is switched on: 79 dots of mode 0, then drawing, 452 dots in all.
constexpr uint32_t kStartupWaitDots = 79;
constexpr uint32_t kStartupDrawAndHBlankDots = 373;
constexpr uint32_t kDrawAndHBlankDots = 376;

bool trace_open(const GBContext* ctx) { return ctx->ppu_trace_file != nullptr; }

uint8_t coincidence(const GBPPU* ppu) { return ppu->ly == ppu->lyc ? STAT_COINCIDENCE : 0; }

// Spends dots toward `target` in `mode_cycles` units; true when the target is reached.
bool advance_to(GBPPU* ppu, uint32_t& dots, uint32_t target) {
    if (ppu->mode_cycles < target) {
        const uint32_t step = std::min(target - ppu->mode_cycles, dots);
        ppu->mode_cycles += step;
        dots -= step;
    }
    return ppu->mode_cycles >= target;
}

void set_stat_mode_bits(GBPPU* ppu, GBContext* ctx, uint8_t bits) {
    ppu->stat = static_cast<uint8_t>((ppu->stat & 0xF8) | bits | coincidence(ppu));
    ctx->io[GB_IO_STAT] = ppu->stat;
    ctx->io[GB_IO_LY] = ppu->ly;
}

// Lines entered from HBlank show mode 0 for their first dots; the OAM source rises at dot 3 unless the previous
// line's last dot already raised it. At dot 4 STAT shows mode 2 and a coincidence deferred at the line change.
bool oam_scan_entered_from_hblank(const GBPPU* ppu) { return ppu->visible_mode == 0 && ppu->mode_cycles < 4; }
uint32_t oam_scan_early_target(const GBPPU* ppu) { return ppu->irq_mode == 2 ? 4 : 3; }

void step_oam_scan(GBPPU* ppu, GBContext* ctx, uint32_t& dots) {
    if (oam_scan_entered_from_hblank(ppu)) {
        const uint32_t target = oam_scan_early_target(ppu);
        if (!advance_to(ppu, dots, target)) return;
        if (target == 3) {
            ppu->irq_mode = 2;
            check_stat_interrupt(ppu, ctx, "oam-irq-early");
        } else {
            ppu->visible_mode = 2;
            ppu_refresh_stat(ppu, ctx);
            // The coincidence reaches the STAT line as it shows, so an LYC handler runs before this line's mode 3.
            check_stat_interrupt(ppu, ctx, "lyc-dot4");
        }
        return;
    }
    if (!advance_to(ppu, dots, PPU_OAM_SCAN_DOTS)) return;
    ppu->mode = GB_PPU_MODE_DRAW;
    ppu->irq_mode = 3;  // STAT keeps showing mode 2 for two more dots
    ppu_begin_dot_transfer(ppu, ctx);
    ppu_refresh_stat(ppu, ctx);
    check_stat_interrupt(ppu, ctx, "oam->draw");
}

void end_draw(GBPPU* ppu, GBContext* ctx) {
    ppu->mode3_dots = static_cast<uint16_t>(ppu->mode_cycles);
    const uint32_t span = ppu->startup == static_cast<uint8_t>(PpuStartup::Drawing) ? kStartupDrawAndHBlankDots
                                                                                    : kDrawAndHBlankDots;
    ppu->hblank_dots = static_cast<uint16_t>(ppu->mode3_dots >= span ? 0 : span - ppu->mode3_dots);
    if (ppu->startup == static_cast<uint8_t>(PpuStartup::Drawing)) {
        ppu->startup = static_cast<uint8_t>(PpuStartup::HBlank);
    }
    if (ppu->window_drawn) ++ppu->window_line;
    if (trace_open(ctx)) {
        if (ppu->ly == 0) vexa_log_oam_snapshot(ctx, "scanline-0");
        vexa_log_ppu_scanline(ctx, ppu->ly, static_cast<uint8_t>(ppu->mode), ppu->lcdc, ppu->stat, ppu->scx, ppu->scy,
                              ppu->wx, ppu->wy, ppu->bgp, ppu->obp0, ppu->obp1, ppu->window_line,
                              ppu->window_triggered);
    }
    ppu->mode = GB_PPU_MODE_HBLANK;
    ppu->irq_mode = 0;
    ppu->mode_cycles = 0;
    // Without objects STAT keeps showing mode 3 for one more dot; the HBlank source is live at once either way.
    if (ppu->sprites > 0) ppu->visible_mode = 0;
    set_stat_mode_bits(ppu, ctx, ppu->visible_mode & 3);
    check_stat_interrupt(ppu, ctx, "draw->hblank");
    vexa_hdma_hblank(ctx);
}

void step_draw(GBPPU* ppu, GBContext* ctx, uint32_t& dots) {
    if (ppu_draw_line(ppu, ctx, dots)) end_draw(ppu, ctx);
}

void enter_vblank(GBPPU* ppu, GBContext* ctx) {
    ppu->mode = GB_PPU_MODE_VBLANK;
    ppu->visible_mode = ppu->irq_mode = 1;
    // The DMG's OAM source fires once more as VBlank begins.
    ppu->vblank_oam_pending = ctx->config.model == GB_MODEL_CGB ? 0 : 1;
    // A frame nobody consumed is neither converted nor signalled again; its VBlank interrupt still is.
    if (!ppu->frame_ready) {
        if (vexa_rgb_framebuffer_enabled == 1) ppu_convert_to_argb(ppu);
        ppu->frame_ready = 1;
        ctx->frame_done = 1;
    }
    ctx->io[GB_IO_IF] |= GB_INT_VBLANK;
    ppu_refresh_stat(ppu, ctx);
    check_stat_interrupt(ppu, ctx, "hblank->next");
    if (ppu->vblank_oam_pending) {
        ppu->vblank_oam_pending = 0;
        check_stat_interrupt(ppu, ctx, "vblank-oam-dmg-end");
    }
}

void end_hblank(GBPPU* ppu, GBContext* ctx) {
    ppu->mode_cycles = 0;
    ++ppu->internal_ly;
    ppu->ly = ppu->internal_ly;
    if (ppu->startup == static_cast<uint8_t>(PpuStartup::HBlank)) {
        ppu->mode = GB_PPU_MODE_OAM;
        ppu->visible_mode = ppu->irq_mode = 0;
        ppu->startup = static_cast<uint8_t>(PpuStartup::None);
        update_stat_deferring_lyc_rise(ppu, ctx);
        check_stat_interrupt(ppu, ctx, "lcd-startup-line1");
    } else if (ppu->internal_ly == kFirstVBlankLine) {
        enter_vblank(ppu, ctx);
    } else {
        ppu->mode = GB_PPU_MODE_OAM;
        ppu->visible_mode = 0;
        if (ppu->irq_mode != 2) ppu->irq_mode = 0;
        update_stat_deferring_lyc_rise(ppu, ctx);
        check_stat_interrupt(ppu, ctx, "hblank->next");
    }
}

enum class HBlankEvent { End, EarlyLy, EarlyOam };

// The next HBlank event after the first dot and the start-up wait, and its dot.
uint32_t hblank_target(const GBPPU* ppu, const GBContext* ctx, HBlankEvent& event) {
    const uint32_t length = ppu->hblank_dots;
    event = HBlankEvent::End;
    if (ppu->startup == static_cast<uint8_t>(PpuStartup::None)) {
        if (ppu->internal_ly != kLastVisibleLine) {
            // LY moves on one dot before the line ends, and the next line's OAM source with it.
            if (length > 0 && ppu->mode_cycles < length - 1) {
                event = HBlankEvent::EarlyLy;
                return length - 1;
            }
        } else if (ctx->config.model == GB_MODEL_CGB && length >= 4 && ppu->mode_cycles < length - 4) {
            // The CGB raises the OAM source 4 dots before VBlank begins.
            event = HBlankEvent::EarlyOam;
            return length - 4;
        }
    }
    return length;
}

// A mode 3 without objects still shows mode 3 during the first HBlank dot.
bool hblank_first_dot_pending(const GBPPU* ppu) { return ppu->visible_mode == 3 && ppu->mode_cycles == 0; }

// Line 153's first dots still show LY 153.
uint32_t vblank_target(const GBPPU* ppu) {
    return ppu->internal_ly == kLastLine && ppu->mode_cycles < kLine153ZeroDot ? kLine153ZeroDot : GB_LINE_DOTS;
}

void step_hblank(GBPPU* ppu, GBContext* ctx, uint32_t& dots) {
    if (hblank_first_dot_pending(ppu)) {
        --dots;
        ppu->mode_cycles = 1;
        ppu->visible_mode = 0;
        set_stat_mode_bits(ppu, ctx, 0);
        return;
    }
    if (ppu->startup == static_cast<uint8_t>(PpuStartup::Waiting)) {
        if (!advance_to(ppu, dots, kStartupWaitDots)) return;
        ppu->mode = GB_PPU_MODE_DRAW;
        ppu->visible_mode = ppu->irq_mode = 3;
        ppu->mode_cycles = 0;
        ppu->startup = static_cast<uint8_t>(PpuStartup::Drawing);
        ppu_begin_dot_transfer(ppu, ctx);
        ppu_refresh_stat(ppu, ctx);
        check_stat_interrupt(ppu, ctx, "lcd-startup-draw");
        return;
    }

    HBlankEvent event;
    const uint32_t target = hblank_target(ppu, ctx, event);
    if (!advance_to(ppu, dots, target)) return;
    switch (event) {
        case HBlankEvent::EarlyLy:
            ppu->ly = static_cast<uint8_t>(ppu->internal_ly + 1);
            update_stat_deferring_lyc_rise(ppu, ctx);
            ppu->irq_mode = 2;
            check_stat_interrupt(ppu, ctx, "oam-irq-early");
            break;
        case HBlankEvent::EarlyOam:
            ppu->irq_mode = 2;
            check_stat_interrupt(ppu, ctx, "vblank-oam-cgb-early");
            break;
        case HBlankEvent::End: end_hblank(ppu, ctx); break;
    }
}

void step_vblank(GBPPU* ppu, GBContext* ctx, uint32_t& dots) {
    const uint32_t target = vblank_target(ppu);
    if (!advance_to(ppu, dots, target)) return;
    if (target == kLine153ZeroDot) {
        ppu->ly = 0;
        ppu_refresh_stat(ppu, ctx);
        check_stat_interrupt(ppu, ctx, "ly153-dot4");
        return;
    }
    ppu->mode_cycles = 0;
    if (ppu->internal_ly >= kLastLine) {
        ppu->ly = ppu->internal_ly = 0;
        ppu->window_line = ppu->window_triggered = ppu->window_y_matched = 0;
        ppu->window_active = ppu->window_drawn = 0;
        ppu->mode = GB_PPU_MODE_OAM;
        ppu->visible_mode = ppu->irq_mode = 2;
    } else {
        ++ppu->internal_ly;
        ppu->ly = ppu->internal_ly;
        ppu->visible_mode = ppu->irq_mode = 1;
    }
    ppu_refresh_stat(ppu, ctx);
    check_stat_interrupt(ppu, ctx, "vblank->next");
}

// Dots left before `mode_cycles` reaches `target`, where an event happens.
uint32_t dots_before(const GBPPU* ppu, uint32_t target) {
    return ppu->mode_cycles < target ? target - ppu->mode_cycles - 1 : 0;
}

}  // namespace

uint32_t ppu_quiet_dots(const GBPPU* ppu, const GBContext* ctx) {
    if (!(ppu->lcdc & LCDC_LCD_ON)) return UINT32_MAX;
    switch (ppu->mode) {
        case GB_PPU_MODE_OAM:
            return dots_before(ppu, oam_scan_entered_from_hblank(ppu) ? oam_scan_early_target(ppu) : PPU_OAM_SCAN_DOTS);
        case GB_PPU_MODE_DRAW: return ppu_draw_quiet_dots(ppu);
        case GB_PPU_MODE_HBLANK: {
            if (hblank_first_dot_pending(ppu)) return 0;
            if (ppu->startup == static_cast<uint8_t>(PpuStartup::Waiting)) return dots_before(ppu, kStartupWaitDots);
            HBlankEvent event;
            return dots_before(ppu, hblank_target(ppu, ctx, event));
        }
        case GB_PPU_MODE_VBLANK: return dots_before(ppu, vblank_target(ppu));
        default: return UINT32_MAX;  // the machine stands still in a damaged record
    }
}

void ppu_refresh_stat(GBPPU* ppu, GBContext* ctx) { set_stat_mode_bits(ppu, ctx, ppu->visible_mode & 3); }

void update_stat_deferring_lyc_rise(GBPPU* ppu, GBContext* ctx) {
    const uint8_t before = ppu->stat & STAT_COINCIDENCE;
    ppu_refresh_stat(ppu, ctx);
    if (!before && (ppu->stat & STAT_COINCIDENCE)) {
        ppu->stat &= static_cast<uint8_t>(~STAT_COINCIDENCE);
        ctx->io[GB_IO_STAT] = ppu->stat;
    }
}

void check_stat_interrupt(GBPPU* ppu, GBContext* ctx, const char* reason) {
    uint8_t sources = 0;
    if (ppu->irq_mode == 0) sources |= 0x01;
    if (ppu->irq_mode == 1) sources |= 0x02;
    if (ppu->irq_mode == 2 || ppu->vblank_oam_pending) sources |= 0x04;
    if (ppu->stat & STAT_COINCIDENCE) sources |= 0x08;
    const uint8_t enables = (ppu->stat >> 3) & 0x0F;
    const uint8_t active = sources & enables;
    const bool trace = trace_open(ctx);
    const uint8_t mode = static_cast<uint8_t>(ppu->mode);
    if (trace) {
        vexa_log_stat_irq_check(ctx, reason, ppu->ly, mode, ppu->stat, sources, enables, active, ppu->stat_irq_state,
                                active != 0);
    }
    // Only a rising edge requests: while any enabled source holds the line high, others add nothing.
    if (active != 0 && ppu->stat_irq_state == 0) {
        const uint8_t before = ctx->io[GB_IO_IF];
        ctx->io[GB_IO_IF] = before | GB_INT_STAT;
        if (trace) vexa_log_stat_irq_request(ctx, reason, ppu->ly, mode, ppu->stat, active, before, ctx->io[GB_IO_IF]);
    }
    ppu->stat_irq_state = active != 0;
}

void ppu_tick(GBPPU* ppu, GBContext* ctx, uint32_t dots) {
    if (dots == 0 || !(ppu->lcdc & LCDC_LCD_ON)) return;
    while (dots > 0) {
        switch (ppu->mode) {
            case GB_PPU_MODE_OAM: step_oam_scan(ppu, ctx, dots); break;
            case GB_PPU_MODE_DRAW: step_draw(ppu, ctx, dots); break;
            case GB_PPU_MODE_HBLANK: step_hblank(ppu, ctx, dots); break;
            case GB_PPU_MODE_VBLANK: step_vblank(ppu, ctx, dots); break;
            default: return;  // only a damaged restored record holds another mode
        }
    }
}

namespace {

constexpr uint8_t scale5to8(uint32_t x) { return static_cast<uint8_t>(x * 255 / 31); }

}  // namespace

uint32_t ppu_rgb555_to_argb(uint16_t c) {
    // Red sits in the low bits of RGB555.
    const uint32_t r = scale5to8(c & 0x1F);
    const uint32_t g = scale5to8((c >> 5) & 0x1F);
    const uint32_t b = scale5to8((c >> 10) & 0x1F);
    return 0xFF000000u | r << 16 | g << 8 | b;
}

void ppu_convert_to_argb(GBPPU* ppu) {
    for (int i = 0; i < GB_SCREEN_PIXELS; ++i) ppu->rgb_framebuffer[i] = ppu_rgb555_to_argb(ppu->color_framebuffer[i]);
}
