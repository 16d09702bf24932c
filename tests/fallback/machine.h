// Contexts for the fallback tests: one per machine kind, a small ROM image, LCD off, no sound unit.
#pragma once

#include <cstdint>
#include <memory>

#include "core/context.h"

enum class Machine { Dmg, CgbNative, CgbCompat };

struct ContextDeleter {
    void operator()(GBContext* ctx) const { gb_context_destroy(ctx); }
};
using ContextPtr = std::unique_ptr<GBContext, ContextDeleter>;

ContextPtr make_machine(Machine machine = Machine::Dmg);

const char* machine_name(Machine machine);

// Writes bytes into guest memory through the bus, untimed.
void poke(GBContext* ctx, uint16_t addr, std::initializer_list<uint8_t> bytes);
