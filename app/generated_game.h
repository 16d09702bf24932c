// What every translated cartridge image provides to the driver.
#pragma once

#include <cstdint>

struct GBConfig;
struct GBContext;

// The compiled-in default configuration; callers copy it before changing it.
const GBConfig* Orlenvale_default_config(void);
// Loads the compiled-in image into the context and resets the machine to power-on.
void Orlenvale_init(GBContext* ctx);

extern const uint8_t rom_data[];
extern const uint64_t rom_size;
