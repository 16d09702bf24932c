// Entry-point and picture-unit traces. Each writer does nothing while its file is closed.
#pragma once

#include <cstdint>

struct GBContext;

// Replaces the stored trace file name with a copy of name; null clears it.
void vexa_set_trace_file(const char* name);
// One bank:address line, written only while the context's entry trace is on.
void vexa_log_trace(GBContext* ctx, uint16_t bank, uint16_t addr);
// One line per call; the dot and sprite counts come from the context's picture unit when it has
// one.
void vexa_log_ppu_scanline(GBContext* ctx, uint8_t ly, uint8_t mode, uint8_t lcdc, uint8_t stat, uint8_t scx,
                           uint8_t scy, uint8_t wx, uint8_t wy, uint8_t bgp, uint8_t obp0, uint8_t obp1,
                           uint8_t window_line, uint8_t window_triggered);
// A header line, then one line for each of the 40 OAM entries.
void vexa_log_oam_snapshot(GBContext* ctx, const char* reason);
void vexa_log_ppu_register_write(GBContext* ctx, uint16_t addr, uint8_t old_value, uint8_t new_value, uint8_t ly,
                                 uint8_t mode);
void vexa_log_stat_irq_check(GBContext* ctx, const char* reason, uint8_t ly, uint8_t mode, uint8_t stat,
                             uint8_t state, uint8_t enable, uint8_t active, uint8_t prev, uint8_t line);
void vexa_log_stat_irq_request(GBContext* ctx, const char* reason, uint8_t ly, uint8_t mode, uint8_t stat,
                               uint8_t active, uint8_t if_before, uint8_t if_after);
void vexa_log_interrupt_service(GBContext* ctx, const char* name, uint16_t vector, uint8_t if_before, uint8_t ie,
                                uint8_t bit, uint16_t pc, uint16_t sp);
// accepted tells whether the write took effect; a null reason prints as "-".
void vexa_log_vram_write(GBContext* ctx, uint16_t addr, uint8_t value, bool accepted, const char* reason);
void vexa_log_oam_write(GBContext* ctx, uint16_t addr, uint8_t value, bool accepted, const char* reason);
// source_page is the high byte of the DMA source address.
void vexa_log_dma_start(GBContext* ctx, uint8_t source_page);
