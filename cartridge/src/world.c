// The world: rooms, the player, creatures, collisions and the object table.
#include "game.h"
#include "gfx.h"
#include "rooms.h"

#define DIR_DOWN 0
#define DIR_UP 1
#define DIR_LEFT 2
#define DIR_RIGHT 3

#define EXIT_N 0
#define EXIT_S 1
#define EXIT_W 2
#define EXIT_E 3

#define OBJ_FLIP 0x20
#define OBJ_PAL1 0x10

#define MAX_CRE 6
#define SLOT_PLAYER 0
#define SLOT_CRE 2
#define SLOT_ITEM 14

// Holds the current room's record, copied from ROM by load_room. Each room's record starts 128
// bytes after the previous one (r << 7).
uint8_t room_rec[ROOM_RECORD];
// Holds one attribute byte per block type, copied from ROM once by world_start through
// load_block_attrs.
static uint8_t meta_attr[META_COUNT];
static uint8_t n_cre;
// Parallel per-creature arrays. Only indices below n_cre are live.
static uint8_t cre_type[MAX_CRE], cre_x[MAX_CRE], cre_y[MAX_CRE];
static uint8_t cre_dir[MAX_CRE], cre_timer[MAX_CRE], cre_base[MAX_CRE];
static uint8_t item_id, item_x, item_y;
static uint8_t invuln, walk_tick, moved;
// Inputs to put16, set just before each call.
static uint8_t o_y, o_x, o_tile, o_attr;

// A room is 10 blocks per row. Pixel (37, 50) is block row 3, column 2, so it reads entry 30 + 2 =
// 32.
static const uint8_t row_offset[8] = {0, 10, 20, 30, 40, 50, 60, 70};

// Attribute of the block under a room pixel; outside the room counts as solid.
static uint8_t block_attr(uint8_t x, uint8_t y) {
  // The room is 10 x 8 blocks of 16 pixels, so 160 x 128 pixels.
  if (x >= 160 || y >= 128) return A_SOLID;
  return meta_attr[room_rec[row_offset[y >> 4] + (x >> 4)]];
}

// The feet of a 16x16 figure at (x, y): a 10x7 box at its bottom.
static uint8_t feet_blocked(uint8_t x, uint8_t y) {
  // ORs the attributes of the four corners, so the box is blocked if any corner lies in a solid
  // block or outside the room.
  uint8_t a = block_attr((uint8_t)(x + 3), (uint8_t)(y + 9));
  a |= block_attr((uint8_t)(x + 12), (uint8_t)(y + 9));
  a |= block_attr((uint8_t)(x + 3), (uint8_t)(y + 15));
  a |= block_attr((uint8_t)(x + 12), (uint8_t)(y + 15));
  return a & A_SOLID;
}

static void put16(uint8_t slot) {
  // Each slot is one 4-byte object, so a 16-pixel figure fills slot and slot + 1. That is why
  // creatures step by two slots and the player and item take slots 0-1 and 14-15.
  uint8_t* o = shadow_oam + (uint8_t)(slot << 2);
  uint8_t left = o_tile, right = (uint8_t)(o_tile + 2);
  // A flipped figure also swaps its halves; otherwise the two mirrored halves would appear in the
  // wrong order.
  if (o_attr & OBJ_FLIP) {
    left = right;
    right = o_tile;
  }
  o[0] = o_y;
  o[1] = o_x;
  o[2] = left;
  o[3] = o_attr;
  o[4] = o_y;
  o[5] = (uint8_t)(o_x + 8);
  o[6] = right;
  o[7] = o_attr;
}

static void hide16(uint8_t slot) {
  uint8_t* o = shadow_oam + (uint8_t)(slot << 2);
  // Only the two y bytes change; y 0 puts each object off screen.
  o[0] = 0;
  o[4] = 0;
}

// One step of a room fade; the objects' palettes step with the background's.
static void fade_step(uint8_t pal) {
  sh_bgp = pal;
  sh_obp0 = pal;
  sh_obp1 = pal;
  // Holds each palette step for three frames.
  wait_vblank();
  wait_vblank();
  wait_vblank();
}

static void draw_room(void) {
  uint8_t bx, by;
  // A block is two tiles wide and two tall, and the map is 32 tiles wide. So each block row
  // advances 64 map bytes and each block 2.
  uint16_t row = BG_MAP;
  const uint8_t* src = room_rec + R_MAP;
  for (by = 0; by < 8; by++) {
    uint16_t d = row;
    for (bx = 0; bx < 10; bx++) {
      draw_block(d, *src++);
      d += 2;
    }
    row += 64;
  }
}

static void spawn(void) {
  uint8_t i;
  const uint8_t* s = room_rec + R_SPAWNS;
  n_cre = room_rec[R_NSPAWN];
  for (i = 0; i < n_cre; i++) {
    cre_type[i] = s[0];
    cre_x[i] = s[1];
    cre_y[i] = s[2];
    cre_base[i] = s[2];
    cre_dir[i] = (uint8_t)(rand8() & 3);
    cre_timer[i] = (uint8_t)(16 + (rand8() & 31));
    s += 3;
  }
  item_id = room_rec[R_ITEM];
  // Hides a stone already taken: if item_id is 2 and stones has bit 2 set, no item appears.
  if (item_id != 0xFF && (stones & (uint8_t)(1 << item_id))) item_id = 0xFF;
  item_x = room_rec[R_ITEM + 1];
  item_y = room_rec[R_ITEM + 2];
}

static void build_objects(void);

void load_room(uint8_t r) {
  uint8_t bgp, obp0, obp1;
  // The fade-out is skipped when the screen is already off.
  if (LCDC & LCDC_ON) {
    fade_step(0x90);
    fade_step(0x40);
    fade_step(0x00);
  }
  lcd_off();
  cur_room = r;
  fc_src = (uint16_t)room_data + ((uint16_t)r << 7);
  fc_dst = (uint16_t)room_rec;
  fc_len = ROOM_RECORD;
  far_copy(BANK_ROOMS_A);
  draw_room();
  room_flags = room_rec[R_FLAGS];
  stat_hook = 0;
  raster_lyc = 0xFF;
  raster_base_scx = 0;
  sh_scx = 0;
  sh_scy = 0;
  sh_wy = 128;
  sh_wx = 7;
  if (room_flags & RF_WATER) {
    raster_lyc = (uint8_t)(room_rec[R_RASTER] - 1);
    raster_end = room_rec[R_RASTER + 1];
    stat_hook = raster_wobble;
  }
  vblank_hook = anim_water;
  spawn();
  oam_clear();
  // Runs after spawn and oam_clear, so the room's own init sees and can adjust this room's
  // creatures and objects.
  far_call(room_handlers[r].bank, room_handlers[r].init);
  snd_music_req = room_rec[R_MUSIC];
  far_call(BANK_ROOMS_B, hud_draw_all); // also picks the palette for the hour
  build_objects();
  // hud_draw_all has chosen the palettes. They are kept here and the screen starts at 0x00, the
  // value the fade-out ended on. The fade then steps back up before the kept palettes return.
  bgp = sh_bgp;
  obp0 = sh_obp0;
  obp1 = sh_obp1;
  sh_bgp = 0x00;
  sh_obp0 = 0x00;
  sh_obp1 = 0x00;
  lcd_on();
  fade_step(0x40);
  fade_step(0x90);
  sh_bgp = bgp;
  sh_obp0 = obp0;
  sh_obp1 = obp1;
}

static uint8_t try_exit(uint8_t dir) {
  uint8_t dest = room_rec[R_EXITS + dir];
  if (dest == 0xFF) return 0;
  // Leaving east puts the player at the west edge of the next room, and the reverse. 144 and 112
  // are the largest positions a 16-pixel figure can take in a 160 x 128 room.
  if (dir == EXIT_E) px = 0;
  else if (dir == EXIT_W) px = 144;
  else if (dir == EXIT_N) py = 112;
  else py = 0;
  load_room(dest);
  return 1;
}

// One pixel of movement along one axis; returns 1 when the room changed.
static uint8_t step_x(int8_t dx) {
  if (dx > 0) {
    // At the edge the player tries an exit instead of moving. With no exit (0xFF) try_exit returns
    // 0 and the player stays.
    if (px >= 144) return try_exit(EXIT_E);
    if (!feet_blocked((uint8_t)(px + 1), py)) px++;
  } else {
    if (px == 0) return try_exit(EXIT_W);
    if (!feet_blocked((uint8_t)(px - 1), py)) px--;
  }
  return 0;
}

static uint8_t step_y(int8_t dy) {
  if (dy > 0) {
    if (py >= 112) return try_exit(EXIT_S);
    if (!feet_blocked(px, (uint8_t)(py + 1))) py++;
  } else {
    if (py == 0) return try_exit(EXIT_N);
    if (!feet_blocked(px, (uint8_t)(py - 1))) py--;
  }
  return 0;
}

static uint8_t move_player(void) {
  int8_t dx = 0, dy = 0;
  // Diagonal input moves on both axes. Horizontal input decides the facing when both are held.
  uint8_t steps, ox = px, oy = py;
  if (joy & J_LEFT) dx = -1;
  else if (joy & J_RIGHT) dx = 1;
  if (joy & J_UP) dy = -1;
  else if (joy & J_DOWN) dy = 1;
  if (dx) pdir = dx < 0 ? DIR_LEFT : DIR_RIGHT;
  else if (dy) pdir = dy < 0 ? DIR_UP : DIR_DOWN;
  // Holding B gives two one-pixel steps a frame. Each step is checked on its own, and a room
  // change stops movement at once.
  steps = (joy & J_B) ? 2 : 1;
  while (steps--) {
    if (dx && step_x(dx)) return 1;
    if (dy && step_y(dy)) return 1;
  }
  // walk_tick counts only frames with movement; build_objects turns it into the stride phase.
  moved = (uint8_t)(px != ox || py != oy);
  if (moved) walk_tick++;
  return 0;
}

static uint8_t front_attr(void) {
  // Picks a probe point just past the feet box on the facing side: above it, below the figure's
  // bottom at y+15, or near the left or right edge. The middle of the box serves the other axis.
  uint8_t x = (uint8_t)(px + 8), y = (uint8_t)(py + 12);
  if (pdir == DIR_UP) y = (uint8_t)(py + 7);
  else if (pdir == DIR_DOWN) y = (uint8_t)(py + 17);
  else if (pdir == DIR_LEFT) x = (uint8_t)(px + 1);
  else x = (uint8_t)(px + 14);
  return block_attr(x, y);
}

static void interact(void) {
  uint8_t a = front_attr();
  // A crystal saves the game, except in the demo, which only shows a message.
  if (a & A_CRYSTAL) {
    if (demo_active) {
      far_arg = MSG_NOSAVE;
    } else {
      far_call(BANK_ROOMS_B, save_write);
      snd_sfx_req = SFX_SAVE;
      far_arg = MSG_SAVED;
    }
    far_call(BANK_ROOMS_B, hud_message);
  } else if (a & (A_SIGN | A_SHRINE)) {
    // Passes the faced block's attribute to story_interact through far_arg.
    far_arg = a;
    far_call(BANK_STORY, story_interact);
  }
}

static uint8_t dist(uint8_t a, uint8_t b) {
  return a > b ? (uint8_t)(a - b) : (uint8_t)(b - a);
}

static void hurt(void) {
  invuln = 90;
  snd_sfx_req = SFX_HURT;
  // In the demo, hearts never drop below 1, so the player never faints.
  if (hearts > 1 || demo_active) {
    if (hearts > 1) hearts--;
    far_call(BANK_ROOMS_B, hud_update);
    return;
  }
  // fainted: wake up in the meadow with full strength, keeping the stones
  hearts = HEARTS_MAX;
  px = 48;
  py = 48;
  pdir = DIR_DOWN;
  load_room(0);
}

static void creature_move(uint8_t i) {
  uint8_t t = cre_type[i], x = cre_x[i], y = cre_y[i], d = cre_dir[i];
  if (t == CR_SLIME) {
    if (--cre_timer[i] == 0) {
      // Picks a new direction every 24 to 55 frames.
      cre_dir[i] = (uint8_t)(rand8() & 7); // 4..7 rest
      cre_timer[i] = (uint8_t)(24 + (rand8() & 31));
    }
    // Slimes move every other frame.
    if ((frame_count & 1) || d > 3) return;
    if (d == DIR_DOWN) y++;
    else if (d == DIR_UP) y--;
    else if (d == DIR_LEFT) x--;
    else x++;
    // x > 144 also catches a step left from 0, which wraps to 255. On a block the new position is
    // dropped and d ^ 1 reverses: down with up, left with right.
    if (x > 144 || y > 112 || feet_blocked(x, y)) {
      cre_dir[i] = (uint8_t)(d ^ 1);
      return;
    }
  } else if (t == CR_BAT) {
    // Odd directions (up, right) move right, even ones left. Bats ignore walls and bounce between
    // x 4 and 140. Their height follows bob_table: each entry lasts 4 frames over 16 entries,
    // scaled by 3.
    x = d & 1 ? (uint8_t)(x + 1) : (uint8_t)(x - 1);
    if (x < 4 || x > 140) cre_dir[i] ^= 1;
    cre_timer[i]++;
    y = (uint8_t)(cre_base[i] + bob_table[(cre_timer[i] >> 2) & 15] * 3);
  } else if (t == CR_CRAB) {
    // Crabs walk only sideways, every other frame. x > 144 catches both the right edge and
    // wrapping below 0.
    if (frame_count & 1) return;
    x = d & 1 ? (uint8_t)(x + 1) : (uint8_t)(x - 1);
    if (x > 144 || feet_blocked(x, y)) {
      cre_dir[i] ^= 1;
      return;
    }
  } else {
    // wisp: drifts toward the player
    if (frame_count % 3) return;
    if (x < px) x++;
    else if (x > px) x--;
    if (y < py) y++;
    else if (y > py) y--;
  }
  cre_x[i] = x;
  cre_y[i] = y;
}

static void update_creatures(void) {
  uint8_t i;
  for (i = 0; i < n_cre; i++) {
    creature_move(i);
    // A creature closer than 11 pixels on both axes hurts the player. hurt sets invuln to 90, so
    // the next 90 frames take no further hits.
    if (!invuln && dist(cre_x[i], px) < 11 && dist(cre_y[i], py) < 11) hurt();
  }
}

static void check_item(void) {
  // A stone is taken when the player is within 9 pixels on both axes.
  if (item_id == 0xFF || dist(item_x, px) >= 10 || dist(item_y, py) >= 10) return;
  // The bit set here is what spawn checks to keep the stone gone when the room is entered again.
  stones |= (uint8_t)(1 << item_id);
  item_id = 0xFF;
  snd_sfx_req = SFX_PICKUP;
  far_arg = MSG_STONE;
  far_call(BANK_ROOMS_B, hud_message);
  far_call(BANK_ROOMS_B, hud_update);
}

// Indexed by direction * 2 + frame. Left reuses the right-facing tiles and is flipped below.
static const uint8_t hero_tiles[8] = {SPR_HERO_DOWN0, SPR_HERO_DOWN1, SPR_HERO_UP0, SPR_HERO_UP1,
                                      SPR_HERO_RIGHT0, SPR_HERO_RIGHT1, SPR_HERO_RIGHT0, SPR_HERO_RIGHT1};
static const uint8_t cre_tiles[5] = {0, SPR_SLIME0, SPR_BAT0, SPR_CRAB0, SPR_WISP0};

static void build_objects(void) {
  // The stride has four phases, each lasting 8 moving frames. For example, walk_tick 27 gives
  // phase 3.
  uint8_t i, step = (uint8_t)((walk_tick >> 3) & 3);
  // player
  o_y = (uint8_t)(py + 16);
  o_x = (uint8_t)(px + 8);
  o_tile = hero_tiles[(uint8_t)(pdir << 1) | (step & 1)];
  o_attr = 0;
  if (pdir == DIR_LEFT) o_attr = OBJ_FLIP;
  else if (pdir < DIR_LEFT && step == 3) o_attr = OBJ_FLIP; // mirrored stride
  // While invulnerable, the player is hidden for 4 frames, then shown for 4.
  if (invuln & 4) hide16(SLOT_PLAYER);
  else put16(SLOT_PLAYER);
  // creatures
  for (i = 0; i < MAX_CRE; i++) {
    uint8_t slot = (uint8_t)(SLOT_CRE + (i << 1));
    if (i >= n_cre) {
      hide16(slot);
      continue;
    }
    o_y = (uint8_t)(cre_y[i] + 16);
    o_x = (uint8_t)(cre_x[i] + 8);
    o_tile = cre_tiles[cre_type[i]];
    // Adding 4 selects the second picture. Bats switch every 8 frames, the others every 16.
    if (cre_type[i] == CR_BAT) {
      if (frame_count & 8) o_tile += 4;
    } else if (frame_count & 16) {
      o_tile += 4;
    }
    o_attr = cre_type[i] == CR_WISP ? OBJ_PAL1 : 0;
    // Masking with 3 lets a resting slime keep its facing: direction 6 masks to DIR_LEFT and stays
    // flipped.
    if ((cre_dir[i] & 3) == DIR_LEFT && cre_type[i] == CR_SLIME) o_attr |= OBJ_FLIP;
    put16(slot);
  }
  // the stone of this room
  if (item_id == 0xFF) {
    hide16(SLOT_ITEM);
  } else {
    // The stone floats above its spot by the bob_table amount, which changes every 4 frames.
    o_y = (uint8_t)(item_y + 16 - bob_table[(frame_count >> 2) & 15]);
    o_x = (uint8_t)(item_x + 8);
    o_tile = SPR_STONE;
    o_attr = OBJ_PAL1;
    put16(SLOT_ITEM);
  }
}

static void load_block_attrs(void) {
  fc_src = (uint16_t)meta_attr_rom;
  fc_dst = (uint16_t)meta_attr;
  fc_len = META_COUNT;
  far_copy(BANK_ROOMS_A);
}

// Starts play from the title: a new game, a saved one, or the attract-mode demo.
void world_start(void) {
  load_block_attrs();
  hud_mode = 0;
  msg_timer = 0;
  invuln = 0;
  walk_tick = 0;
  demo_active = 0;
  // Continue takes its room, position, stones and hearts from the save. A new game and the demo
  // start fresh in room 0 at (48, 48).
  if (start_mode == START_CONTINUE) {
    far_call(BANK_ROOMS_B, save_load);
  } else {
    stones = 0;
    hearts = HEARTS_MAX;
    cur_room = 0;
    px = 48;
    py = 48;
    pdir = DIR_DOWN;
    // far_arg is 1 for the demo, 0 for a new game.
    far_arg = start_mode == START_DEMO;
    far_call(BANK_ROOMS_B, clock_start);
  }
  if (start_mode == START_DEMO) {
    // A fixed seed makes the creatures act the same way on every demo run.
    rand_seed(0x1D2E);
    far_call(BANK_TITLE, demo_begin);
    demo_active = 1;
  }
  game_state = ST_PLAY;
  // The room is loaded right here, so the state is set directly with no fresh-state pass.
  state_fresh = 0;
  load_room(cur_room);
}

void world_frame(void) {
  if (joy_new & J_START) {
    set_state(ST_PAUSE);
    return;
  }
  if (joy_new & J_SELECT) {
    hud_mode ^= 1;
    far_arg = MSG_ROOM;
    far_call(BANK_ROOMS_B, hud_message);
  }
  moved = 0;
  // On a room change load_room has already built the new room's objects, so this frame ends.
  if (move_player()) return;
  // The door test uses the point at the middle of the feet box.
  if (room_rec[R_DOOR] != 0xFF &&
      (block_attr((uint8_t)(px + 8), (uint8_t)(py + 12)) & A_DOOR)) {
    uint8_t dest = room_rec[R_DOOR];
    px = room_rec[R_DOOR + 1];
    py = room_rec[R_DOOR + 2];
    snd_sfx_req = SFX_DOOR;
    load_room(dest);
    return;
  }
  if (joy_new & J_A) {
    interact();
    // story_interact can switch to the ending, and then the rest of play for this frame is
    // skipped.
    if (game_state != ST_PLAY) return;
  }
  check_item();
  update_creatures();
  if (invuln) invuln--;
  far_call(room_handlers[cur_room].bank, room_handlers[cur_room].tick);
  // Refreshes the HUD every 32 frames.
  if ((frame_count & 31) == 0) far_call(BANK_ROOMS_B, hud_update);
  // When the message timer from a sign, pickup or save runs out, the room's own message is shown
  // again.
  if (msg_timer && --msg_timer == 0) {
    far_arg = MSG_ROOM;
    far_call(BANK_ROOMS_B, hud_message);
  }
  build_objects();
}
