/*
 * Keeps one process-wide set of audio counters and turns each closed one-second window of them
 * into last_* values, a measured rate and an optional console report. audio_stats_tick must be
 * called repeatedly with a millisecond clock; its first call only opens the window.
 * audio_stats_update_buffer records the current ring fill. audio_stats_get_summary formats the
 * latest values into a static buffer.
 */
#include "audio/audio_stats.h"

#include <cstdio>
#include <cstring>

GBAudioStats g_audio_stats{};

namespace {

constexpr uint64_t kWindowMs = 1000;
constexpr float kLowBufferWarningMs = 10.0f;
constexpr float kLowBufferStatusMs = 15.0f;

char g_stats_buffer[512];

void print_window(const GBAudioStats& s) {
    std::printf(
        "[AUDIO] Rate: %.0f Hz (expected: 44100) | Generated: %u | Queued: %u | Dropped: %u | Buffer: %u/%u "
        "samples (%.1f ms) | Underruns: %u\n",
        s.measured_rate, s.last_generated, s.last_queued, s.last_dropped, s.buffer_fill, s.buffer_capacity,
        s.buffer_ms, s.window_underruns);
    if (s.last_dropped != 0) {
        // The +1 in the divisor keeps the percentage finite when nothing was generated; 441
        // dropped of 44100 prints 1.0%.
        std::printf("[AUDIO] WARNING: %.1f%% samples dropped!\n",
                    s.last_dropped * 100.0 / (static_cast<double>(s.last_generated) + 1.0));
    }
    if (s.buffer_ms < kLowBufferWarningMs) {
        std::printf("[AUDIO] WARNING: Low buffer (%.1f ms) - risk of underrun!\n", s.buffer_ms);
    }
}

}  // namespace

void audio_stats_init(void) {
    // Zeroes every counter, including totals and window_start_ms, so the next tick opens a new
    // window; console logging starts off.
    std::memset(&g_audio_stats, 0, sizeof(g_audio_stats));
    g_audio_stats.enabled = 1;
}

void audio_stats_set_log_to_console(bool enabled) { g_audio_stats.log_to_console = enabled ? 1 : 0; }

void audio_stats_tick(uint64_t now_ms) {
    GBAudioStats& s = g_audio_stats;
    if (s.enabled != 1) return;
    if (s.window_start_ms == 0) {
        s.window_start_ms = now_ms;
        return;
    }
    // The rate is scaled to one second whatever the real gap: 45000 generated over 1020 ms gives
    // about 44118 Hz.
    const uint64_t elapsed = now_ms - s.window_start_ms;
    if (elapsed < kWindowMs) return;
    s.measured_rate = static_cast<float>(s.window_generated * 1000.0 / static_cast<double>(elapsed));
    s.last_generated = s.window_generated;
    s.last_queued = s.window_queued;
    s.last_dropped = s.window_dropped;
    if (s.log_to_console == 1) print_window(s);
    s.window_generated = 0;
    s.window_queued = 0;
    s.window_dropped = 0;
    // Underruns are cleared here but not copied to a last_ field, so the summary's XRUN reflects
    // only underruns since this window closed.
    s.window_underruns = 0;
    s.window_start_ms = now_ms;
}

void audio_stats_update_buffer(uint32_t fill, uint32_t capacity, uint32_t device_rate) {
    GBAudioStats& s = g_audio_stats;
    s.buffer_fill = fill;
    s.buffer_capacity = capacity;
    s.device_sample_rate = device_rate;
    // A zero device rate leaves buffer_ms at its previous value; 2205 samples at 44100 Hz give 50
    // ms.
    if (device_rate != 0) s.buffer_ms = static_cast<float>(fill * 1000.0 / device_rate);
    if (fill > s.peak_fill) s.peak_fill = fill;
}

const char* audio_stats_get_summary(void) {
    const GBAudioStats& s = g_audio_stats;
    const char* status = "OK";
    // Drops outrank underruns, which outrank a low buffer; right after init buffer_ms is 0, so the
    // status reads LOW BUF until a buffer update.
    if (s.last_dropped != 0) {
        status = "DROPS!";
    } else if (s.window_underruns != 0) {
        status = "XRUN";
    } else if (s.buffer_ms < kLowBufferStatusMs) {
        status = "LOW BUF";
    }
    const double drop_rate = s.last_generated ? s.last_dropped * 100.0 / s.last_generated : 0.0;
    std::snprintf(g_stats_buffer, sizeof(g_stats_buffer),
                  "Audio: %.0f Hz | Buf: %.0f ms | Fill: %u/%u | %s\nDropped: %llu | Underruns: %llu | Drop Rate: "
                  "%.2f%%",
                  s.measured_rate, s.buffer_ms, s.buffer_fill, s.buffer_capacity, status,
                  static_cast<unsigned long long>(s.total_dropped),
                  static_cast<unsigned long long>(s.total_underruns), drop_rate);
    return g_stats_buffer;
}
