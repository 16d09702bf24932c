// Process-wide audio counters shared by the sound unit and the front end.
#pragma once

#include <cstdint>

void audio_stats_init(void);
void audio_stats_set_log_to_console(bool on);

// Debug capture of the produced samples and its trace.
void gb_audio_set_debug(bool on);
void gb_audio_set_debug_capture_seconds(uint32_t seconds);
void gb_audio_set_debug_trace(bool on);
