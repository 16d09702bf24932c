// Attract-mode pilot: drives the player through the world from a list of waypoints, in place
// of the joypad. Any real button ends the demo.
#include "game.h"

#define W_END 0
#define W_GOX 1  // walk to (a, b), horizontal first
#define W_GOY 2  // walk to (a, b), vertical first
#define W_EXIT 3 // hold buttons a until the room changes
#define W_HOLD 4 // hold buttons a for b frames
#define W_WAIT 5 // idle for a frames

#define STEP_LIMIT 900 // frames before a blocked step is given up

typedef struct {
  uint8_t op, a, b;
} Waypoint;

static const Waypoint route[] = {
    // meadow: round the house, then east
    {W_WAIT, 40, 0}, {W_GOY, 48, 32}, {W_GOX, 128, 32}, {W_HOLD, J_SELECT, 1}, {W_WAIT, 50, 0},
    {W_HOLD, J_SELECT, 1}, {W_GOY, 128, 64}, {W_EXIT, J_RIGHT, 0},
    // shore: out onto the bridge over the wobbling water, back, east
    {W_GOX, 96, 64}, {W_GOY, 96, 88}, {W_WAIT, 70, 0}, {W_GOY, 96, 64}, {W_EXIT, J_RIGHT | J_B, 0},
    // glade: the stone, then along the fireflies and south
    {W_GOX, 112, 64}, {W_GOY, 112, 32}, {W_GOX, 64, 32}, {W_WAIT, 30, 0}, {W_EXIT, J_DOWN, 0},
    // hollow: down, the stone, then west
    {W_GOY, 64, 96}, {W_GOX, 112, 96}, {W_GOY, 112, 48}, {W_EXIT, J_LEFT, 0},
    // ruins: the stone, then west
    {W_GOX, 64, 48}, {W_GOY, 64, 96}, {W_GOY, 64, 48}, {W_EXIT, J_LEFT | J_B, 0},
    // woods: north to the meadow
    {W_GOX, 64, 48}, {W_EXIT, J_UP, 0},
    // meadow: read the sign, visit the shrine
    {W_GOY, 64, 96}, {W_HOLD, J_UP, 40}, {W_HOLD, J_A, 1}, {W_WAIT, 90, 0}, {W_GOY, 64, 96},
    {W_GOX, 128, 96}, {W_HOLD, J_UP, 90}, {W_HOLD, J_A, 1}, {W_WAIT, 150, 0},
    {W_END, 0, 0},
};

static uint8_t wp;
static uint16_t wp_frames;
static uint8_t wp_room;
static uint8_t last_joy;

void demo_begin(void) {
  wp = 0;
  wp_frames = 0;
  wp_room = 0;
  last_joy = 0;
}

static void next(void) {
  wp++;
  wp_frames = 0;
  wp_room = cur_room;
}

void demo_input(void) {
  const Waypoint* w = &route[wp];
  uint8_t j = 0;
  if (joy_real_new) {
    demo_active = 0;
    set_state(ST_TITLE);
    return;
  }
  if (wp_frames == 0) wp_room = cur_room;
  wp_frames++;
  if (w->op == W_END) {
    demo_active = 0;
    set_state(ST_TITLE);
    return;
  }
  if (w->op == W_GOX || w->op == W_GOY) {
    uint8_t h = px < w->a ? J_RIGHT : px > w->a ? J_LEFT : 0;
    uint8_t v = py < w->b ? J_DOWN : py > w->b ? J_UP : 0;
    j = w->op == W_GOX ? (h ? h : v) : (v ? v : h);
    if (!j || wp_frames > STEP_LIMIT) {
      next();
      j = 0;
    }
  } else if (w->op == W_EXIT) {
    j = w->a;
    if (cur_room != wp_room || wp_frames > STEP_LIMIT) {
      next();
      j = 0;
    }
  } else if (w->op == W_HOLD) {
    j = w->a;
    if (wp_frames >= w->b) next();
  } else if (wp_frames >= w->a) {
    next();
  }
  joy = j;
  joy_new = j & (uint8_t)~last_joy;
  last_joy = j;
}
