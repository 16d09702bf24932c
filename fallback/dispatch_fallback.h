// Dispatch fallback, fallback sites, interpreter hotspots and the interpreter report.
#pragma once

#include <cstdint>

struct GBContext;
struct GBInterpreterHotspot;

enum GBDispatchFallbackReason : uint32_t {
    GB_FALLBACK_ADDRESS_NOT_COMPILED = 1,
    GB_FALLBACK_BANK_NOT_COMPILED = 2,
    GB_FALLBACK_PAGE_NOT_COMPILED = 3,
    GB_FALLBACK_WRITABLE_HRAM = 4,
};

// Runs the interpreter from pc; with fallback tracking on, also records the site and the frame's fallbacks.
void vexa_execute_dispatch_fallback(GBContext* ctx, uint16_t bank, uint16_t pc, uint32_t reason,
                                    uint16_t compiled_bank_variants);
const char* vexa_dispatch_fallback_reason_name(uint32_t reason);
// One interpreter block: adds it to the totals and the hotspot table.
void vexa_note_interpreter_session(GBContext* ctx, uint16_t bank, uint16_t pc, uint32_t instructions,
                                   uint32_t cycles);
// Hotspot order: -1 when a sorts first, 1 when b does, 0 when they are equal.
int vexa_compare_hotspots_desc(const GBInterpreterHotspot* a, const GBInterpreterHotspot* b);
// Prints the interpreter report once per arming, then disarms it.
void vexa_flush_interpreter_summary(void);

// The report's arming, set by the driver.
extern GBContext* vexa_interpreter_summary_ctx;
extern uint8_t vexa_interpreter_summary_enabled;
extern uint32_t vexa_interpreter_summary_limit;
extern uint8_t vexa_interpreter_summary_atexit_registered;
