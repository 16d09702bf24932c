// The serial port.
#pragma once

#include <cstdint>

struct GBContext;

// FF02 write.
void gb_serial_write_sc(GBContext* ctx, uint8_t value);
void gb_serial_tick(GBContext* ctx, uint32_t cpu_cycles);
