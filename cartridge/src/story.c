// Signs, the shrine and the ending.
#include "game.h"
#include "gfx.h"
#include "rooms.h"

// Holds the shrine message while it is built; 21 bytes fit a full 20-column row plus its
// terminator.
static char line[21];
static uint8_t ending_timer;

// Shows the text on the window's second map row and keeps it for 180 frames; world_frame counts
// msg_timer down and then puts the room message back.
static void say(const char* s) {
  vq_text(WIN_MAP + 32, s);
  msg_timer = 180;
}

// Counts the set bits of stones, one bit per collected stone. For example, 0x0B (bits 0, 1 and 3)
// gives 3.
static uint8_t stone_count(void) {
  uint8_t n = 0, s = stones;
  while (s) {
    n += s & 1;
    s >>= 1;
  }
  return n;
}

// far_arg holds the attribute of the block the player faces.
void story_interact(void) {
  if (far_arg & A_SHRINE) {
    uint8_t n = stone_count();
    if (n == 4) {
      snd_sfx_req = SFX_SAVE;
      set_state(ST_ENDING);
      return;
    }
    //            "....................";
    const char* t = "SHRINE: 0 OF 4 LIT.";
    uint8_t i;
    // Copies the template into the writable buffer. Index 8 is the digit, right after the eight
    // characters of "SHRINE: ", so two stones give "SHRINE: 2 OF 4 LIT.".
    for (i = 0; t[i]; i++) line[i] = t[i];
    line[i] = 0;
    line[8] = (char)('0' + n);
    say(line);
  } else if (cur_room == 6) {
    say("BRING 4 STONES HOME.");
  } else {
    say("E: LAKE   S: WOODS  ");
  }
}

// One line per map row from the left edge; the screen shows 20 columns.
static const char* const ending_text[] = {
    "  THE FOUR STONES",
    "  BURN ON THE SHRINE",
    "",
    "  LIGHT RETURNS TO",
    "  ORLENVALE.",
    "",
    "",
    "      THE END",
};

void ending_frame(void) {
  uint8_t i;
  if (state_fresh) {
    state_fresh = 0;
    lcd_off();
    stat_hook = 0;
    raster_lyc = 0xFF;
    sh_scx = 0;
    sh_scy = 0;
    sh_wy = 144;
    sh_bgp = 0xE4;
    vram_clear(BG_MAP, 32 * 18);
    for (i = 0; i < sizeof(ending_text) / sizeof(ending_text[0]); i++)
      print_at(BG_MAP + 32 * (uint16_t)(3 + i), ending_text[i]);
    oam_clear();
    fireflies_init(8, 130);
    fireflies_rise();
    if (!demo_active) far_call(BANK_ROOMS_B, save_write);
    snd_music_req = MUS_ENDING;
    ending_timer = 0;
    lcd_on();
  }
  fireflies_tick();
  // Stops at 255 so the counter never wraps to zero, which would make the 90-frame guard below
  // apply again.
  if (ending_timer < 255) ending_timer++;
  if (ending_timer > 90 && (joy_new & (J_A | J_START))) set_state(ST_TITLE);
}
