// Dispatch fallback, fallback sites, interpreter hotspots and the interpreter report.
#pragma once

#include <cstdint>

struct GBContext;

enum GBDispatchFallbackReason : uint32_t {
    GB_FALLBACK_ADDRESS_NOT_COMPILED = 1,
    GB_FALLBACK_BANK_NOT_COMPILED = 2,
    GB_FALLBACK_PAGE_NOT_COMPILED = 3,
    GB_FALLBACK_WRITABLE_HRAM = 4,
};

void vexa_execute_dispatch_fallback(GBContext* ctx, uint16_t bank, uint16_t pc, uint32_t reason,
                                    uint16_t compiled_bank_variants);
const char* vexa_dispatch_fallback_reason_name(uint32_t reason);
void vexa_note_interpreter_session(GBContext* ctx, uint16_t bank, uint16_t pc, uint32_t instructions,
                                   uint32_t cycles);
void vexa_flush_interpreter_summary(void);

// The interpreter report, armed by the driver and printed once per arming.
extern GBContext* vexa_interpreter_summary_ctx;
extern uint32_t vexa_interpreter_summary_limit;
extern uint8_t vexa_interpreter_summary_enabled;
extern uint8_t vexa_interpreter_summary_atexit_registered;
