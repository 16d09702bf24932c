// Picture unit: one flat record (stored raw in savestates) and its entry points.
#pragma once

#include <cstddef>
#include <cstdint>

struct GBContext;

inline constexpr int GB_SCREEN_WIDTH = 160;
inline constexpr int GB_SCREEN_HEIGHT = 144;
// 160 × 144 = 23040, the entry count of each framebuffer in the record.
inline constexpr int GB_SCREEN_PIXELS = GB_SCREEN_WIDTH * GB_SCREEN_HEIGHT;

// The values equal the two STAT mode bits, so a mode can be ORed straight into STAT.
enum GBPPUMode : uint32_t {
    GB_PPU_MODE_HBLANK = 0,
    GB_PPU_MODE_VBLANK = 1,
    GB_PPU_MODE_OAM = 2,
    GB_PPU_MODE_DRAW = 3,
};

// Savestates store this record byte for byte, so its layout is fixed. Explicit pad arrays fill the
// alignment gaps, and the asserts below pin every offset.
struct GBPPU {
    uint8_t lcdc;
    uint8_t stat;
    uint8_t scy;
    uint8_t scx;
    uint8_t ly;
    uint8_t internal_ly;
    uint8_t lyc;
    uint8_t dma;
    uint8_t bgp;
    uint8_t obp0;
    uint8_t obp1;
    uint8_t wy;
    uint8_t wx;
    uint8_t bgpi;
    uint8_t obpi;
    uint8_t opri;
    uint8_t draw_latch[8];
    uint8_t stat_irq_state;
    // Moves the 4-byte mode from 0x19 to the aligned offset 0x1C.
    uint8_t pad0[3];
    // The real mode, which decides whether palette writes land; visible_mode is what STAT bits 0
    // to 1 and palette data reads show.
    uint32_t mode;
    uint8_t visible_mode;
    uint8_t irq_mode;
    uint8_t vblank_oam_pending;
    uint8_t startup;
    uint32_t mode_cycles;
    // On reset these are 172 and 204; with the 80-dot OAM scan they make 80 + 172 + 204 = 456 dots
    // per line.
    uint16_t mode3_dots;
    uint16_t hblank_dots;
    uint16_t pixel_x;
    uint8_t discard_dots;
    uint8_t stall_dots;
    uint8_t sprites;
    // Each object array has ten entries, the same as PPU_MAX_LINE_OBJECTS.
    uint8_t sprite_index[10];
    uint8_t sprite_x[10];
    uint8_t sprite_y[10];
    uint8_t sprite_height;
    uint16_t sprites_fetched;
    // sprites_fetched ends at 0x52, so six bytes bring the 8-byte fetch_penalty_mask to 0x58.
    uint8_t pad1[6];
    uint64_t fetch_penalty_mask;
    uint8_t window_line;
    uint8_t window_triggered;
    uint8_t window_y_matched;
    uint8_t window_active;
    uint8_t window_drawn;
    uint8_t window_x;
    // 23040 one-byte entries from 0x66 end at 0x5A66, where color_framebuffer begins.
    uint8_t framebuffer[GB_SCREEN_PIXELS];
    uint16_t color_framebuffer[GB_SCREEN_PIXELS];
    // color_framebuffer takes 46080 bytes and ends at 0x10E66; two bytes align the 4-byte
    // rgb_framebuffer to 0x10E68.
    uint8_t pad2[2];
    // 92160 bytes, ending at 0x27668.
    uint32_t rgb_framebuffer[GB_SCREEN_PIXELS];
    // 64 bytes hold 32 RGB555 entries, each stored low byte first.
    uint8_t bg_palette_ram[64];
    uint8_t obj_palette_ram[64];
    uint8_t frame_ready;
    // Seven bytes after frame_ready at 0x276E8 end the record at 0x276F0 = 161520, a multiple of
    // 8.
    uint8_t pad3[7];
};

// If a field is moved, resized or retyped, the build fails here instead of savestates silently
// loading into the wrong fields.
static_assert(sizeof(GBPPU) == 161520);
static_assert(offsetof(GBPPU, lcdc) == 0x00);
static_assert(offsetof(GBPPU, stat) == 0x01);
static_assert(offsetof(GBPPU, scy) == 0x02);
static_assert(offsetof(GBPPU, scx) == 0x03);
static_assert(offsetof(GBPPU, ly) == 0x04);
static_assert(offsetof(GBPPU, internal_ly) == 0x05);
static_assert(offsetof(GBPPU, lyc) == 0x06);
static_assert(offsetof(GBPPU, dma) == 0x07);
static_assert(offsetof(GBPPU, bgp) == 0x08);
static_assert(offsetof(GBPPU, obp0) == 0x09);
static_assert(offsetof(GBPPU, obp1) == 0x0A);
static_assert(offsetof(GBPPU, wy) == 0x0B);
static_assert(offsetof(GBPPU, wx) == 0x0C);
static_assert(offsetof(GBPPU, bgpi) == 0x0D);
static_assert(offsetof(GBPPU, obpi) == 0x0E);
static_assert(offsetof(GBPPU, opri) == 0x0F);
static_assert(offsetof(GBPPU, draw_latch) == 0x10);
static_assert(offsetof(GBPPU, stat_irq_state) == 0x18);
static_assert(offsetof(GBPPU, mode) == 0x1C);
static_assert(offsetof(GBPPU, visible_mode) == 0x20);
static_assert(offsetof(GBPPU, irq_mode) == 0x21);
static_assert(offsetof(GBPPU, vblank_oam_pending) == 0x22);
static_assert(offsetof(GBPPU, startup) == 0x23);
static_assert(offsetof(GBPPU, mode_cycles) == 0x24);
static_assert(offsetof(GBPPU, mode3_dots) == 0x28);
static_assert(offsetof(GBPPU, hblank_dots) == 0x2A);
static_assert(offsetof(GBPPU, pixel_x) == 0x2C);
static_assert(offsetof(GBPPU, discard_dots) == 0x2E);
static_assert(offsetof(GBPPU, stall_dots) == 0x2F);
static_assert(offsetof(GBPPU, sprites) == 0x30);
static_assert(offsetof(GBPPU, sprite_index) == 0x31);
static_assert(offsetof(GBPPU, sprite_x) == 0x3B);
static_assert(offsetof(GBPPU, sprite_y) == 0x45);
static_assert(offsetof(GBPPU, sprite_height) == 0x4F);
static_assert(offsetof(GBPPU, sprites_fetched) == 0x50);
static_assert(offsetof(GBPPU, fetch_penalty_mask) == 0x58);
static_assert(offsetof(GBPPU, window_line) == 0x60);
static_assert(offsetof(GBPPU, window_triggered) == 0x61);
static_assert(offsetof(GBPPU, window_y_matched) == 0x62);
static_assert(offsetof(GBPPU, window_active) == 0x63);
static_assert(offsetof(GBPPU, window_drawn) == 0x64);
static_assert(offsetof(GBPPU, window_x) == 0x65);
static_assert(offsetof(GBPPU, framebuffer) == 0x66);
static_assert(offsetof(GBPPU, color_framebuffer) == 0x5A66);
static_assert(offsetof(GBPPU, rgb_framebuffer) == 0x10E68);
static_assert(offsetof(GBPPU, bg_palette_ram) == 0x27668);
static_assert(offsetof(GBPPU, obj_palette_ram) == 0x276A8);
static_assert(offsetof(GBPPU, frame_ready) == 0x276E8);

// Zeroes the whole record, then resets it with no context.
void ppu_init(GBPPU* ppu);
// ctx may be null; the record is then reset as for a DMG and the context I/O block is not touched.
void ppu_reset(GBPPU* ppu, GBContext* ctx);
void ppu_tick(GBPPU* ppu, GBContext* ctx, uint32_t dots);
// How many dots ppu_tick can run from the current state with no effect outside the record: no STAT, LY or IF
// change, no frame end, no HDMA, no trace line; only counters, the line's position and its pixels move. Lagging
// by that many dots and catching up later in one call gives the same record, provided that nothing the picture
// unit reads changes in between.
uint32_t ppu_quiet_dots(const GBPPU* ppu, const GBContext* ctx);
// addr is the full bus address, so 0xFF40 means LCDC; addresses the function does not handle read
// as 0xFF.
uint8_t ppu_read_register(GBPPU* ppu, uint16_t addr);
void ppu_write_register(GBPPU* ppu, GBContext* ctx, uint16_t addr, uint8_t value);
void ppu_clear_frame_ready(GBPPU* ppu);
// The returned pointer addresses the record's own ARGB buffer of GB_SCREEN_PIXELS entries, so it
// lives as long as the record.
uint32_t* ppu_get_framebuffer(GBPPU* ppu);
