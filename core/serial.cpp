/*
 * Emulates the serial port with no link partner. An SC write with start and internal clock set,
 * and serial enabled in the config, arms a countdown; when gb_serial_tick runs it out, SC bit 7
 * clears, SB becomes 0xFF, the serial interrupt is requested and the sent byte goes to the host
 * callback.
 */
#include "core/serial.h"

#include "core/context.h"
#include "core/io_registers.h"

namespace {
constexpr uint32_t kSerialCyclesNormal = 4096;  // eight bits at 8192 Hz
constexpr uint32_t kSerialCyclesFast = 128;     // eight bits at 262144 Hz (CGB native only)
}  // namespace

void gb_serial_write_sc(GBContext* ctx, uint8_t v) {
    // Unused SC bits read back set; off CGB, bit 1 reads set too.
    uint8_t sc = v | 0x7C;
    if (!gb_is_cgb(ctx)) sc |= 0x02;
    ctx->io[GB_IO_SC] = sc;
    ctx->serial.active = 0;
    ctx->serial.fast_clock = 0;
    ctx->serial.cycles_remaining = 0;
    // No link partner: only internal-clock transfers ever complete.
    if ((sc & 0x81) == 0x81 && ctx->config.serial_enabled == 1) {
        ctx->serial.active = 1;
        ctx->serial.fast_clock = gb_is_cgb_native(ctx) ? ((sc >> 1) & 1) : 0;
        ctx->serial.cycles_remaining = ctx->serial.fast_clock ? kSerialCyclesFast : kSerialCyclesNormal;
    }
}

void gb_serial_tick(GBContext* ctx, uint32_t n) {
    if (!ctx->serial.active) return;
    // A countdown at or below n completes here; the leftover cycles are dropped.
    if (ctx->serial.cycles_remaining > n) {
        ctx->serial.cycles_remaining -= n;
        return;
    }
    const uint8_t sent = ctx->io[GB_IO_SB];
    ctx->serial.active = 0;
    ctx->serial.cycles_remaining = 0;
    ctx->io[GB_IO_SC] &= 0x7F;
    ctx->io[GB_IO_SB] = 0xFF;
    ctx->io[GB_IO_IF] |= GB_INT_SERIAL;
    if (ctx->callbacks.serial_byte) ctx->callbacks.serial_byte(ctx, sent);
}
