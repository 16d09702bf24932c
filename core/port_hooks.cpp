#include "core/port_hooks.h"

#include <cstring>

#include "core/context.h"

namespace {
constexpr int kPortNoModule = 6;
}

int vexa_port_input(GBContext* ctx, const GBPortInputEvent* event) {
    (void)event;
    if (!ctx || !ctx->port_module) return kPortNoModule;
    // No module type exists in this program, so an attached module cannot occur.
    return kPortNoModule;
}

GBPortSnapshot* vexa_port_snapshot(GBPortSnapshot* out, GBContext* ctx) {
    (void)ctx;
    if (out) std::memset(out, 0, sizeof(*out));
    return out;
}

void vexa_port_detach(GBContext* ctx) {
    if (!ctx || !ctx->port_module) return;
    ctx->port_module = nullptr;
}
