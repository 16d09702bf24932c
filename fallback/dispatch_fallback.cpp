#include "fallback/dispatch_fallback.h"

#include "core/context.h"
#include "fallback/interpreter.h"

// Placeholder until fallback bookkeeping lands: run the interpreter, record nothing.
void vexa_execute_dispatch_fallback(GBContext* ctx, uint16_t, uint16_t pc, uint32_t, uint16_t) {
    gb_interpret(ctx, pc);
}

const char* vexa_dispatch_fallback_reason_name(uint32_t reason) {
    switch (reason) {
        case GB_FALLBACK_ADDRESS_NOT_COMPILED: return "address_not_compiled";
        case GB_FALLBACK_BANK_NOT_COMPILED: return "bank_not_compiled";
        case GB_FALLBACK_PAGE_NOT_COMPILED: return "page_not_compiled";
        case GB_FALLBACK_WRITABLE_HRAM: return "writable_hram";
        default: return "unknown";
    }
}

void vexa_note_interpreter_session(GBContext*, uint16_t, uint16_t, uint32_t, uint32_t) {}

GBContext* vexa_interpreter_summary_ctx = nullptr;
uint32_t vexa_interpreter_summary_limit = 8;
uint8_t vexa_interpreter_summary_enabled = 0;
uint8_t vexa_interpreter_summary_atexit_registered = 0;

void vexa_flush_interpreter_summary(void) {}
