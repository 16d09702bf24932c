// Platform callback table and the serial port.
#pragma once

#include <cstdint>

struct GBContext;
struct GBPlatformCallbacks;

void gb_set_platform_callbacks(GBContext* ctx, const GBPlatformCallbacks* callbacks);
void gb_audio_callback(GBContext* ctx, int16_t left, int16_t right);

// FF02 write.
void gb_serial_write_sc(GBContext* ctx, uint8_t value);
void gb_serial_tick(GBContext* ctx, uint32_t cpu_cycles);
