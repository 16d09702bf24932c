/*
 * Simulates DMG OAM corruption from CPU accesses to FE00-FEFF during the OAM scan:
 * vexa_dmg_accessed_oam_row finds the 8-byte row the scan has reached, and
 * vexa_trigger_oam_bug_in_oam traces the access, then rewrites that row and its neighbours in
 * ctx->oam through corrupt_write or corrupt_read. Row offsets run from 8 to 152, so every row the
 * formulas reach below r stays inside OAM.
 */
#include "core/oam_bug.h"

#include <cstdio>

#include "core/context.h"
#include "core/switches.h"
#include "ppu/ppu.h"

namespace {

// OAM is 20 rows of 8 bytes, each four little-endian words; W(k) is the word at byte offset k.
uint16_t word_at(const uint8_t* oam, size_t k) { return static_cast<uint16_t>(oam[k] | (oam[k + 1] << 8)); }

void set_word(uint8_t* oam, size_t k, uint16_t w) {
    oam[k] = static_cast<uint8_t>(w);
    oam[k + 1] = static_cast<uint8_t>(w >> 8);
}

void copy_row(uint8_t* oam, size_t from, size_t to) {
    for (size_t i = 0; i < 8; ++i) oam[to + i] = oam[from + i];
}

// Per bit, the new first word takes c where b equals c and a where they differ; the other six
// bytes are copied from row r-8.
void corrupt_write(uint8_t* oam, size_t r) {
    const uint16_t a = word_at(oam, r), b = word_at(oam, r - 8), c = word_at(oam, r - 4);
    set_word(oam, r, static_cast<uint16_t>(((a ^ c) & (b ^ c)) ^ c));
    for (size_t i = 2; i < 8; ++i) oam[r + i] = oam[r - 8 + i];
}

// The case is chosen by r & 0x18; e.g. r=0x28 gives 0x08 and takes the default. Each case blends
// words into row r-8, then copies that row over its neighbours.
void corrupt_read(uint8_t* oam, size_t r) {
    const uint16_t a = word_at(oam, r), b = word_at(oam, r - 8), c = word_at(oam, r - 4);
    switch (r & 0x18) {
        case 0x10: {
            const uint16_t d = word_at(oam, r - 16);
            // Each bit is set when a, c and d all are, or when b is and any of them is.
            set_word(oam, r - 8, static_cast<uint16_t>((a & c & d) | (b & (a | c | d))));
            copy_row(oam, r - 8, r - 16);
            copy_row(oam, r - 8, r);
            return;
        }
        case 0x00: {
            const uint16_t d = word_at(oam, r - 16), e = word_at(oam, r - 32);
            uint16_t w;
            if (r == 0x20) {
                w = static_cast<uint16_t>((a & c & d & e) | (b & (a | c | d | e)));
            } else if (r == 0x40) {
                // f and g are the second words of rows r-8 and r-16.
                const uint16_t f = word_at(oam, r - 6), g = word_at(oam, r - 14);
                w = static_cast<uint16_t>((c & d & e) | (b & (a | c | d | e | (g & ~f))));
            } else if (r == 0x60) {
                w = static_cast<uint16_t>((c & d & e) | (b & (a | c | d | e)));
            } else {
                w = static_cast<uint16_t>(b | (a & c & d & e));
            }
            set_word(oam, r - 8, w);
            copy_row(oam, r - 8, r - 16);
            copy_row(oam, r - 8, r - 32);
            copy_row(oam, r - 8, r);
            // 0x80 is the only other multiple of 32 a row offset reaches; that case also copies
            // row 0x80 over row 0.
            if (r != 0x20 && r != 0x40 && r != 0x60) copy_row(oam, 0x80, 0x00);
            return;
        }
        default: {
            const uint16_t w = static_cast<uint16_t>(b | (a & c));
            set_word(oam, r - 8, w);
            set_word(oam, r, w);
            copy_row(oam, r - 8, r);
            return;
        }
    }
}

}  // namespace

void vexa_trigger_oam_bug_in_oam(GBContext* ctx, uint16_t addr, bool write) {
    if ((addr & 0xFF00) != 0xFE00) return;
    size_t row = 0;
    const bool hit = vexa_dmg_accessed_oam_row(ctx, &row);
    // Misses are traced too, with the row printed as none/0.
    if (vexa_trace_enabled == 1) {
        const GBPPU* ppu = ctx->ppu;
        std::fprintf(stderr,
                     "[OAM-BUG] access=%s addr=%04X model=%u ly=%u mode=%u visible=%u startup=%u dot=%u row=%s%zu "
                     "cycles=%u pc=%04X\n",
                     write ? "write" : "read", addr, ctx->config.model, ppu ? ppu->ly : 0u,
                     ppu ? ppu->mode : 0u, ppu ? ppu->visible_mode : 0u, ppu ? ppu->startup : 0u,
                     ppu ? ppu->mode_cycles : 0u, hit ? "" : "none/", row, ctx->cycles, ctx->pc);
    }
    if (!hit) return;
    if (write) {
        corrupt_write(ctx->oam, row);
    } else {
        corrupt_read(ctx->oam, row);
    }
}

bool vexa_dmg_accessed_oam_row(const GBContext* ctx, size_t* row_offset) {
    if (!ctx || !ctx->ppu || ctx->config.model == GB_MODEL_CGB) return false;
    const GBPPU* ppu = ctx->ppu;
    if (!(ppu->lcdc & 0x80)) return false;
    const bool startup_line = ppu->mode == GB_PPU_MODE_HBLANK && ppu->startup == 1;
    if (ppu->mode != GB_PPU_MODE_OAM && !startup_line) return false;
    if (ppu->ly > 143) return false;
    uint32_t t;
    if (ppu->mode == GB_PPU_MODE_OAM) {
        t = ppu->mode_cycles * 2;
    } else {
        // Below 6 the subtraction would wrap; 6 gives t=0 and row offset 8.
        if (ppu->mode_cycles < 6) return false;
        t = ppu->mode_cycles * 2 - 12;
    }
    // t up to 151 maps to offsets 8 to 152; e.g. mode_cycles 10 in mode 2 gives t=20 and offset
    // (20 & 0xF8) + 8 = 24.
    if (t > 151) return false;
    *row_offset = (t & 0xF8) + 8;
    return true;
}
