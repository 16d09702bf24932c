/*
 * Maps the Machine kinds onto a context configuration and builds small ready contexts for unit
 * tests.
 */
#include "support/machine.h"

#include "core/bus.h"
#include "support/rom_builder.h"

GBConfig machine_config(Machine machine) {
    GBConfig config;
    gb_default_config(&config);
    // Both CGB kinds select the CGB model; only the compatibility flag tells them apart.
    config.model = machine == Machine::Dmg ? GB_MODEL_DMG : GB_MODEL_CGB;
    config.cgb_compatibility_mode = machine == Machine::CgbCompat ? 1 : 0;
    return config;
}

const char* machine_name(Machine machine) {
    switch (machine) {
        case Machine::Dmg: return "DMG";
        case Machine::CgbNative: return "CGB";
        case Machine::CgbCompat: return "CGB-compat";
    }
    return "?";
}

ContextPtr make_machine(Machine machine) {
    GBConfig config = machine_config(machine);
    config.audio_enabled = 0;
    ContextPtr ctx(make_context_with_rom(make_test_rom(0x00, 2), &config));
    // A failed creation gives an empty pointer, and the LCD-off write is then skipped.
    if (ctx) gb_write8(ctx.get(), 0xFF40, 0x00);  // LCD off: VRAM and OAM stay open to the CPU
    return ctx;
}

void poke(GBContext* ctx, uint16_t addr, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) gb_write8(ctx, addr++, b);
}
