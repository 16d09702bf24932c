/*
 * Stands in for the translated code with a tiny executor that the scheduler tests can drive.
 * gb_dispatch loops over execute, which reads one opcode, appends its pc, opcode and starting
 * cycle count to a shared log, and applies its timed effect. The loop ends on halt or stop, after
 * a single step, or when an instruction ends without a safepoint. RET is the exception: the loop
 * keeps running at its popped target. Tests call dispatch_log_reset between runs because the log
 * and the call counter live at file scope.
 */
#include "test_dispatch.h"

#include "core/bus.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/scheduler.h"
#include "core/timed_ops.h"
#include "generated/dispatch.h"

namespace {
std::vector<Executed> g_log;
int g_calls = 0;

// Runs one instruction; false when the body must return without a safepoint.
bool execute(GBContext* ctx) {
    const uint16_t pc = ctx->pc;
    const uint8_t op = gb_read8(ctx, pc);
    g_log.push_back({pc, op, ctx->cycles});
    switch (op) {
        case 0x00: ctx->pc = pc + 1; gb_tick(ctx, 4); return true;
        case 0x3C: ++ctx->a; ctx->pc = pc + 1; gb_tick(ctx, 4); return true;
        case 0xF3: ctx->ime = ctx->ime_pending = 0; ctx->pc = pc + 1; gb_tick(ctx, 4); return true;
        case 0xFB: ctx->ime_pending = 1; ctx->pc = pc + 1; gb_tick(ctx, 4); return true;
        case 0x18: {
            // The offset is signed and counts from the byte after the operand: at pc 0x0100,
            // offset 0xFE (-2) gives 0x0100 + 2 - 2 = 0x0100, a jump to itself.
            const int8_t e = static_cast<int8_t>(gb_read8(ctx, static_cast<uint16_t>(pc + 1)));
            vexa_timed_jump(ctx, static_cast<uint16_t>(pc + 2 + e), 12);
            return true;
        }
        case 0xC9: vexa_timed_ret(ctx); return false;
        case 0x76: vexa_execute_halt(ctx, static_cast<uint16_t>(pc + 1), 4); return false;
        case 0x10: ctx->pc = pc + 2; gb_stop(ctx); gb_tick(ctx, 4); return false;
        case kOpFrameEnd: ctx->frame_done = 1; ctx->pc = pc + 1; gb_tick(ctx, 4); return true;
        default: gb_tick(ctx, 4); return false;  // stands in for a locked CPU, letting time pass
    }
}
}  // namespace

void dispatch_log_reset() {
    g_log.clear();
    g_calls = 0;
}

const std::vector<Executed>& dispatch_log() { return g_log; }

int dispatch_calls() { return g_calls; }

void gb_dispatch(GBContext* ctx, uint16_t pc) {
    ++g_calls;
    ctx->pc = pc;
    for (;;) {
        // Checked before every fetch, so a call made while halted or stopped runs and logs
        // nothing.
        if (ctx->stopped || ctx->halted) return;
        const uint8_t op = gb_read8(ctx, ctx->pc);
        const bool safepoint = execute(ctx);
        if (ctx->single_step) return;
        if (!safepoint) {
            if (op != 0xC9) return;  // only RET comes back here to dispatch its target
            continue;
        }
        if (ctx->stopped) return;
    }
}
