// Handlers of the woods, the ruins, the hollow and the house.
#include "game.h"
#include "gfx.h"

static uint8_t leaf_x[2], leaf_y[2];

// Woods: two leaves fall between the trees.
void room3_init(void) {
  decor_clear();
  leaf_x[0] = 40;
  leaf_y[0] = 0;
  leaf_x[1] = 120;
  leaf_y[1] = 60;
}

void room3_tick(void) {
  uint8_t i;
  uint8_t* o = shadow_oam + (SLOT_DECOR << 2);
  for (i = 0; i < 2; i++) {
    if (frame_count & 1) leaf_y[i]++;
    if (leaf_y[i] > 128) leaf_y[i] = 0;
    o[0] = (uint8_t)(leaf_y[i] + 16);
    o[1] = (uint8_t)(leaf_x[i] + 8 + bob_table[(uint8_t)(leaf_y[i] >> 2) & 15]);
    o[2] = SPR_LEAF;
    o[3] = (frame_count & 32) ? 0x20 : 0x00;
    o += 4;
  }
}

void room4_init(void) {
  decor_clear();
}

void room4_tick(void) {
}

// Hollow: the wisps' light pulses.
void room5_init(void) {
  decor_clear();
}

void room5_tick(void) {
  sh_obp1 = (frame_count & 16) ? 0xC0 : 0x80;
}

void room6_init(void) {
  decor_clear();
}

void room6_tick(void) {
}
