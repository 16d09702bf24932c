#include "audio/apu.h"

#include "core/context.h"

// Placeholder until the sound unit lands: no unit is created, so the registers read 0xFF.
GBAudio* gb_audio_create(void) { return nullptr; }
void gb_audio_destroy(GBAudio*) {}
void gb_audio_reset(GBAudio*) {}
uint8_t gb_audio_read(GBContext*, uint16_t) { return 0xFF; }
void gb_audio_write(GBContext*, uint16_t, uint8_t) {}
uint8_t gb_audio_read_pcm12(const GBAudio*) { return 0; }
uint8_t gb_audio_read_pcm34(const GBAudio*) { return 0; }
void gb_audio_get_samples(const GBAudio*, int16_t* left, int16_t* right) {
    if (left) *left = 0;
    if (right) *right = 0;
}
size_t gb_audio_state_size(void) { return 192; }
bool gb_audio_save_state(const GBAudio*, void*, size_t) { return false; }
bool gb_audio_load_state(GBAudio*, const void*, size_t) { return false; }
void gb_audio_step_timed(GBContext*, uint16_t, uint32_t, bool, uint8_t) {}
void gb_audio_div_reset(GBAudio*, uint16_t, bool) {}
uint32_t gb_audio_cycles_until_sample(const GBAudio*) { return 0xFFFFFFFFu; }
