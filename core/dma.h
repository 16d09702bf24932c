// OAM DMA and CGB HDMA.
#pragma once

#include <cstdint>

struct GBContext;

// FF46 write: starts or restarts an OAM DMA transfer.
void gb_dma_write(GBContext* ctx, uint8_t value);
void gb_dma_tick(GBContext* ctx, uint32_t cpu_cycles);
void gb_dma_advance_active(GBContext* ctx, uint32_t cpu_cycles);

void gb_hdma_start(GBContext* ctx, uint8_t value);
void vexa_hdma_hblank(GBContext* ctx);
void gb_hdma_copy_block(GBContext* ctx);
void gb_hdma_refresh_registers(GBContext* ctx);
uint8_t gb_hdma_status_read(const GBContext* ctx);
