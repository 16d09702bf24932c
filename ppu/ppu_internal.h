// Picture-unit internals shared by its files (registers, LCD timing, pixel pipeline, colourisation) and its tests.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "ppu/ppu.h"

// The three machines the picture unit tells apart. Anything that is not plainly CGB native or CGB
// compatibility (no context, model 0, an unknown compatibility byte) behaves as a DMG.
enum class PpuKind : uint8_t { Dmg, CgbNative, CgbCompat };
inline PpuKind ppu_kind(const GBContext* ctx) {
    if (!ctx || ctx->config.model != GB_MODEL_CGB) return PpuKind::Dmg;
    switch (ctx->config.cgb_compatibility_mode) {
        case 0: return PpuKind::CgbNative;
        case 1: return PpuKind::CgbCompat;
        default: return PpuKind::Dmg;
    }
}

// `startup`: the line the LCD draws right after it is switched on.
enum class PpuStartup : uint8_t { None = 0, Waiting = 1, Drawing = 2, HBlank = 3 };

inline constexpr uint8_t LCDC_BG_ENABLE = 0x01;  // DMG: background/window on; CGB native: master priority
inline constexpr uint8_t LCDC_OBJ_ENABLE = 0x02;
inline constexpr uint8_t LCDC_OBJ_TALL = 0x04;
inline constexpr uint8_t LCDC_BG_MAP = 0x08;
inline constexpr uint8_t LCDC_TILE_DATA = 0x10;
inline constexpr uint8_t LCDC_WINDOW_ENABLE = 0x20;
inline constexpr uint8_t LCDC_WINDOW_MAP = 0x40;
inline constexpr uint8_t LCDC_LCD_ON = 0x80;

inline constexpr uint8_t STAT_COINCIDENCE = 0x04;

inline constexpr int PPU_OAM_SCAN_DOTS = 80;
inline constexpr int PPU_MAX_LINE_OBJECTS = 10;

// RGB555 of the four DMG shades.
inline constexpr uint16_t dmg_palette_rgb555[4] = {0x67DC, 0x32EE, 0x2A66, 0x0841};

// LCD timing.
// STAT mode bits and coincidence from the current state, mirrored with LY into the I/O block.
void ppu_refresh_stat(GBPPU* ppu, GBContext* ctx);
// The same, except that a coincidence that begins here stays hidden until the next plain refresh.
void update_stat_deferring_lyc_rise(GBPPU* ppu, GBContext* ctx);
// Evaluates the STAT interrupt line and requests the interrupt on its rising edge.
void check_stat_interrupt(GBPPU* ppu, GBContext* ctx, const char* reason);

// Pixel pipeline.
void ppu_begin_dot_transfer(GBPPU* ppu, GBContext* ctx);
// Runs mode 3 for at most `dots` dots, spending them; true once the line's last pixel is out.
bool ppu_draw_line(GBPPU* ppu, GBContext* ctx, uint32_t& dots);
// The dots mode 3 can still run from here with no effect outside the record (see ppu_quiet_dots).
uint32_t ppu_draw_quiet_dots(const GBPPU* ppu);
void ppu_render_background_span(GBPPU* ppu, GBContext* ctx, uint32_t count);
uint16_t resolve_bg_color(const GBPPU* ppu, const GBContext* ctx, uint8_t palette, uint8_t color, uint8_t bgp);
uint16_t resolve_obj_color(const GBPPU* ppu, const GBContext* ctx, uint8_t palette, uint8_t color, uint8_t obp);

// Colourisation of monochrome cartridges on the CGB: fills background palette 0 and object palettes 0 and 1
// from the cartridge header; every other palette byte becomes 0.
void ppu_colorize(GBPPU* ppu, const GBContext* ctx);
// The palette combination the header selects (0 when none does).
uint8_t ppu_compat_combination(const GBContext* ctx);

// RGB555 picture to 0xFFRRGGBB.
void ppu_convert_to_argb(GBPPU* ppu);
uint32_t ppu_rgb555_to_argb(uint16_t color);
