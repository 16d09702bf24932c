// Mode 3: the OAM scan, the per-dot step (discard, stalls, window start, object fetch penalties, one pixel),
// the runs of pixels between those events drawn a tile row at a time, and colour resolution.
#include <algorithm>
#include <array>
#include <cstring>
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

// Fetches the tile rows of one line of the window or the background; what stays the same along the line is
// worked out once.
struct TileFetcher {
    const uint8_t* vram;  // null: every byte reads as an open bus
    uint32_t map_row;     // offset of the line's row of the tile map
    uint8_t y;
    bool blank;  // DMG and compatibility mode with LCDC bit 0 clear: colour 0 everywhere
    bool native;
    bool unsigned_tiles;

    TileFetcher(const GBPPU* ppu, const GBContext* ctx, PpuKind kind, bool window, uint8_t line)
        : vram(ctx->vram), y(line) {
        // The CGB native mode keeps drawing with LCDC bit 0 clear.
        native = kind == PpuKind::CgbNative;
        blank = !native && !(ppu->lcdc & LCDC_BG_ENABLE);
        const bool high_map = window ? (ppu->lcdc & LCDC_WINDOW_MAP) : (ppu->lcdc & LCDC_BG_MAP);
        map_row = (high_map ? kTileMap1 : kTileMap0) + (y >> 3) * 32u;
        unsigned_tiles = ppu->lcdc & LCDC_TILE_DATA;
    }

    uint8_t byte(uint32_t offset) const { return vram ? vram[offset & (GB_VRAM_SIZE - 1)] : 0xFF; }

    TileRow fetch(uint8_t x) const {
        TileRow row;
        if (blank) return row;
        const uint32_t map = map_row + (x >> 3);
        const uint8_t tile = byte(map);
        uint32_t bank = 0;
        if (native) {
            row.attr = byte(kVramBank1 + map);
            if (row.attr & kAttrBank) bank = kVramBank1;
        }
        uint32_t r = y & 7;
        if (row.attr & kAttrYFlip) r = 7 - r;
        const uint32_t base = unsigned_tiles ? tile * 16u : 0x1000 + static_cast<int8_t>(tile) * 16;
        row.low = byte(bank + ((base + r * 2) & 0x1FFF));
        row.high = byte(bank + ((base + r * 2 + 1) & 0x1FFF));
        row.column = x & 7;
        return row;
    }
};

// Column and line of the background or window pixel at `pixel_x`.
inline uint8_t bg_x(const GBPPU* ppu) {
    return ppu->window_active ? ppu->window_x : static_cast<uint8_t>(ppu->scx + ppu->pixel_x);
}
inline uint8_t bg_y(const GBPPU* ppu) {
    return ppu->window_active ? ppu->window_line : static_cast<uint8_t>(ppu->scy + ppu->ly);
}

TileRow fetch_tile_row(const GBPPU* ppu, const GBContext* ctx, PpuKind kind) {
    return TileFetcher(ppu, ctx, kind, ppu->window_active, bg_y(ppu)).fetch(bg_x(ppu));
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

struct ObjectPixel {
    uint8_t color = 0;  // 0: no object shows here
    uint8_t attr = 0;
};

// The winning object of each pixel column of a run of the current line.
struct ObjectLine {
    uint8_t color[GB_SCREEN_WIDTH];  // 0: no object shows here
    uint8_t attr[GB_SCREEN_WIDTH];
    uint8_t x[GB_SCREEN_WIDTH];  // the winner's X, for coordinate priority
};

// Fills columns first .. first + count - 1 of `line` with the objects selected for this line.
void collect_objects(const GBPPU* ppu, const GBContext* ctx, PpuKind kind, uint32_t first, uint32_t count,
                     ObjectLine& line) {
    std::fill_n(line.color + first, count, uint8_t{0});
    if (!ctx->oam) return;
    // Coordinate priority everywhere except CGB native with OPRI 0, which goes by OAM position.
    const bool by_x = kind != PpuKind::CgbNative || ppu->opri != 0;
    const int height = ppu->sprite_height;
    const int end = static_cast<int>(first + count);
    const uint8_t objects = sprite_count(ppu);
    for (uint8_t i = 0; i < objects; ++i) {
        const int left = static_cast<int>(ppu->sprite_x[i]) - 8;
        const int from = std::max(left, static_cast<int>(first));
        const int to = std::min(left + 8, end);
        if (from >= to) continue;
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
        const uint8_t low = vram_byte(ctx, bank + addr);
        const uint8_t high = vram_byte(ctx, bank + addr + 1);
        for (int px = from; px < to; ++px) {
            const int d = px - left;
            const uint32_t bit = (attr & kAttrXFlip) ? d : 7 - d;
            const uint8_t o = static_cast<uint8_t>(((low >> bit) & 1) | (((high >> bit) & 1) << 1));
            if (o == 0) continue;
            // The lists are in OAM order, so the first candidate met wins every tie.
            if (line.color[px] == 0 || (by_x && ppu->sprite_x[i] < line.x[px])) {
                line.color[px] = o;
                line.attr[px] = attr;
                line.x[px] = ppu->sprite_x[i];
            }
        }
    }
}

inline bool object_shows(const GBPPU* ppu, PpuKind kind, uint8_t b, uint8_t bg_attr, ObjectPixel obj) {
    if (obj.color == 0) return false;
    if (b == 0) return true;
    // CGB native: LCDC bit 0 is the master priority; clear, objects always win.
    if (kind == PpuKind::CgbNative) {
        return !((ppu->lcdc & LCDC_BG_ENABLE) && ((bg_attr & kAttrPriority) || (obj.attr & kAttrPriority)));
    }
    return !(obj.attr & kAttrPriority);
}

void write_object_pixel(GBPPU* ppu, PpuKind kind, uint32_t index, ObjectPixel obj) {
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

// Framebuffer values and RGB555 colours of the four colour numbers of one background palette.
struct BgPalette {
    uint8_t values[4];
    uint16_t colors[4];
};

inline void bg_palette(BgPalette& p, const GBPPU* ppu, PpuKind kind, uint8_t palette) {
    for (uint8_t b = 0; b < 4; ++b) {
        p.values[b] = kind == PpuKind::CgbNative ? b : shade(ppu->bgp, b);
        p.colors[b] = bg_color(ppu, kind, palette, b, ppu->bgp);
    }
}

// Byte k of kSpread[v] is bit 7 - k of v: a pattern byte spread over eight pixels, left to right. kSpreadFlipped
// is the same for an x-flipped tile.
constexpr auto make_spread(bool flipped) {
    std::array<uint64_t, 256> t{};
    for (uint32_t v = 0; v < 256; ++v) {
        for (uint32_t k = 0; k < 8; ++k) {
            const uint32_t bit = flipped ? k : 7 - k;
            t[v] |= static_cast<uint64_t>((v >> bit) & 1) << (8 * k);
        }
    }
    return t;
}
constexpr std::array<uint64_t, 256> kSpread = make_spread(false);
constexpr std::array<uint64_t, 256> kSpreadFlipped = make_spread(true);

// The colour numbers of the eight pixels of a tile row, left to right.
inline void tile_row_colors(const TileRow& row, uint8_t out[8]) {
    const auto& spread = (row.attr & kAttrXFlip) ? kSpreadFlipped : kSpread;
    const uint64_t v = spread[row.low] | spread[row.high] << 1;
    std::memcpy(out, &v, 8);  // little-endian: byte 0 is the left-most pixel
}

template <PpuKind kKind, bool kObjects>
void draw_pixels_of(GBPPU* ppu, const GBContext* ctx, uint32_t count, const ObjectLine* objects) {
    const TileFetcher fetcher(ppu, ctx, kKind, ppu->window_active, bg_y(ppu));
    uint8_t x = bg_x(ppu);
    uint32_t px = ppu->pixel_x;
    const uint32_t first = ppu->ly * GB_SCREEN_WIDTH + px;
    uint8_t* shades = ppu->framebuffer + first;
    uint16_t* colors = ppu->color_framebuffer + first;
    BgPalette pal;
    int palette = -1;  // the CGB palette held in `pal`: nothing writes palette RAM while a run is drawn
    if constexpr (kKind != PpuKind::CgbNative) bg_palette(pal, ppu, kKind, 0);
    while (count > 0) {
        const TileRow row = fetcher.fetch(x);
        if constexpr (kKind == PpuKind::CgbNative) {
            if ((row.attr & kAttrPalette) != palette) {
                palette = row.attr & kAttrPalette;
                bg_palette(pal, ppu, kKind, static_cast<uint8_t>(palette));
            }
        }
        uint8_t numbers[8];
        tile_row_colors(row, numbers);
        const uint32_t column = x & 7;
        const uint32_t n = std::min<uint32_t>(count, 8 - column);
        if constexpr (!kObjects) {
            if (n == 8) {
                if constexpr (kKind == PpuKind::CgbNative) {
                    std::memcpy(shades, numbers, 8);  // the framebuffer holds the colour numbers themselves
#pragma GCC unroll 8
                    for (uint32_t k = 0; k < 8; ++k) colors[k] = pal.colors[numbers[k]];
                } else {
#pragma GCC unroll 8
                    for (uint32_t k = 0; k < 8; ++k) {
                        shades[k] = pal.values[numbers[k]];
                        colors[k] = pal.colors[numbers[k]];
                    }
                }
            } else {
                for (uint32_t k = 0; k < n; ++k) {
                    shades[k] = pal.values[numbers[column + k]];
                    colors[k] = pal.colors[numbers[column + k]];
                }
            }
        } else {
            for (uint32_t k = 0; k < n; ++k) {
                const uint8_t b = numbers[column + k];
                const ObjectPixel obj{objects->color[px + k], objects->attr[px + k]};
                if (object_shows(ppu, kKind, b, row.attr, obj)) {
                    write_object_pixel(ppu, kKind, first + (px + k - ppu->pixel_x), obj);
                } else {
                    shades[k] = pal.values[b];
                    colors[k] = pal.colors[b];
                }
            }
        }
        shades += n;
        colors += n;
        px += n;
        x = static_cast<uint8_t>(x + n);
        count -= n;
    }
}

template <bool kObjects>
void draw_pixels_with(GBPPU* ppu, const GBContext* ctx, PpuKind kind, uint32_t count, const ObjectLine* objects) {
    switch (kind) {
        case PpuKind::Dmg: return draw_pixels_of<PpuKind::Dmg, kObjects>(ppu, ctx, count, objects);
        case PpuKind::CgbNative: return draw_pixels_of<PpuKind::CgbNative, kObjects>(ppu, ctx, count, objects);
        case PpuKind::CgbCompat: return draw_pixels_of<PpuKind::CgbCompat, kObjects>(ppu, ctx, count, objects);
    }
}

// Outputs `count` background or window pixels from `pixel_x` on, fetching each tile row once, with the winners
// of `objects` (null: no objects) composed over them. The position does not move.
void draw_pixels(GBPPU* ppu, const GBContext* ctx, PpuKind kind, uint32_t count, const ObjectLine* objects) {
    if (!in_framebuffer(ppu, count)) return;
    if (objects) {
        draw_pixels_with<true>(ppu, ctx, kind, count, objects);
    } else {
        draw_pixels_with<false>(ppu, ctx, kind, count, nullptr);
    }
}

void output_pixel(GBPPU* ppu, const GBContext* ctx, PpuKind kind) {
    if (!in_framebuffer(ppu, 1)) return;
    const uint32_t index = ppu->ly * GB_SCREEN_WIDTH + ppu->pixel_x;
    const TileRow row = fetch_tile_row(ppu, ctx, kind);
    const uint8_t b = tile_row_color(row, row.column);
    ObjectPixel obj;
    if (ppu->sprites > 0 && (ppu->lcdc & LCDC_OBJ_ENABLE)) {
        ObjectLine line;
        collect_objects(ppu, ctx, kind, ppu->pixel_x, 1, line);
        obj = {line.color[ppu->pixel_x], line.attr[ppu->pixel_x]};
    }
    if (object_shows(ppu, kind, b, row.attr, obj)) {
        write_object_pixel(ppu, kind, index, obj);
    } else {
        write_background_pixel(ppu, kind, index, row.attr, b);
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

// How many pixels from `pixel_x` on the dot step would output one per dot with nothing else happening (STAT
// already showing mode 3, no discard or stall dots): up to the window start, the next object fetch, pixel 159
// (whose dot ends the line) or the dots left. Those dots can be spent in one go.
uint32_t pixel_run(const GBPPU* ppu, PpuKind kind, uint32_t dots) {
    const uint32_t x = ppu->pixel_x;
    if (x >= GB_SCREEN_WIDTH - 1) return 0;
    uint32_t end = std::min<uint32_t>(x + dots, GB_SCREEN_WIDTH - 1);
    if (!ppu->window_active) {
        const int start = window_start_column(ppu, kind);
        if (start >= static_cast<int>(x)) end = std::min<uint32_t>(end, start);
    }
    const uint8_t count = sprite_count(ppu);
    for (uint8_t i = 0; i < count; ++i) {
        const int sx = ppu->sprite_x[i];
        if ((ppu->sprites_fetched & (1u << i)) || sx > static_cast<int>(kMaxSpriteX)) continue;
        const uint32_t at = static_cast<uint32_t>(std::max(sx - 8, 0));
        if (at >= x) end = std::min(end, at);
    }
    return end - x;
}

void draw_run(GBPPU* ppu, GBContext* ctx, PpuKind kind, uint32_t n) {
    if (ppu->sprites > 0 && (ppu->lcdc & LCDC_OBJ_ENABLE)) {
        ObjectLine line;
        collect_objects(ppu, ctx, kind, ppu->pixel_x, n, line);
        draw_pixels(ppu, ctx, kind, n, &line);
    } else {
        draw_pixels(ppu, ctx, kind, n, nullptr);
    }
    ppu->pixel_x = static_cast<uint16_t>(ppu->pixel_x + n);
    if (ppu->window_active) ppu->window_x = static_cast<uint8_t>(ppu->window_x + n);
    ppu->mode_cycles += n;
}

}  // namespace

void ppu_begin_dot_transfer(GBPPU* ppu, GBContext* ctx) {
    const uint8_t latch[8] = {ppu->lcdc, ppu->scy, ppu->scx, ppu->bgp, ppu->obp0, ppu->obp1, ppu->wy, ppu->wx};
    std::copy(std::begin(latch), std::end(latch), ppu->draw_latch);

    ppu->sprite_height = (ppu->lcdc & LCDC_OBJ_TALL) ? 16 : 8;
    uint8_t selected = 0;
    if (const uint8_t* oam = ctx->oam) {
        // X plays no part in the selection: objects off either edge still take their place.
        const uint32_t line = ppu->ly + 16u, height = ppu->sprite_height;
        for (const uint8_t* entry = oam; entry != oam + GB_OAM_SIZE; entry += 4) {
            // Y - 16 <= LY < Y - 16 + height, in one unsigned comparison.
            if (line - entry[0] >= height) continue;
            ppu->sprite_index[selected] = static_cast<uint8_t>((entry - oam) / 4);
            ppu->sprite_x[selected] = entry[1];
            ppu->sprite_y[selected] = entry[0];
            if (++selected == PPU_MAX_LINE_OBJECTS) break;
        }
    }
    ppu->sprites = selected;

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
    // With the trace open every pixel goes through the dot step.
    const bool runs = !ctx->ppu_trace_file;
    while (dots > 0) {
        if (ppu->visible_mode == 3) {
            // Dots that only wait (discard, stalls) pass in one go once STAT shows mode 3.
            uint8_t& wait = ppu->discard_dots ? ppu->discard_dots : ppu->stall_dots;
            if (wait > 0) {
                const uint32_t n = std::min<uint32_t>(wait, dots);
                wait = static_cast<uint8_t>(wait - n);
                ppu->mode_cycles += n;
                dots -= n;
                continue;
            }
            if (runs) {
                const uint32_t n = pixel_run(ppu, kind, dots);
                if (n > 0) {
                    draw_run(ppu, ctx, kind, n);
                    dots -= n;
                    continue;
                }
            }
        }
        --dots;
        if (dot_step(ppu, ctx, kind)) return true;
    }
    return false;
}

uint32_t ppu_draw_quiet_dots(const GBPPU* ppu) {
    // STAT starts showing mode 3 at the third dot.
    if (ppu->visible_mode != 3) return ppu->mode_cycles < 2 ? 2 - ppu->mode_cycles : 0;
    // Every pixel left takes a dot of its own, after the discard and stall dots owed; the dot of pixel 159 ends
    // the line.
    if (ppu->pixel_x >= GB_SCREEN_WIDTH) return 0;
    return ppu->discard_dots + ppu->stall_dots + (GB_SCREEN_WIDTH - 1 - ppu->pixel_x);
}

void ppu_render_background_span(GBPPU* ppu, GBContext* ctx, uint32_t count) {
    draw_pixels(ppu, ctx, ppu_kind(ctx), count, nullptr);
}

uint16_t resolve_bg_color(const GBPPU* ppu, const GBContext* ctx, uint8_t palette, uint8_t color, uint8_t bgp) {
    return bg_color(ppu, ppu_kind(ctx), palette, color, bgp);
}

uint16_t resolve_obj_color(const GBPPU* ppu, const GBContext* ctx, uint8_t palette, uint8_t color, uint8_t obp) {
    return obj_color(ppu, ppu_kind(ctx), palette, color, obp);
}
