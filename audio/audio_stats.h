// Process-wide audio counters shared by the sound unit and the front end.
#pragma once

void audio_stats_init(void);
