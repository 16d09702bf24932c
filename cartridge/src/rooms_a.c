// Handlers of the meadow, the shore and the glade (this bank also holds the room maps).
#include "game.h"
#include "gfx.h"

static uint8_t leaf_x;

// Meadow: a glint circles the save crystal, and the shrine shines once it holds all stones.
void room0_init(void) {
  decor_clear();
}

void room0_tick(void) {
  uint8_t* o = shadow_oam + (SLOT_DECOR << 2);
  uint8_t phase = (uint8_t)(frame_count >> 3);
  o[0] = (uint8_t)(3 * 16 + 16 + (phase & 3) * 2);
  o[1] = (uint8_t)(7 * 16 + 8 + ((phase & 4) ? 10 : 2));
  o[2] = SPR_SPARKLE;
  o[3] = 0x10;
  if (stones == STONES_ALL) {
    o[4] = (uint8_t)(1 * 16 + 12 + bob_table[(frame_count >> 2) & 15]);
    o[5] = (uint8_t)(8 * 16 + 12);
    o[6] = SPR_SPARKLE;
    o[7] = 0x10;
  } else {
    o[4] = 0;
  }
}

// Shore: a leaf floats down the river; the water itself wobbles from the raster handler.
void room1_init(void) {
  decor_clear();
  leaf_x = 0;
}

void room1_tick(void) {
  uint8_t* o = shadow_oam + (SLOT_DECOR << 2);
  if (!(frame_count & 3)) leaf_x++;
  if (leaf_x > 168) leaf_x = 0;
  o[0] = (uint8_t)(5 * 16 + 16 + 2 + bob_table[(frame_count >> 3) & 15]);
  o[1] = leaf_x;
  o[2] = SPR_LEAF;
  o[3] = 0x00;
}

// Glade: twelve fireflies hover in one band, more objects on a line than the display shows.
void room2_init(void) {
  decor_clear();
  fireflies_init(12, 22);
}

void room2_tick(void) {
  fireflies_tick();
}
