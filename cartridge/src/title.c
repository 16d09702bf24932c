// Title screen: the logo over the water, "New game" and "Continue", and the idle timer that
// starts the attract-mode demo.
#include "game.h"
#include "gfx.h"

#define IDLE_FRAMES 600 // about ten seconds
#define MENU_ROW 8
#define MENU_COL 7

// Counts frames without real input. It is 16 bits wide because the limit of 600 does not fit in a
// byte.
static uint16_t idle;
static uint8_t cursor;

static void draw_scene(void) {
  uint8_t bx;
  uint16_t map = BG_MAP;
  vram_clear(BG_MAP, 32 * 18);
  fc_src = (uint16_t)gfx_logo;
  fc_dst = 0x8000 + TILE_LOGO * 16;
  fc_len = GFX_LOGO_SIZE;
  far_copy(BANK_GFX);
  fc_src = (uint16_t)gfx_logo_map;
  fc_dst = BG_MAP + 32 * 2 + 1;
  fc_len = LOGO_WIDTH;
  far_copy(BANK_GFX);
  fc_src = (uint16_t)gfx_logo_map + LOGO_WIDTH;
  fc_dst = BG_MAP + 32 * 3 + 1;
  far_copy(BANK_GFX);
  print_at(BG_MAP + 32 * 5 + 1, "- THE FOUR STONES -");
  print_at(BG_MAP + 32 * MENU_ROW + MENU_COL, "NEW GAME");
  if (save_ok) print_at(BG_MAP + 32 * (MENU_ROW + 1) + MENU_COL, "CONTINUE");
  for (bx = 0; bx < 10; bx++) {
    draw_block(map + 32 * 12 + bx * 2, (bx & 3) == 1 ? MT_BUSH : MT_TREE);
    draw_block(map + 32 * 14 + bx * 2, bx == 3 || bx == 7 ? MT_LILY : MT_WATER);
    draw_block(map + 32 * 16 + bx * 2, bx == 5 ? MT_LILY : MT_WATER);
  }
}

static void draw_cursor(void) {
  uint16_t at = BG_MAP + 32 * MENU_ROW + MENU_COL - 2;
  // Blinks the cursor: bit 4 of frame_count shows the '@' glyph for 16 frames, then tile 0 for the
  // next 16.
  uint8_t on = (frame_count & 16) ? 0 : '@' - 0x20;
  // Writes both rows every frame, so the row not selected is cleared to tile 0.
  vq_tile(at, cursor == 0 ? on : 0);
  vq_tile(at + 32, cursor == 1 ? on : 0);
}

static void title_init(void) {
  lcd_off();
  // Runs before drawing because draw_scene and the cursor default both read save_ok.
  far_call(BANK_ROOMS_B, save_check);
  demo_active = 0;
  stat_hook = 0;
  vblank_hook = anim_water;
  sh_scx = 0;
  sh_scy = 0;
  sh_wy = 144;
  sh_bgp = 0xE4;
  sh_obp0 = 0xE4;
  sh_obp1 = 0xD0;
  raster_base_scx = 0;
  raster_end = 144;
  draw_scene();
  oam_clear();
  fireflies_init(6, 76);
  cursor = save_ok ? 1 : 0;
  idle = 0;
  snd_music_req = MUS_TITLE;
  // Installs the raster hook only after the scene is drawn; stat_hook stays 0 during setup.
  raster_lyc = 111;
  stat_hook = raster_wave;
  lcd_on();
}

void title_frame(void) {
  if (state_fresh) {
    state_fresh = 0;
    title_init();
  }
  fireflies_tick();
  draw_cursor();
  if (joy_real) idle = 0;
  else if (++idle >= IDLE_FRAMES) {
    start_mode = START_DEMO;
    far_call(BANK_WORLD, world_start);
    return;
  }
  // Only with a save are there two entries to move between.
  if (save_ok && (joy_new & (J_UP | J_DOWN | J_SELECT))) {
    cursor ^= 1;
    snd_sfx_req = SFX_BLIP;
  }
  if (joy_new & (J_A | J_START)) {
    // Cursor 1 is the Continue row, one below New Game.
    start_mode = cursor ? START_CONTINUE : START_NEW;
    snd_sfx_req = SFX_SAVE;
    far_call(BANK_WORLD, world_start);
  }
}
