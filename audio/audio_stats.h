// Process-wide audio counters shared by the sound unit (samples generated) and the front end (queued,
// dropped, underruns, ring fill), counted in one-second windows.
#pragma once

#include <cstdint>

struct GBAudioStats {
    uint32_t window_generated;
    uint32_t window_queued;
    uint32_t window_dropped;
    uint32_t buffer_fill;
    uint32_t buffer_capacity;
    uint32_t peak_fill;
    float buffer_ms;
    uint32_t device_sample_rate;
    uint64_t window_start_ms;  // 0: no window opened yet
    float measured_rate;
    uint32_t last_generated;
    uint32_t last_queued;
    uint32_t last_dropped;
    uint32_t window_underruns;
    uint64_t total_generated;
    uint64_t total_queued;
    uint64_t total_dropped;
    uint64_t total_underruns;
    uint8_t enabled;  // counting writers test it for exactly 1
    uint8_t log_to_console;
};

extern GBAudioStats g_audio_stats;

void audio_stats_init(void);
void audio_stats_set_log_to_console(bool enabled);
// Closes the open window once a second has passed; `now_ms` is the caller's millisecond clock.
void audio_stats_tick(uint64_t now_ms);
void audio_stats_update_buffer(uint32_t fill, uint32_t capacity, uint32_t device_rate);
// Two lines for the overlay; the buffer is reused by the next call.
const char* audio_stats_get_summary(void);
