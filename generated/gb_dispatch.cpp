#include "generated/dispatch.h"

#include "core/context.h"
#include "fallback/interpreter.h"

// Placeholder until the translated-code dispatcher lands: everything runs in the interpreter.
void gb_dispatch(GBContext* ctx, uint16_t pc) {
    ctx->pc = pc;
    while (!ctx->stopped && !ctx->halted) {
        gb_interpret(ctx, ctx->pc);
        if (ctx->single_step) return;
    }
}
