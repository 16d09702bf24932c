#include "audio/audio_stats.h"

// Placeholder until the audio statistics land.
void audio_stats_init(void) {}
