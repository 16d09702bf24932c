// Sound driver, called at 64 Hz from the timer interrupt with this bank mapped.
// Four music channels play byte streams (note, length); a sound effect borrows one
// channel and gives it back when it ends.
#include "game.h"
#include "music.h"

typedef struct {
  uint8_t duty_env;  // pulse: NRx1 duty bits; wave: NR32 level
  uint8_t envelope;  // NRx2
  uint8_t sweep;     // NR10 (channel 1 only)
} Instrument;

static const Instrument pulse_instruments[6] = {
    {0x80, 0xA3, 0x00}, // 0 lead, 50 %
    {0x40, 0x61, 0x00}, // 1 soft pluck, 25 %
    {0x80, 0x97, 0x00}, // 2 long tone
    {0x00, 0x52, 0x00}, // 3 thin offbeat, 12.5 %
    {0x80, 0xB4, 0x16}, // 4 rising sweep
    {0x80, 0xA4, 0x1D}, // 5 falling sweep
};
static const uint8_t wave_levels[2] = {0x20, 0x40};

// Drums: envelope and noise polynomial
static const uint8_t drum_env[4] = {0xC1, 0xA2, 0x41, 0x63};
static const uint8_t drum_poly[4] = {0x61, 0x34, 0x01, 0x02};

// A soft, slightly bright wave of its own: 32 four-bit samples.
static const uint8_t wave_shape[16] = {0x01, 0x35, 0x79, 0xBD, 0xEF, 0xFF, 0xEE, 0xDC,
                                       0xA8, 0x75, 0x43, 0x21, 0x10, 0x00, 0x11, 0x11};

typedef struct {
  const uint8_t* ptr;
  const uint8_t* loop;
  uint8_t wait;
  uint8_t inst;
  uint8_t channel;
} Voice;

// Voices 0-3 play music on channels 0-3; voice 4 plays a sound effect on any channel.
#define SFX_VOICE 4
static Voice voices[5];
static uint8_t music_on;
static uint8_t cur_track;
static uint8_t sfx_busy;

static void load_wave(void) {
  uint8_t i;
  NR30 = 0x00; // wave RAM is only writable with the channel off
  for (i = 0; i < 16; i++) WAVE_RAM[i] = wave_shape[i];
  NR30 = 0x80;
}

void snd_init(void) {
  uint8_t c;
  NR52 = 0x80;
  NR50 = 0x77;
  NR51 = 0xFF;
  NR10 = 0x00;
  NR12 = 0x00;
  NR22 = 0x00;
  NR42 = 0x00;
  load_wave();
  for (c = 0; c < 4; c++) voices[c].channel = c;
  music_on = 0;
  sfx_busy = 0;
  cur_track = 0xFF;
}

// Plays one note (or drum) with the voice's channel and instrument.
static void play(const Voice* v, uint8_t note) {
  uint16_t f;
  uint8_t c = v->channel;
  if (c == 3) {
    NR42 = drum_env[note & 3];
    NR43 = drum_poly[note & 3];
    NR41 = 0x00;
    NR44 = 0x80;
    return;
  }
  f = note_freq[note < NOTE_COUNT ? note : 0];
  if (c == 2) {
    NR30 = 0x80;
    NR32 = wave_levels[v->inst & 1];
    NR33 = (uint8_t)f;
    NR34 = (uint8_t)(0x80 | (f >> 8));
  } else {
    const Instrument* in = &pulse_instruments[v->inst < 6 ? v->inst : 0];
    if (c == 0) {
      NR10 = in->sweep;
      NR11 = in->duty_env;
      NR12 = in->envelope;
      NR13 = (uint8_t)f;
      NR14 = (uint8_t)(0x80 | (f >> 8));
    } else {
      NR21 = in->duty_env;
      NR22 = in->envelope;
      NR23 = (uint8_t)f;
      NR24 = (uint8_t)(0x80 | (f >> 8));
    }
  }
}

static void silence(uint8_t c) {
  if (c == 0) {
    NR12 = 0x00;
    NR14 = 0x80;
  } else if (c == 1) {
    NR22 = 0x00;
    NR24 = 0x80;
  } else if (c == 2) {
    NR32 = 0x00;
  } else {
    NR42 = 0x00;
    NR44 = 0x80;
  }
}

static uint8_t owned_by_sfx(uint8_t c) {
  return sfx_busy && voices[SFX_VOICE].channel == c;
}

static void start_track(uint8_t t) {
  uint8_t c;
  for (c = 0; c < 4; c++) {
    Voice* v = &voices[c];
    if (!owned_by_sfx(c)) silence(c);
    if (t < TRACK_COUNT) {
      v->ptr = music_tracks[t].ch[c].start;
      v->loop = music_tracks[t].ch[c].loop;
    }
    v->wait = 1;
    v->inst = 0;
  }
  cur_track = t;
  music_on = t < TRACK_COUNT;
}

// Reads events up to the next note or rest, sounds it when audible and sets the wait.
// An effect's end leaves wait at 0.
static void step(Voice* v, uint8_t audible) {
  const uint8_t* p = v->ptr;
  uint8_t op;
  for (;;) {
    op = *p++;
    if (op == CMD_INST) {
      v->inst = *p++;
    } else if (op == CMD_LOOP) {
      p = v->loop;
    } else if (op == CMD_END) {
      v->ptr = p - 1;
      v->wait = 0;
      return;
    } else {
      break;
    }
  }
  v->wait = *p++;
  v->ptr = p;
  if (audible) {
    if (op != CMD_REST) {
      play(v, op);
    } else if (v != &voices[SFX_VOICE]) {
      silence(v->channel);
    }
  }
}

void snd_tick(void) {
  uint8_t c;
  Voice* sfx = &voices[SFX_VOICE];
  if (snd_music_req != SND_IDLE) {
    if (snd_music_req != cur_track) start_track(snd_music_req);
    snd_music_req = SND_IDLE;
  }
  if (snd_sfx_req != SND_IDLE) {
    if (snd_sfx_req < SFX_COUNT) {
      if (sfx_busy) silence(sfx->channel);
      sfx->ptr = sfx_table[snd_sfx_req].data;
      sfx->channel = sfx_table[snd_sfx_req].channel;
      sfx->inst = 0;
      sfx->wait = 1;
      sfx_busy = 1;
    }
    snd_sfx_req = SND_IDLE;
  }
  if (music_on) {
    for (c = 0; c < 4; c++) {
      Voice* v = &voices[c];
      if (--v->wait == 0) {
        step(v, !owned_by_sfx(c));
        if (!v->wait) v->wait = 1;
      }
    }
  }
  if (sfx_busy && --sfx->wait == 0) {
    step(sfx, 1);
    if (!sfx->wait) {
      sfx_busy = 0;
      silence(sfx->channel);
      if (sfx->channel == 0) NR10 = 0x00;
    }
  }
}
