/*
 * Runs the interpreter when dispatch reaches code without a generated counterpart, and keeps the
 * bookkeeping for the interpreter report. With tracking on, vexa_execute_dispatch_fallback marks
 * the fallback on the context and charges the gb_interpret call's instructions and cycles to a
 * site keyed by bank, PC and reason. Sites live in a fixed table that stops taking new ones when
 * full. vexa_note_interpreter_session adds to the totals and to a hotspot table kept sorted
 * hottest first, which evicts its coldest slot when full. vexa_flush_interpreter_summary prints
 * the report once for the registered context, then disarms itself.
 */
#include "fallback/dispatch_fallback.h"

#include <cstdio>
#include <cstring>

#include "core/context.h"
#include "core/switches.h"
#include "fallback/interpreter.h"

// The context whose report vexa_flush_interpreter_summary prints; cleared once it has printed.
GBContext* vexa_interpreter_summary_ctx = nullptr;
uint8_t vexa_interpreter_summary_enabled = 0;
// At most this many hotspot lines are printed.
uint32_t vexa_interpreter_summary_limit = 8;
uint8_t vexa_interpreter_summary_atexit_registered = 0;

namespace {

using ull = unsigned long long;

GBDispatchFallbackSite* find_or_claim_site(GBContext* ctx, uint16_t bank, uint16_t pc, uint32_t reason,
                                           uint16_t variants) {
    for (uint16_t i = 0; i < ctx->fallback_site_count; ++i) {
        GBDispatchFallbackSite& s = ctx->fallback_sites[i];
        // All three keys must match, so one address reached for two reasons holds two sites.
        if (s.bank == bank && s.pc == pc && s.reason == reason) return &s;
    }
    // A full table returns null, and the caller counts the site as dropped.
    if (ctx->fallback_site_count >= GB_FALLBACK_SITE_SLOTS) return nullptr;
    GBDispatchFallbackSite& s = ctx->fallback_sites[ctx->fallback_site_count++];
    std::memset(&s, 0, sizeof(s));
    s.used = 1;
    s.reason = reason;
    s.bank = bank;
    s.pc = pc;
    // compiled_bank_variants is recorded only when the site is claimed.
    s.compiled_bank_variants = variants;
    // Frames are numbered from 1.
    s.first_frame = s.last_frame = ctx->completed_frames + 1;
    return &s;
}

GBInterpreterHotspot* find_or_claim_hotspot(GBContext* ctx, uint16_t bank, uint16_t pc) {
    GBInterpreterHotspot* slots = ctx->interpreter_hotspots;
    int coldest = 0;
    for (int i = 0; i < GB_HOTSPOT_SLOTS; ++i) {
        GBInterpreterHotspot& h = slots[i];
        // The table is sorted after every session, with unused slots last, so reaching an unused
        // slot means no later slot can match.
        if (!h.used) {
            std::memset(&h, 0, sizeof(h));
            h.used = 1;
            h.bank = bank;
            h.pc = pc;
            return &h;
        }
        if (h.bank == bank && h.pc == pc) return &h;
        // A positive result means h sorts after the current coldest slot.
        if (vexa_compare_hotspots_desc(&h, &slots[coldest]) > 0) coldest = i;
    }
    // Every slot holds another block: the coldest one loses its counts to this one.
    GBInterpreterHotspot& h = slots[coldest];
    std::memset(&h, 0, sizeof(h));
    h.used = 1;
    h.bank = bank;
    h.pc = pc;
    return &h;
}

// Stable insertion sort, hottest first.
void sort_hotspots(GBInterpreterHotspot* slots) {
    for (int j = 1; j < GB_HOTSPOT_SLOTS; ++j) {
        const GBInterpreterHotspot moving = slots[j];
        int i = j;
        // A strict less-than keeps equal slots in their order; the comparison breaks ties by bank
        // and PC in any case.
        while (i > 0 && vexa_compare_hotspots_desc(&moving, &slots[i - 1]) < 0) {
            slots[i] = slots[i - 1];
            --i;
        }
        slots[i] = moving;
    }
}

template <typename T>
int compare_desc(T a, T b) {
    // Returns -1 when a is larger, so larger values sort first.
    return a > b ? -1 : (a < b ? 1 : 0);
}

template <typename T>
int compare_asc(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

void print_report(const GBContext* ctx) {
    std::fprintf(stderr, "[INTERP] Fallback inventory: sites=%u dropped=%llu complete=%s\n",
                 static_cast<unsigned>(ctx->fallback_site_count), static_cast<ull>(ctx->fallback_sites_dropped),
                 ctx->fallback_sites_dropped == 0 ? "yes" : "no");
    for (unsigned i = 0; i < ctx->fallback_site_count && i < GB_FALLBACK_SITE_SLOTS; ++i) {
        const GBDispatchFallbackSite& s = ctx->fallback_sites[i];
        if (!s.used) continue;
        std::fprintf(stderr,
                     "[INTERP] Fallback site #%u %03X:%04X reason=%s entries=%llu instructions=%llu cycles=%llu "
                     "first_frame=%llu last_frame=%llu compiled_bank_variants=%u\n",
                     i + 1, s.bank, s.pc, vexa_dispatch_fallback_reason_name(s.reason), static_cast<ull>(s.entries),
                     static_cast<ull>(s.instructions), static_cast<ull>(s.cycles), static_cast<ull>(s.first_frame),
                     static_cast<ull>(s.last_frame), static_cast<unsigned>(s.compiled_bank_variants));
    }
    // With nothing recorded, the hotspot lines are skipped; any site lines have already printed
    // above.
    if (!ctx->dispatch_fallbacks && !ctx->interpreter_entries && !ctx->coverage_gap) {
        std::fprintf(stderr, "[INTERP] No interpreter fallback recorded.\n");
        return;
    }
    std::fprintf(stderr,
                 "[INTERP] Summary: fallbacks=%llu interpreter_entries=%llu interpreter_instructions=%llu "
                 "interpreter_cycles=%llu\n",
                 static_cast<ull>(ctx->dispatch_fallbacks), static_cast<ull>(ctx->interpreter_entries),
                 static_cast<ull>(ctx->interpreter_instructions), static_cast<ull>(ctx->interpreter_cycles));
    unsigned printed = 0;
    // Hotspots print in table order, hottest first, skipping used slots with zero entries; printed
    // numbers the shown lines from 1.
    for (int i = 0; i < GB_HOTSPOT_SLOTS && printed < vexa_interpreter_summary_limit; ++i) {
        const GBInterpreterHotspot& h = ctx->interpreter_hotspots[i];
        if (!h.used || !h.entries) continue;
        ++printed;
        std::fprintf(stderr, "[INTERP] Hotspot #%u %03X:%04X entries=%llu instructions=%llu cycles=%llu last_frame=%llu\n",
                     printed, h.bank, h.pc, static_cast<ull>(h.entries), static_cast<ull>(h.instructions),
                     static_cast<ull>(h.cycles), static_cast<ull>(h.last_frame));
    }
    if (ctx->coverage_gap) {
        std::fprintf(stderr, "[INTERP] Coverage gap: opcode=%02X at %03X:%04X\n", ctx->coverage_gap_opcode,
                     ctx->coverage_gap_bank, ctx->coverage_gap_pc);
    }
}

}  // namespace

void vexa_execute_dispatch_fallback(GBContext* ctx, uint16_t bank, uint16_t pc, uint32_t reason,
                                    uint16_t compiled_bank_variants) {
    if (!ctx) return;
    // With tracking off, only the interpreter runs: fallback_taken stays clear and no counter
    // moves.
    if (vexa_dispatch_fallback_tracking_enabled != 1) {
        gb_interpret(ctx, pc);
        return;
    }
    // The frame's first fallback is taken while frame_fallbacks is still zero.
    if (ctx->frame_fallbacks == 0) {
        ctx->frame_first_fallback_bank = bank;
        ctx->frame_first_fallback_pc = pc;
    }
    const uint64_t instructions_before = ctx->interpreter_instructions;
    const uint32_t cycles_before = ctx->cycles;
    ctx->fallback_taken = 1;
    ctx->last_fallback_bank = ctx->frame_last_fallback_bank = bank;
    ctx->last_fallback_pc = ctx->frame_last_fallback_pc = pc;
    ++ctx->frame_fallbacks;
    ++ctx->dispatch_fallbacks;

    GBDispatchFallbackSite* site = find_or_claim_site(ctx, bank, pc, reason, compiled_bank_variants);
    // A dropped site still runs; the drop count makes the report say complete=no.
    if (!site) ++ctx->fallback_sites_dropped;
    gb_interpret(ctx, pc);
    if (!site) return;
    ++site->entries;
    site->instructions += ctx->interpreter_instructions - instructions_before;
    // For example, 0xFFFFFFF0 before and 0x00000010 after adds 0x20 cycles.
    site->cycles += static_cast<uint32_t>(ctx->cycles - cycles_before);  // true length across the 32-bit wrap
    site->last_frame = ctx->completed_frames + 1;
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

void vexa_note_interpreter_session(GBContext* ctx, uint16_t bank, uint16_t pc, uint32_t instructions,
                                   uint32_t cycles) {
    if (!ctx) return;
    ctx->interpreter_entries += 1;
    ctx->interpreter_instructions += instructions;
    ctx->interpreter_cycles += cycles;
    ctx->interp_instr += instructions;
    ctx->interp_cycles += cycles;

    // The slot always exists, because a full table gives up its coldest slot.
    GBInterpreterHotspot* h = find_or_claim_hotspot(ctx, bank, pc);
    h->entries += 1;
    h->instructions += instructions;
    h->cycles += cycles;
    h->last_frame = ctx->completed_frames + 1;
    // Resorting after each session keeps the table hottest first, which find_or_claim_hotspot
    // relies on.
    sort_hotspots(ctx->interpreter_hotspots);
}

int vexa_compare_hotspots_desc(const GBInterpreterHotspot* a, const GBInterpreterHotspot* b) {
    // Used slots sort before unused ones, and two unused slots compare equal.
    if (!a->used || !b->used) return compare_desc(a->used != 0, b->used != 0);
    // Cycles, entries and instructions are compared descending, then bank and PC ascending. For
    // example, with equal cycles, 5 entries sort before 3.
    if (int c = compare_desc(a->cycles, b->cycles)) return c;
    if (int c = compare_desc(a->entries, b->entries)) return c;
    if (int c = compare_desc(a->instructions, b->instructions)) return c;
    if (int c = compare_asc(a->bank, b->bank)) return c;
    return compare_asc(a->pc, b->pc);
}

void vexa_flush_interpreter_summary(void) {
    GBContext* ctx = vexa_interpreter_summary_ctx;
    if (!ctx || vexa_interpreter_summary_enabled != 1) return;
    print_report(ctx);
    vexa_interpreter_summary_ctx = nullptr;
    vexa_interpreter_summary_enabled = 0;
    // The limit callback is cleared only if it still points at this function.
    if (vexa_instruction_limit_callback == vexa_flush_interpreter_summary) vexa_instruction_limit_callback = nullptr;
}
