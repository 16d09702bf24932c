#include "diag/trace.h"

#include <cstdlib>
#include <cstring>

#include "core/context.h"

void vexa_set_trace_file(const char* name) {
    std::free(vexa_trace_filename);
    vexa_trace_filename = name ? strdup(name) : nullptr;
}

// Placeholders until the trace writers land.
void vexa_log_trace(GBContext*, uint16_t, uint16_t) {}
void vexa_log_ppu_scanline(GBContext*, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t,
                           uint8_t, uint8_t, uint8_t, uint8_t) {}
void vexa_log_oam_snapshot(GBContext*, const char*) {}
void vexa_log_ppu_register_write(GBContext*, uint16_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
void vexa_log_stat_irq_check(GBContext*, const char*, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t,
                             uint8_t) {}
void vexa_log_stat_irq_request(GBContext*, const char*, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
void vexa_log_interrupt_service(GBContext*, const char*, uint16_t, uint8_t, uint8_t, uint8_t, uint16_t, uint16_t) {}
void vexa_log_vram_write(GBContext*, uint16_t, uint8_t, bool, const char*) {}
void vexa_log_oam_write(GBContext*, uint16_t, uint8_t, bool, const char*) {}
void vexa_log_dma_start(GBContext*, uint8_t) {}
