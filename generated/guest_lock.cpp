/*
 * Reports each locked address only once, using a small fixed table of bank:pc keys. It then spends
 * machine time with interrupts disabled, so the rest of the machine keeps running around a stuck
 * CPU.
 */
#include "generated/guest_lock.h"

#include <cstdio>

#include "core/cartridge.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/cycles.h"

namespace {

constexpr int kReportedSlots = 64;

// Addresses already reported, as bank << 16 | pc; a full table stops reporting.
uint32_t g_reported[kReportedSlots];
int g_reported_count = 0;

bool first_report(uint32_t key) {
    for (int i = 0; i < g_reported_count; ++i)
        if (g_reported[i] == key) return false;
    // Once 64 distinct keys are stored, every new key is refused, so later locks go unreported.
    if (g_reported_count == kReportedSlots) return false;
    g_reported[g_reported_count++] = key;
    return true;
}

}  // namespace

void vexa_lock_guest(GBContext* ctx, uint16_t pc, uint8_t opcode) {
    ctx->pc = pc;
    const uint16_t bank = gb_resolve_rom_bank(ctx, pc);
    // The bank in the high half keeps the same pc in different banks apart; for example, bank 3 at
    // pc 0x4A10 gives the key 0x00034A10.
    if (first_report(static_cast<uint32_t>(bank) << 16 | pc))
        std::fprintf(stderr, "[VEXA] CPU locked by undefined opcode 0x%02X at %03X:%04X\n", opcode, bank, pc);
    ctx->ime = 0;
    ctx->ime_pending = 0;
    for (uint32_t spent = 0; spent < GB_FRAME_CYCLES; spent += 4) {
        gb_tick(ctx, 4);
        if (ctx->stopped || ctx->single_step) return;
    }
}
