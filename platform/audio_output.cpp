// The audio output ring and device.
#include "platform/frontend.h"

// Placeholder until audio output lands: no device is opened and samples are dropped uncounted.
void on_audio_sample(GBContext*, int16_t, int16_t) {}
void refresh_audio_output_devices(void) {}
void reopen_audio_output_device(bool) {}
void close_audio_output_device(void) {}
void clear_audio_output_devices(void) {}
bool audio_output_needs_catch_up(void) { return false; }
void feed_audio_statistics(void) {}
