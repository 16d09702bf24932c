#include "fallback/interpreter.h"

#include "core/clock.h"
#include "core/context.h"

// Placeholder until the interpreter lands: time passes, nothing executes.
void gb_interpret(GBContext* ctx, uint16_t pc) {
    ctx->pc = pc;
    gb_tick(ctx, 4);
}
