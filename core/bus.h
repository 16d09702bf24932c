// The CPU's view of the 64 KiB address space. The bus takes no time.
#pragma once

#include <cstdint>

#include "core/context.h"

// Offset in `wram` of C000-DFFF; D000-DFFF shows bank 1-7 (0 selects 1). The bank register may come from a
// savestate: the offset stays inside the memory whatever it holds.
inline uint32_t gb_wram_offset(const GBContext* ctx, uint16_t addr) {
    if (addr < 0xD000) return addr - 0xC000;
    uint32_t bank = ctx->wram_bank & 7;
    if (bank == 0) bank = 1;
    return bank * 0x1000 + (addr - 0xD000);
}

uint8_t gb_read8(GBContext* ctx, uint16_t addr);
void gb_write8(GBContext* ctx, uint16_t addr, uint8_t value);
uint8_t vexa_read8_impl(GBContext* ctx, uint16_t addr, bool oam_bug);
void vexa_write8_impl(GBContext* ctx, uint16_t addr, uint8_t value, bool oam_bug);
uint16_t gb_read16(GBContext* ctx, uint16_t addr);
void gb_write16(GBContext* ctx, uint16_t addr, uint16_t value);

bool gb_oam_dma_blocks_cpu_addr(const GBContext* ctx, uint16_t addr);
uint8_t gb_direct_read_dma_source(const GBContext* ctx, uint16_t addr);
bool gb_ppu_blocks_cpu_oam_write(const GBContext* ctx);
