// A context whose picture unit is driven directly, dot by dot or in chunks, with helpers to build scenes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/context.h"
#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"
#include "support/machine.h"

inline constexpr uint32_t kLine = 456;
inline constexpr uint32_t kFrameDots = 70224;

struct PpuMachine {
    GBContext* ctx = nullptr;
    GBPPU* ppu = nullptr;

    explicit PpuMachine(Machine machine = Machine::Dmg) {
        GBConfig config = machine_config(machine);
        config.audio_enabled = 0;
        ctx = gb_context_create(&config);
        ppu = ctx->ppu;
        std::memset(ctx->vram, 0, GB_VRAM_SIZE);
        std::memset(ctx->oam, 0, GB_OAM_SIZE);
    }
    ~PpuMachine() { gb_context_destroy(ctx); }
    PpuMachine(const PpuMachine&) = delete;
    PpuMachine& operator=(const PpuMachine&) = delete;

    void write(uint16_t addr, uint8_t value) { ppu_write_register(ppu, ctx, addr, value); }
    uint8_t read(uint16_t addr) { return ppu_read_register(ppu, addr); }
    void tick(uint32_t dots) { ppu_tick(ppu, ctx, dots); }
    uint8_t& if_reg() { return ctx->io[0x0F]; }

    // Runs one dot at a time until `done` holds; returns the dots spent.
    template <class Pred>
    uint32_t run_until(Pred done, uint32_t limit = 3 * kFrameDots) {
        uint32_t spent = 0;
        while (!done()) {
            if (spent == limit) {
                ADD_FAILURE() << "state not reached within " << limit << " dots";
                return spent;
            }
            tick(1);
            ++spent;
        }
        return spent;
    }

    bool at_line_start(uint8_t line) const {
        return ppu->mode == GB_PPU_MODE_OAM && ppu->mode_cycles == 0 && ppu->internal_ly == line;
    }
    uint32_t run_to_line_start(uint8_t line) {
        return run_until([&] { return at_line_start(line); });
    }
    // Dots from the start of mode 3 on the current line to the start of HBlank, walked one dot at a time.
    uint32_t measure_mode3() {
        run_until([&] { return ppu->mode == GB_PPU_MODE_DRAW; });
        return run_until([&] { return ppu->mode != GB_PPU_MODE_DRAW; });
    }

    // Draws one whole frame from line 0 in chunks of `chunk` dots and ends at the next line 0.
    void render_frame(uint32_t chunk = kFrameDots) {
        run_to_line_start(0);
        for (uint32_t left = kFrameDots; left > 0;) {
            const uint32_t n = left < chunk ? left : chunk;
            tick(n);
            left -= n;
        }
    }

    uint8_t shade_at(int x, int y) const { return ppu->framebuffer[y * GB_SCREEN_WIDTH + x]; }
    uint16_t color_at(int x, int y) const { return ppu->color_framebuffer[y * GB_SCREEN_WIDTH + x]; }

    // Scene building. Tiles use the 0x8000 addressing (LCDC bit 4 set).
    void fill_tile(int bank, int tile, uint8_t color) {
        for (int row = 0; row < 8; ++row) set_tile_row(bank, tile, row, color);
    }
    void set_tile_row(int bank, int tile, int row, uint8_t color) {
        uint8_t* p = ctx->vram + bank * 0x2000 + tile * 16 + row * 2;
        p[0] = (color & 1) ? 0xFF : 0x00;
        p[1] = (color & 2) ? 0xFF : 0x00;
    }
    void fill_map(int map, uint8_t tile, uint8_t attr = 0) {
        std::memset(ctx->vram + 0x1800 + map * 0x400, tile, 0x400);
        std::memset(ctx->vram + 0x3800 + map * 0x400, attr, 0x400);
    }
    void set_object(int index, uint8_t y, uint8_t x, uint8_t tile, uint8_t attr = 0) {
        uint8_t* e = ctx->oam + index * 4;
        e[0] = y;
        e[1] = x;
        e[2] = tile;
        e[3] = attr;
    }
    void set_cgb_color(bool obj, int palette, int color, uint16_t rgb) {
        uint8_t* ram = obj ? ppu->obj_palette_ram : ppu->bg_palette_ram;
        ram[(palette * 4 + color) * 2] = rgb & 0xFF;
        ram[(palette * 4 + color) * 2 + 1] = rgb >> 8;
    }
};
