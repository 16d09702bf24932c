// The audio output ring and device.
#include "platform/frontend.h"

bool g_audio_output_enabled = true;
std::atomic<bool> g_audio_muted{false};
std::atomic<int> g_audio_volume_percent{100};
uint32_t g_audio_latency_ms = 80;
std::string g_audio_target_device_name;
SDL_AudioDeviceID g_audio_device = 0;

// Placeholder until audio output lands: no device is opened and samples are dropped uncounted.
void reset_audio_output_buffer(bool) {}
void refresh_audio_device_pause_state(void) {}
void on_audio_sample(GBContext*, int16_t, int16_t) {}
void refresh_audio_output_devices(void) {}
void reopen_audio_output_device(bool) {}
void close_audio_output_device(void) {}
void clear_audio_output_devices(void) {}
bool audio_output_needs_catch_up(void) { return false; }
void feed_audio_statistics(void) {}
