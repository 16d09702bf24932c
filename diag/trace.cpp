/*
 * Writes diagnostic trace lines: entry-point lines to entry_trace_file, and picture-unit,
 * interrupt and DMA lines to ppu_trace_file. Every picture-unit writer asks ppu_stream first. It
 * returns null, and the writer does nothing, unless the context, its trace file and the trace file
 * name are all set and the current frame lies in the traced window. It also supplies the 1-based
 * frame number that leads each line. Lines share a key=value shape, and fields the caller does not
 * pass come from the context's IO registers and PC.
 */
#include "diag/trace.h"

#include <cstdlib>
#include <cstring>

#include "core/cartridge.h"
#include "core/context.h"
#include "core/io_registers.h"
#include "ppu/ppu.h"

namespace {

using ull = unsigned long long;

// A null reason or name prints as "-".
const char* or_dash(const char* text) { return text ? text : "-"; }

// The picture-unit stream of a context, or null when this line falls outside the traced frames.
FILE* ppu_stream(const GBContext* ctx, ull* frame) {
    if (!ctx || !ctx->ppu_trace_file || !vexa_ppu_trace_filename) return nullptr;
    const uint64_t f = ctx->completed_frames + 1;  // the first frame after power-on is frame 1
    // When both bounds are zero, every frame is traced; otherwise the window is start through end,
    // inclusive. For example, start 3 and end 3 trace only frame 3, which is while
    // completed_frames is 2.
    const bool every_frame = vexa_ppu_trace_start_frame == 0 && vexa_ppu_trace_end_frame == 0;
    if (!every_frame && (f < vexa_ppu_trace_start_frame || f > vexa_ppu_trace_end_frame)) return nullptr;
    *frame = f;
    return ctx->ppu_trace_file;
}

unsigned io_ly(const GBContext* ctx) { return ctx->io[GB_IO_LY]; }
// The mode is the low two bits of STAT.
unsigned io_mode(const GBContext* ctx) { return ctx->io[GB_IO_STAT] & 3u; }
unsigned pc_bank(const GBContext* ctx, uint16_t pc) { return gb_resolve_rom_bank(ctx, pc); }

// VRAM and OAM writes share one line shape under two tags.
void log_memory_write(GBContext* ctx, const char* tag, uint16_t addr, uint8_t value, bool accepted,
                      const char* reason) {
    // frame is set only when a stream comes back, and it is read only after that check.
    ull frame;
    FILE* f = ppu_stream(ctx, &frame);
    if (!f) return;
    std::fprintf(f, "[%s] frame=%llu cyc=%u pc=%04X bank=%u ly=%u mode=%u addr=%04X val=%02X accepted=%u reason=%s\n",
                 tag, frame, ctx->frame_cycles, ctx->pc, pc_bank(ctx, ctx->pc), io_ly(ctx), io_mode(ctx), addr,
                 value, accepted ? 1u : 0u, or_dash(reason));
}

}  // namespace

void vexa_set_trace_file(const char* name) {
    // Keeps its own copy and frees the previous one; null clears the name.
    std::free(vexa_trace_filename);
    vexa_trace_filename = name ? strdup(name) : nullptr;
}

void vexa_log_trace(GBContext* ctx, uint16_t bank, uint16_t addr) {
    // Requires the flag to be exactly 1 and the file open. The line is the bank in decimal and the
    // address in four lower-case hex digits; for example, bank 1 at 0x4000 writes "1:4000".
    if (!ctx || ctx->entry_trace_enabled != 1 || !ctx->entry_trace_file) return;
    std::fprintf(ctx->entry_trace_file, "%d:%04x\n", static_cast<int>(bank), addr);
}

void vexa_log_ppu_scanline(GBContext* ctx, uint8_t ly, uint8_t mode, uint8_t lcdc, uint8_t stat, uint8_t scx,
                           uint8_t scy, uint8_t wx, uint8_t wy, uint8_t bgp, uint8_t obp0, uint8_t obp1,
                           uint8_t window_line, uint8_t window_triggered) {
    ull frame;
    FILE* f = ppu_stream(ctx, &frame);
    if (!f) return;
    const GBPPU* ppu = ctx->ppu;
    // Without a picture-unit object, the visible and interrupt modes fall back to the passed mode
    // and the dot and sprite counts print 0.
    const unsigned visible_mode = ppu ? ppu->visible_mode : mode;
    const unsigned irq_mode = ppu ? ppu->irq_mode : mode;
    const unsigned mode3_dots = ppu ? ppu->mode3_dots : 0;
    const unsigned hblank_dots = ppu ? ppu->hblank_dots : 0;
    const unsigned sprites = ppu ? ppu->sprites : 0;
    std::fprintf(f,
                 "[PPU-LINE] frame=%llu cyc=%u ly=%u mode=%u visible_mode=%u irq_mode=%u mode3_dots=%u "
                 "hblank_dots=%u sprites=%u lcdc=%02X stat=%02X scx=%u scy=%u wx=%u wy=%u bgp=%02X obp0=%02X "
                 "obp1=%02X window_line=%u window_triggered=%u\n",
                 frame, ctx->frame_cycles, ly, mode, visible_mode, irq_mode, mode3_dots, hblank_dots, sprites, lcdc,
                 stat, scx, scy, wx, wy, bgp, obp0, obp1, window_line, window_triggered);
}

void vexa_log_oam_snapshot(GBContext* ctx, const char* reason) {
    ull frame;
    FILE* f = ppu_stream(ctx, &frame);
    if (!f) return;
    std::fprintf(f, "[OAM-SNAPSHOT] frame=%llu cyc=%u pc=%04X bank=%u ly=%u mode=%u reason=%s\n", frame,
                 ctx->frame_cycles, ctx->pc, pc_bank(ctx, ctx->pc), io_ly(ctx), io_mode(ctx), or_dash(reason));
    // 40 entries of four bytes each, read in order as y, x, tile and flags.
    for (int idx = 0; idx < 40; ++idx) {
        const uint8_t* entry = ctx->oam + idx * 4;
        std::fprintf(f, "[OAM] frame=%llu idx=%02d y=%02X x=%02X tile=%02X flags=%02X\n", frame, idx, entry[0],
                     entry[1], entry[2], entry[3]);
    }
}

void vexa_log_ppu_register_write(GBContext* ctx, uint16_t addr, uint8_t old_value, uint8_t new_value, uint8_t ly,
                                 uint8_t mode) {
    ull frame;
    FILE* f = ppu_stream(ctx, &frame);
    if (!f) return;
    // ly and mode come from the caller rather than from the IO registers.
    std::fprintf(f, "[PPU-WRITE] frame=%llu cyc=%u ly=%u mode=%u addr=%04X old=%02X new=%02X\n", frame,
                 ctx->frame_cycles, ly, mode, addr, old_value, new_value);
}

void vexa_log_stat_irq_check(GBContext* ctx, const char* reason, uint8_t ly, uint8_t mode, uint8_t stat,
                             uint8_t state, uint8_t enable, uint8_t active, uint8_t prev, uint8_t line) {
    ull frame;
    FILE* f = ppu_stream(ctx, &frame);
    if (!f) return;
    // IF and IE are read from the context at the moment of the call.
    std::fprintf(f,
                 "[STAT-CHECK] frame=%llu cyc=%u pc=%04X bank=%u ly=%u mode=%u stat=%02X if=%02X ie=%02X reason=%s "
                 "state=%X enable=%X active=%X prev=%u line=%u\n",
                 frame, ctx->frame_cycles, ctx->pc, pc_bank(ctx, ctx->pc), ly, mode, stat, ctx->io[GB_IO_IF],
                 ctx->io[GB_IO_IE], or_dash(reason), state, enable, active, prev, line);
}

void vexa_log_stat_irq_request(GBContext* ctx, const char* reason, uint8_t ly, uint8_t mode, uint8_t stat,
                               uint8_t active, uint8_t if_before, uint8_t if_after) {
    ull frame;
    FILE* f = ppu_stream(ctx, &frame);
    if (!f) return;
    std::fprintf(f,
                 "[STAT-REQ] frame=%llu cyc=%u pc=%04X bank=%u ly=%u mode=%u stat=%02X reason=%s active=%X "
                 "if_before=%02X if_after=%02X\n",
                 frame, ctx->frame_cycles, ctx->pc, pc_bank(ctx, ctx->pc), ly, mode, stat, or_dash(reason), active,
                 if_before, if_after);
}

void vexa_log_interrupt_service(GBContext* ctx, const char* name, uint16_t vector, uint8_t if_before, uint8_t ie,
                                uint8_t bit, uint16_t pc, uint16_t sp) {
    ull frame;
    FILE* f = ppu_stream(ctx, &frame);
    if (!f) return;
    // Bank and PC both come from the passed pc, not from ctx->pc.
    std::fprintf(f,
                 "[IRQ-SVC] frame=%llu cyc=%u pc=%04X bank=%u sp=%04X vec=%04X name=%s bit=%02X if_before=%02X "
                 "ie=%02X\n",
                 frame, ctx->frame_cycles, pc, pc_bank(ctx, pc), sp, vector, or_dash(name), bit, if_before, ie);
}

void vexa_log_vram_write(GBContext* ctx, uint16_t addr, uint8_t value, bool accepted, const char* reason) {
    log_memory_write(ctx, "VRAM-WRITE", addr, value, accepted, reason);
}

void vexa_log_oam_write(GBContext* ctx, uint16_t addr, uint8_t value, bool accepted, const char* reason) {
    log_memory_write(ctx, "OAM-WRITE", addr, value, accepted, reason);
}

void vexa_log_dma_start(GBContext* ctx, uint8_t source_page) {
    ull frame;
    FILE* f = ppu_stream(ctx, &frame);
    if (!f) return;
    // The source page prints as the high byte followed by 00; for example, page 0xC1 prints
    // src=C100.
    std::fprintf(f, "[DMA-START] frame=%llu cyc=%u pc=%04X bank=%u ly=%u mode=%u src=%02X00\n", frame,
                 ctx->frame_cycles, ctx->pc, pc_bank(ctx, ctx->pc), io_ly(ctx), io_mode(ctx), source_page);
}
