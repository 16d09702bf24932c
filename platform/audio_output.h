// The audio output: a ring filled on the main thread and drained on SDL's audio thread, the output device and
// its settings. Only the ring's published positions, mute, volume and the underrun count are shared with the
// audio thread; everything else is main thread only.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

struct GBContext;

inline constexpr uint32_t GB_AUDIO_RING_FRAMES = 16384;
inline constexpr uint32_t GB_AUDIO_SAMPLE_RATE = 44100;
inline constexpr uint32_t GB_AUDIO_DEFAULT_LATENCY_MS = 80;

// The settings the preferences file keeps. These only store: the menu's actions also reset the ring or reopen
// the device.
bool audio_output_enabled(void);
void set_audio_output_enabled(bool on);
bool audio_muted(void);
void set_audio_muted(bool muted);
int audio_volume_percent(void);  // 0..200
void set_audio_volume_percent(int percent);
uint32_t audio_latency_ms(void);
void set_audio_latency_ms(uint32_t ms);
const std::string& audio_target_device_name(void);  // empty: the system default
void set_audio_target_device_name(const std::string& name);

// The open device (0: none), its name and the output devices SDL lists.
SDL_AudioDeviceID audio_output_device(void);
const std::string& audio_active_device_name(void);
const std::vector<std::string>& audio_output_devices(void);
// The open device's rate and frames per callback, and the start threshold and low watermark taken from them.
struct GBAudioDeviceInfo {
    uint32_t sample_rate;
    uint32_t buffer_samples;
    uint32_t start_threshold;
    uint32_t low_watermark;
};
GBAudioDeviceInfo audio_device_info(void);
// Stands in for an open device's rate and frames per callback while none is open, so that the ring can be driven
// without SDL's audio thread.
void set_audio_device_format(uint32_t sample_rate, uint32_t buffer_samples);

void on_audio_sample(GBContext* ctx, int16_t left, int16_t right);
void sdl_audio_callback(void* user, Uint8* stream, int length);
bool audio_output_should_run(void);
void refresh_audio_device_pause_state(void);
bool open_audio_output_device(const char* name, bool keep_counters);
void close_audio_output_device(void);
void reopen_audio_output_device(bool keep_counters);
void refresh_audio_output_devices(void);
void clear_audio_output_devices(void);
// Empties the ring; the underrun counters survive when `keep_counters`.
void reset_audio_output_buffer(bool keep_counters);
void update_audio_stats_from_ring(void);
// Start threshold and low watermark from the latency and the open device's rate and buffer.
void apply_audio_latency(void);
uint32_t audio_start_threshold_for(uint32_t latency_ms, uint32_t rate, uint32_t buffer_frames);
// True when the output plays and its queue is below the low watermark: pacing must not wait.
bool audio_output_needs_catch_up(void);
uint32_t audio_queued_frames(void);
uint64_t audio_underrun_frames(void);
// The ring itself: the producer's store (false: dropped and counted, because the ring is full or because the
// queue has stayed above the start threshold and a single frame is left out to bring the latency back), its
// batch publication, and the consumer's copy of `frames` frames into `out` (silence after the queued ones,
// counted as underruns).
bool audio_ring_push(int16_t left, int16_t right);
void publish_audio_write_batch(void);
uint32_t audio_ring_pull(int16_t* out, uint32_t frames, bool muted, int volume);
