// Debug capture of the produced samples ("debug_audio.raw") and the sound trace ("debug_audio_trace.log").
// One set of switches and files per process, shared by every context.
#pragma once

#include <cstdint>

struct GBContext;
struct GBAudio;

void gb_audio_set_debug(bool enabled);
void gb_audio_set_debug_capture_seconds(uint32_t seconds);
void gb_audio_set_debug_trace(bool enabled);
// The capture length in stereo frames.
int32_t audio_debug_capture_limit(void);

// Writes what is buffered, closes both files and restarts every count.
void audio_debug_capture_reset(void);
void audio_debug_capture_flush(void);

void audio_debug_trace_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The "[STATE]" line; ctx may be null, reason may be null.
void audio_debug_dump_state(const GBContext* ctx, const GBAudio* apu, const char* reason);

// Per produced sample: the trace's bookkeeping, then the raw capture. `left`/`right` are the clamped
// outputs, `filtered_*` the filter outputs before clamping, `amplitudes` the four channels' mixer inputs.
void audio_debug_on_sample(const GBContext* ctx, const GBAudio* apu, int16_t left, int16_t right,
                           int32_t filtered_left, int32_t filtered_right, const int32_t amplitudes[4]);
// The register path's "[WRITE]" line.
void audio_debug_log_write(const GBContext* ctx, uint16_t addr, uint8_t value);
