// Contexts for unit tests: the three kinds of machine a context can be, an owning pointer that destroys it, and a
// small ready machine with the LCD off.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "core/context.h"

enum class Machine { Dmg, CgbNative, CgbCompat };

struct ContextDeleter {
    void operator()(GBContext* ctx) const { gb_context_destroy(ctx); }
};
using ContextPtr = std::unique_ptr<GBContext, ContextDeleter>;

// The default configuration, with the model and compatibility mode of `machine`.
GBConfig machine_config(Machine machine);

const char* machine_name(Machine machine);

// A machine with a small ROM image, LCD off and no sound unit.
ContextPtr make_machine(Machine machine = Machine::Dmg);

// Writes bytes into guest memory through the bus, untimed.
void poke(GBContext* ctx, uint16_t addr, std::initializer_list<uint8_t> bytes);
