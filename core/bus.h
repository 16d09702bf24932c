// The CPU's view of the 64 KiB address space. The bus takes no time.
#pragma once

#include <cstdint>

struct GBContext;

uint8_t gb_read8(GBContext* ctx, uint16_t addr);
void gb_write8(GBContext* ctx, uint16_t addr, uint8_t value);
uint8_t vexa_read8_impl(GBContext* ctx, uint16_t addr, bool oam_bug);
void vexa_write8_impl(GBContext* ctx, uint16_t addr, uint8_t value, bool oam_bug);
uint16_t gb_read16(GBContext* ctx, uint16_t addr);
void gb_write16(GBContext* ctx, uint16_t addr, uint16_t value);

bool gb_oam_dma_blocks_cpu_addr(const GBContext* ctx, uint16_t addr);
uint8_t gb_direct_read_dma_source(const GBContext* ctx, uint16_t addr);
bool gb_ppu_blocks_cpu_oam_write(const GBContext* ctx);
