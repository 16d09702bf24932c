#include "audio/audio_stats.h"

// Placeholder until the audio statistics land.
void audio_stats_init(void) {}
void audio_stats_set_log_to_console(bool) {}

// Placeholder until the debug capture lands.
void gb_audio_set_debug(bool) {}
void gb_audio_set_debug_capture_seconds(uint32_t) {}
void gb_audio_set_debug_trace(bool) {}
