// Mode 3: the OAM scan, the per-dot step (discard, stalls, window start, object fetch penalties, one pixel),
// the span path that draws object-free lines a tile row at a time, and colour resolution.
#include <algorithm>
#include <iterator>

#include "core/context.h"
#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"

namespace {

constexpr uint16_t kTileMap0 = 0x1800;
constexpr uint16_t kTileMap1 = 0x1C00;
constexpr uint16_t kVramBank1 = 0x2000;
constexpr uint32_t kMaxSpriteX = 167;  // objects further right are selected but never fetched
constexpr uint32_t kMaxWindowX = 166;
constexpr uint8_t kAttrPalette = 0x07;
constexpr uint8_t kAttrBank = 0x08;
constexpr uint8_t kAttrDmgPalette = 0x10;
constexpr uint8_t kAttrXFlip = 0x20;
constexpr uint8_t kAttrYFlip = 0x40;
constexpr uint8_t kAttrPriority = 0x80;

// Without VRAM every byte reads as an open bus.
inline uint8_t vram_byte(const GBContext* ctx, uint32_t offset) {
    return ctx->vram ? ctx->vram[offset & (GB_VRAM_SIZE - 1)] : 0xFF;
}

inline uint8_t sprite_count(const GBPPU* ppu) {
    // A restored record may hold anything; the lists have ten places.
    return std::min<uint8_t>(ppu->sprites, PPU_MAX_LINE_OBJECTS);
}

inline uint16_t palette_color(const uint8_t* ram, uint32_t index) {
    index &= 31;
    return static_cast<uint16_t>(ram[index * 2] | ram[index * 2 + 1] << 8);
}

inline uint8_t shade(uint8_t palette_register, uint8_t color) { return (palette_register >> (color * 2)) & 3; }

// On DMG and in compatibility mode LCDC bit 0 gates the window; the CGB native mode always lets it through.
inline bool window_gate_open(const GBPPU* ppu, PpuKind kind) {
    return kind == PpuKind::CgbNative || (ppu->lcdc & LCDC_BG_ENABLE);
}

// The pixel column where the window would start on this line, or -1 when it cannot start.
inline int window_start_column(const GBPPU* ppu, PpuKind kind) {
    if (!ppu->window_y_matched || !(ppu->lcdc & LCDC_WINDOW_ENABLE) || !window_gate_open(ppu, kind) ||
        ppu->wx > kMaxWindowX) {
        return -1;
    }
    return std::max<int>(ppu->wx, 7) - 7;
}

// One tile row of the background or window under `pixel_x`: the two pattern bytes and the CGB attributes.
struct TileRow {
    uint8_t low = 0;
    uint8_t high = 0;
    uint8_t attr = 0;
    uint8_t column = 0;  // x & 7 of the first pixel
};

TileRow fetch_tile_row(const GBPPU* ppu, const GBContext* ctx, PpuKind kind) {
    TileRow row;
    // DMG and compatibility mode with LCDC bit 0 clear: colour 0 everywhere; the CGB native mode keeps drawing.
    if (kind != PpuKind::CgbNative && !(ppu->lcdc & LCDC_BG_ENABLE)) return row;
    uint8_t x, y;
    bool high_map;
    if (ppu->window_active) {
        x = ppu->window_x;
        y = ppu->window_line;
        high_map = ppu->lcdc & LCDC_WINDOW_MAP;
    } else {
        x = static_cast<uint8_t>(ppu->scx + ppu->pixel_x);
        y = static_cast<uint8_t>(ppu->scy + ppu->ly);
        high_map = ppu->lcdc & LCDC_BG_MAP;
    }
    const uint32_t map = (high_map ? kTileMap1 : kTileMap0) + (y >> 3) * 32u + (x >> 3);
    const uint8_t tile = vram_byte(ctx, map);
    uint32_t bank = 0;
    if (kind == PpuKind::CgbNative) {
        row.attr = vram_byte(ctx, kVramBank1 + map);
        if (row.attr & kAttrBank) bank = kVramBank1;
    }
    uint32_t r = y & 7;
    if (row.attr & kAttrYFlip) r = 7 - r;
    const uint32_t base = (ppu->lcdc & LCDC_TILE_DATA) ? tile * 16u : 0x1000 + static_cast<int8_t>(tile) * 16;
    row.low = vram_byte(ctx, bank + ((base + r * 2) & 0x1FFF));
    row.high = vram_byte(ctx, bank + ((base + r * 2 + 1) & 0x1FFF));
    row.column = x & 7;
    return row;
}

inline uint8_t tile_row_color(const TileRow& row, uint32_t column) {
    uint32_t c = column & 7;
    if (row.attr & kAttrXFlip) c = 7 - c;
    const uint32_t bit = 7 - c;
    return static_cast<uint8_t>(((row.low >> bit) & 1) | (((row.high >> bit) & 1) << 1));
}

inline bool in_framebuffer(const GBPPU* ppu, uint32_t count) {
    return ppu->ly < GB_SCREEN_HEIGHT && ppu->pixel_x + count <= GB_SCREEN_WIDTH;
}

inline uint16_t bg_color(const GBPPU* ppu, PpuKind kind, uint8_t palette, uint8_t color, uint8_t bgp) {
    switch (kind) {
        case PpuKind::CgbNative: return palette_color(ppu->bg_palette_ram, palette * 4u + color);
        case PpuKind::CgbCompat: return palette_color(ppu->bg_palette_ram, shade(bgp, color));
        case PpuKind::Dmg: break;
    }
    return dmg_palette_rgb555[shade(bgp, color)];
}

inline uint16_t obj_color(const GBPPU* ppu, PpuKind kind, uint8_t palette, uint8_t color, uint8_t obp) {
    switch (kind) {
        case PpuKind::CgbNative: return palette_color(ppu->obj_palette_ram, palette * 4u + color);
        case PpuKind::CgbCompat: return palette_color(ppu->obj_palette_ram, palette * 4u + shade(obp, color));
        case PpuKind::Dmg: break;
    }
    return dmg_palette_rgb555[shade(obp, color)];
}

inline void write_background_pixel(GBPPU* ppu, PpuKind kind, uint32_t index, uint8_t attr, uint8_t b) {
    ppu->framebuffer[index] = kind == PpuKind::CgbNative ? b : shade(ppu->bgp, b);
    ppu->color_framebuffer[index] = bg_color(ppu, kind, attr & kAttrPalette, b, ppu->bgp);
}

void render_span(GBPPU* ppu, const GBContext* ctx, PpuKind kind, uint32_t count) {
    if (!in_framebuffer(ppu, count)) return;
    const TileRow row = fetch_tile_row(ppu, ctx, kind);
    // One palette serves the whole run.
    uint8_t values[4];
    uint16_t colors[4];
    for (uint8_t b = 0; b < 4; ++b) {
        values[b] = kind == PpuKind::CgbNative ? b : shade(ppu->bgp, b);
        colors[b] = bg_color(ppu, kind, row.attr & kAttrPalette, b, ppu->bgp);
    }
    const uint32_t index = ppu->ly * GB_SCREEN_WIDTH + ppu->pixel_x;
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t b = tile_row_color(row, row.column + k);
        ppu->framebuffer[index + k] = values[b];
        ppu->color_framebuffer[index + k] = colors[b];
    }
}

struct ObjectPixel {
    uint8_t color = 0;  // 0: no object shows here
    uint8_t attr = 0;
};

ObjectPixel find_object_pixel(const GBPPU* ppu, const GBContext* ctx, PpuKind kind) {
    ObjectPixel winner;
    if (!ctx->oam) return winner;
    // Coordinate priority everywhere except CGB native with OPRI 0, which goes by OAM position.
    const bool by_x = kind != PpuKind::CgbNative || ppu->opri != 0;
    const int height = ppu->sprite_height;
    uint8_t winner_x = 0;
    const uint8_t count = sprite_count(ppu);
    for (uint8_t i = 0; i < count; ++i) {
        const int d = static_cast<int>(ppu->pixel_x) - (static_cast<int>(ppu->sprite_x[i]) - 8);
        if (d < 0 || d > 7) continue;
        // The position was latched by the scan; tile and attributes are read live.
        const uint8_t* entry = ctx->oam + (ppu->sprite_index[i] % 40) * 4;
        const uint8_t attr = entry[3];
        uint8_t tile = entry[2];
        int row = static_cast<int>(ppu->ly) + 16 - ppu->sprite_y[i];
        if (attr & kAttrYFlip) row = height - 1 - row;
        if (row < 0 || row >= height) continue;
        if (height == 16) tile &= 0xFE;
        const uint32_t bank = (kind == PpuKind::CgbNative && (attr & kAttrBank)) ? kVramBank1 : 0;
        const uint32_t addr = (tile * 16u + static_cast<uint32_t>(row) * 2) & 0x1FFE;
        const uint32_t bit = (attr & kAttrXFlip) ? d : 7 - d;
        const uint8_t low = vram_byte(ctx, bank + addr);
        const uint8_t high = vram_byte(ctx, bank + addr + 1);
        const uint8_t o = static_cast<uint8_t>(((low >> bit) & 1) | (((high >> bit) & 1) << 1));
        if (o == 0) continue;
        // The lists are in OAM order, so the first candidate met wins every tie.
        if (winner.color == 0 || (by_x && ppu->sprite_x[i] < winner_x)) {
            winner.color = o;
            winner.attr = attr;
            winner_x = ppu->sprite_x[i];
            if (!by_x) break;
        }
    }
    return winner;
}

void output_pixel(GBPPU* ppu, const GBContext* ctx, PpuKind kind) {
    if (!in_framebuffer(ppu, 1)) return;
    const uint32_t index = ppu->ly * GB_SCREEN_WIDTH + ppu->pixel_x;
    const TileRow row = fetch_tile_row(ppu, ctx, kind);
    const uint8_t b = tile_row_color(row, row.column);
    ObjectPixel obj;
    if (ppu->sprites > 0 && (ppu->lcdc & LCDC_OBJ_ENABLE)) obj = find_object_pixel(ppu, ctx, kind);

    bool show_object = obj.color != 0;
    if (show_object && b != 0) {
        if (kind == PpuKind::CgbNative) {
            // LCDC bit 0 is the master priority: clear, objects always win.
            show_object = !((ppu->lcdc & LCDC_BG_ENABLE) && ((row.attr & kAttrPriority) || (obj.attr & kAttrPriority)));
        } else {
            show_object = !(obj.attr & kAttrPriority);
        }
    }
    if (!show_object) {
        write_background_pixel(ppu, kind, index, row.attr, b);
        return;
    }
    if (kind == PpuKind::CgbNative) {
        ppu->framebuffer[index] = obj.color;
        ppu->color_framebuffer[index] = obj_color(ppu, kind, obj.attr & kAttrPalette, obj.color, 0);
    } else {
        const bool second = obj.attr & kAttrDmgPalette;
        const uint8_t obp = second ? ppu->obp1 : ppu->obp0;
        ppu->framebuffer[index] = shade(obp, obj.color);
        ppu->color_framebuffer[index] = obj_color(ppu, kind, second ? 1 : 0, obj.color, obp);
    }
}

// Object fetch penalties due at `pixel_x`; marks the objects met here.
uint32_t charge_objects(GBPPU* ppu, PpuKind kind) {
    uint32_t sum = 0;
    // On DMG and in compatibility mode objects switched off are not fetched and cost nothing.
    const bool free = kind != PpuKind::CgbNative && !(ppu->lcdc & LCDC_OBJ_ENABLE);
    const uint8_t count = sprite_count(ppu);
    for (uint8_t i = 0; i < count; ++i) {
        const uint16_t bit = static_cast<uint16_t>(1u << i);
        const int x = ppu->sprite_x[i];
        if ((ppu->sprites_fetched & bit) || x > static_cast<int>(kMaxSpriteX)) continue;
        if (std::max(x - 8, 0) != ppu->pixel_x) continue;
        ppu->sprites_fetched |= bit;
        if (free) continue;
        const uint32_t p = ppu->window_active ? ppu->window_x : static_cast<uint8_t>(x - 8 + ppu->scx);
        const uint64_t column = uint64_t{1} << ((p >> 3) + (ppu->window_active ? 32 : 0));
        // The first object in a tile column waits for that tile's fetch to finish.
        if (!(ppu->fetch_penalty_mask & column)) {
            ppu->fetch_penalty_mask |= column;
            if ((p & 7) <= 4) sum += 5 - (p & 7);
        }
        sum += 6;
    }
    return sum;
}

// One dot of mode 3; true once pixel 159 has been output.
bool dot_step(GBPPU* ppu, GBContext* ctx, PpuKind kind) {
    ++ppu->mode_cycles;
    // STAT shows mode 2 for the first two dots of mode 3.
    if (ppu->visible_mode != 3 && ppu->mode_cycles >= 3) {
        ppu->visible_mode = 3;
        ppu_refresh_stat(ppu, ctx);
    }
    if (ppu->discard_dots > 0) {
        --ppu->discard_dots;
        return false;
    }
    if (ppu->stall_dots > 0) {
        --ppu->stall_dots;
        return false;
    }
    if (!ppu->window_active && window_start_column(ppu, kind) == ppu->pixel_x) {
        ppu->window_active = ppu->window_drawn = 1;
        ppu->window_triggered = 1;
        ppu->window_x = ppu->wx <= 7 ? static_cast<uint8_t>(7 - ppu->wx) : 0;
        // The start costs 6 dots, one less when WX 0 meets a fine scroll.
        ppu->stall_dots = (ppu->wx == 0 && (ppu->scx & 7)) ? 4 : 5;
        return false;
    }
    if (ppu->sprites > 0) {
        const uint32_t sum = charge_objects(ppu, kind);
        if (sum > 0) {
            ppu->stall_dots = static_cast<uint8_t>(sum - 1);
            return false;
        }
    }
    output_pixel(ppu, ctx, kind);
    ++ppu->pixel_x;
    if (ppu->window_active) ++ppu->window_x;
    return ppu->pixel_x >= GB_SCREEN_WIDTH;
}

// Draws a run of an object-free line inside one tile row in a single step. Stops short of the window start
// and of pixel 159, which the dot step draws so that it also ends the line.
bool try_span(GBPPU* ppu, GBContext* ctx, PpuKind kind, uint32_t& dots) {
    if (dots < 2 || ppu->discard_dots || ppu->stall_dots || ppu->visible_mode != 3 || ppu->sprites ||
        ctx->ppu_trace_file || ppu->pixel_x > GB_SCREEN_WIDTH - 2) {
        return false;
    }
    uint32_t n = std::min<uint32_t>(dots, GB_SCREEN_WIDTH - 1 - ppu->pixel_x);
    uint32_t phase;
    if (ppu->window_active) {
        phase = ppu->window_x & 7;
    } else {
        phase = (ppu->pixel_x + ppu->scx) & 7;
        const int start = window_start_column(ppu, kind);
        if (start == ppu->pixel_x) return false;
        if (start > ppu->pixel_x) n = std::min<uint32_t>(n, start - ppu->pixel_x);
    }
    n = std::min(n, 8 - phase);
    if (n < 2) return false;
    render_span(ppu, ctx, kind, n);
    ppu->pixel_x = static_cast<uint16_t>(ppu->pixel_x + n);
    if (ppu->window_active) ppu->window_x = static_cast<uint8_t>(ppu->window_x + n);
    ppu->mode_cycles += n;
    dots -= n;
    return true;
}

}  // namespace

void ppu_begin_dot_transfer(GBPPU* ppu, GBContext* ctx) {
    const uint8_t latch[8] = {ppu->lcdc, ppu->scy, ppu->scx, ppu->bgp, ppu->obp0, ppu->obp1, ppu->wy, ppu->wx};
    std::copy(std::begin(latch), std::end(latch), ppu->draw_latch);

    ppu->sprites = 0;
    ppu->sprite_height = (ppu->lcdc & LCDC_OBJ_TALL) ? 16 : 8;
    if (ctx->oam) {
        // X plays no part in the selection: objects off either edge still take their place.
        for (uint8_t i = 0; i < 40 && ppu->sprites < PPU_MAX_LINE_OBJECTS; ++i) {
            const int top = static_cast<int>(ctx->oam[i * 4]) - 16;
            if (ppu->ly < top || ppu->ly >= top + ppu->sprite_height) continue;
            ppu->sprite_index[ppu->sprites] = i;
            ppu->sprite_x[ppu->sprites] = ctx->oam[i * 4 + 1];
            ppu->sprite_y[ppu->sprites] = ctx->oam[i * 4];
            ++ppu->sprites;
        }
    }

    ppu->mode_cycles = 0;
    ppu->mode3_dots = 0;
    ppu->pixel_x = 0;
    ppu->discard_dots = static_cast<uint8_t>((ppu->scx & 7) + 12);
    ppu->stall_dots = 0;
    ppu->sprites_fetched = 0;
    ppu->fetch_penalty_mask = 0;
    ppu->window_active = ppu->window_drawn = 0;
    ppu->window_x = 0;
    // Stays set for the rest of the frame.
    if (ppu->ly == ppu->wy) ppu->window_y_matched = 1;
}

bool ppu_draw_line(GBPPU* ppu, GBContext* ctx, uint32_t& dots) {
    const PpuKind kind = ppu_kind(ctx);
    const bool spans = ppu->sprites == 0 && !ctx->ppu_trace_file;
    while (dots > 0) {
        if (spans && try_span(ppu, ctx, kind, dots)) continue;
        // Dots that only wait (discard, stalls) pass in one go once STAT shows mode 3.
        if (ppu->visible_mode == 3) {
            uint8_t& wait = ppu->discard_dots ? ppu->discard_dots : ppu->stall_dots;
            if (wait > 0) {
                const uint32_t n = std::min<uint32_t>(wait, dots);
                wait = static_cast<uint8_t>(wait - n);
                ppu->mode_cycles += n;
                dots -= n;
                continue;
            }
        }
        --dots;
        if (dot_step(ppu, ctx, kind)) return true;
    }
    return false;
}

void ppu_render_background_span(GBPPU* ppu, GBContext* ctx, uint32_t count) {
    render_span(ppu, ctx, ppu_kind(ctx), count);
}

uint16_t resolve_bg_color(const GBPPU* ppu, const GBContext* ctx, uint8_t palette, uint8_t color, uint8_t bgp) {
    return bg_color(ppu, ppu_kind(ctx), palette, color, bgp);
}

uint16_t resolve_obj_color(const GBPPU* ppu, const GBContext* ctx, uint8_t palette, uint8_t color, uint8_t obp) {
    return obj_color(ppu, ppu_kind(ctx), palette, color, obp);
}
