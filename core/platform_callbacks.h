// The platform callback table: the machine core's only way out to the host (sound samples, serial bytes,
// battery RAM and clock records).
#pragma once

#include <cstdint>

struct GBContext;

// The eight platform slots; an empty slot is null.
struct GBPlatformCallbacks {
    void (*reserved0)(GBContext* ctx);
    void (*audio_sample)(GBContext* ctx, int16_t left, int16_t right);
    void (*reserved2)(GBContext* ctx);
    void (*serial_byte)(GBContext* ctx, uint8_t byte);
    bool (*load_battery_ram)(GBContext* ctx, const char* save_id, uint8_t* dst, uint64_t size);
    bool (*save_battery_ram)(GBContext* ctx, const char* save_id, const uint8_t* src, uint64_t size);
    bool (*load_rtc_data)(GBContext* ctx, const char* save_id, uint8_t* dst, uint64_t size);
    bool (*save_rtc_data)(GBContext* ctx, const char* save_id, const uint8_t* src, uint64_t size);
};

// Installs all eight slots. A table that brings the first battery loader also loads battery RAM and the clock.
void gb_set_platform_callbacks(GBContext* ctx, const GBPlatformCallbacks* callbacks);
// One output sample to the audio slot, when it is filled.
void gb_audio_callback(GBContext* ctx, int16_t left, int16_t right);
