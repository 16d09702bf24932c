// Home bank: the main loop, state handlers and services every bank may call directly.
#include "game.h"
#include "gfx.h"

// Counts frames for animation timing; fireflies, room decorations and pulses all read it, but
// nothing in this file advances it.
volatile uint8_t frame_count;
// Set outside the main flow and consumed by wait_vblank, which clears it so each wait covers
// exactly one new frame.
volatile uint8_t vblank_flag;
// Cleared by st_pause before it sleeps; the pause loop HALTs until something makes it nonzero.
volatile uint8_t joy_irq;
// joy and joy_new are what game logic reads, copied from the real pad or written by the demo
// pilot; the *_new bytes hold only buttons pressed since the previous read.
uint8_t joy, joy_new, joy_real, joy_real_new;
uint8_t sh_scx, sh_scy, sh_bgp, sh_obp0, sh_obp1, sh_wx, sh_wy;
uint8_t raster_lyc, raster_end, raster_base_scx;
void (*volatile stat_hook)(void);
void (*volatile vblank_hook)(void);
// Arguments to mem_copy and far_copy passed through globals, so all three must be set before each
// call.
uint16_t fc_src, fc_dst, fc_len;
uint8_t far_arg;
uint8_t game_state, state_fresh;
uint8_t start_mode;
uint8_t save_ok;
uint8_t rtc_s, rtc_m, rtc_h, rtc_dl, rtc_dh;
uint8_t snd_music_req, snd_sfx_req;
uint8_t water_frames[128];
uint16_t water_dst;

uint8_t cur_room;
uint8_t px, py, pdir;
uint8_t hearts, stones;
uint8_t msg_timer;
uint16_t clock_offset;
uint16_t game_minute;
uint16_t game_day;
uint16_t day_base;
uint8_t hud_mode;
uint8_t room_flags;
uint8_t demo_active;
uint8_t demo_done;

// Queue records are a length byte n, the VRAM address low then high, then n tile bytes; vq_commit
// ends the list with a zero length byte. For example, "HI" at 0x9C00 takes five bytes: 02 00 9C
// and two tiles.
#define VQ_SIZE 128
uint8_t vq_buf[VQ_SIZE];
// Set by vq_commit and cleared once the VBlank side has copied the queue; while set, vq_buf must
// not be touched.
volatile uint8_t vq_ready;
static uint8_t vq_len;
static uint16_t rng;

// Room handlers live in two banks; the world picks the bank and the routine from here.
void room0_init(void);
void room0_tick(void);
void room1_init(void);
void room1_tick(void);
void room2_init(void);
void room2_tick(void);
void room3_init(void);
void room3_tick(void);
void room4_init(void);
void room4_tick(void);
void room5_init(void);
void room5_tick(void);
void room6_init(void);
void room6_tick(void);

// Indexed by cur_room; the bank field says which switchable bank must be mapped before calling
// init or tick.
const RoomHandlers room_handlers[ROOM_COUNT] = {
    {BANK_ROOMS_A, room0_init, room0_tick}, {BANK_ROOMS_A, room1_init, room1_tick},
    {BANK_ROOMS_A, room2_init, room2_tick}, {BANK_ROOMS_B, room3_init, room3_tick},
    {BANK_ROOMS_B, room4_init, room4_tick}, {BANK_ROOMS_B, room5_init, room5_tick},
    {BANK_ROOMS_B, room6_init, room6_tick},
};

// HALT wakes on any interrupt, timer and STAT included, so the loop keeps sleeping until the
// VBlank flag is actually set.
void wait_vblank(void) {
  while (!vblank_flag) HALT();
  vblank_flag = 0;
  // A committed queue that is still pending keeps its length so nothing is lost; otherwise it was
  // consumed and appending starts over.
  if (!vq_ready) vq_len = 0; // flushed: start an empty queue
}

void lcd_off(void) {
  if (!(LCDC & LCDC_ON)) return;
  wait_vblank();
  DI();
  while (LY < 144) {
  }
  LCDC &= (uint8_t)~LCDC_ON;
  EI();
}

void lcd_on(void) {
  // Writes the whole LCDC configuration rather than setting one bit; the stale VBlank flag is
  // dropped so the next wait covers a full frame.
  LCDC = LCDC_ON | LCDC_WIN_9C00 | LCDC_WIN_ON | LCDC_TILES_8000 | LCDC_OBJ_8X16 | LCDC_OBJ_ON | LCDC_BG_ON;
  vblank_flag = 0;
}

// Reads the source address directly, so the data must be visible without a bank switch; banked
// data goes through far_copy. A length of zero copies nothing.
void mem_copy(void) {
  const uint8_t* s = (const uint8_t*)fc_src;
  uint8_t* d = (uint8_t*)fc_dst;
  uint16_t n = fc_len;
  while (n--) *d++ = *s++;
}

void vram_clear(uint16_t dst, uint16_t len) {
  uint8_t* d = (uint8_t*)dst;
  while (len--) *d++ = 0;
}

// Subtracting 0x20 turns ASCII into a font tile because the font starts at tile 0 with the space;
// only characters 0x20..0x5F have tiles.
void print_at(uint16_t addr, const char* s) {
  uint8_t* d = (uint8_t*)addr;
  while (*s) *d++ = (uint8_t)(*s++ - 0x20);
}

// The VRAM queue: the VBlank handler copies it while the main loop sleeps. With the LCD off
// the writes go straight to VRAM instead.
static uint8_t vq_room(uint8_t n) {
  // A committed queue must be drained by VBlank before a new one can be started in the same
  // buffer.
  if (vq_ready) {
    while (vq_ready) HALT();
    vq_len = 0;
  }
  // Four extra bytes cover the three-byte header and the terminator. Example: vq_len 100 and a
  // 20-character string need 124, which fits in 128.
  return (uint8_t)(vq_len + 4 + n) <= VQ_SIZE;
}

void vq_text(uint16_t addr, const char* s) {
  uint8_t n = 0;
  const char* p = s;
  uint8_t* q;
  while (*p++) n++;
  // With the display off VRAM is writable at any time, so the text goes straight there and no
  // queue entry is made.
  if (!(LCDC & LCDC_ON)) {
    print_at(addr, s);
    return;
  }
  // An empty string or one that does not fit is dropped whole, never cut short.
  if (!n || !vq_room(n)) return;
  q = vq_buf + vq_len;
  *q++ = n;
  *q++ = (uint8_t)addr;
  *q++ = (uint8_t)(addr >> 8);
  while (*s) *q++ = (uint8_t)(*s++ - 0x20);
  // n tiles plus the three header bytes.
  vq_len += (uint8_t)(n + 3);
}

// Queues a one-tile record, or writes the tile at once when the LCD is off.
void vq_tile(uint16_t addr, uint8_t tile) {
  uint8_t* q;
  if (!(LCDC & LCDC_ON)) {
    *(uint8_t*)addr = tile;
    return;
  }
  if (!vq_room(1)) return;
  q = vq_buf + vq_len;
  q[0] = 1;
  q[1] = (uint8_t)addr;
  q[2] = (uint8_t)(addr >> 8);
  q[3] = tile;
  vq_len += 4;
}

// Does nothing while a queue is pending or when nothing was added, so calling it every frame is
// harmless.
void vq_commit(void) {
  if (vq_ready || !vq_len) return;
  // The terminator sits just past the last record and is not counted in vq_len; vq_room reserved
  // its byte.
  vq_buf[vq_len] = 0;
  vq_ready = 1;
}

// Blocks until VBlank has applied every queued write; with the LCD off all writes already went
// straight to VRAM, so it returns at once.
void vq_flush_wait(void) {
  vq_commit();
  if (!(LCDC & LCDC_ON)) return;
  while (vq_ready) wait_vblank();
  vq_len = 0;
}

// Zeroing every byte puts each object at Y 0, which is off screen.
void oam_clear(void) {
  uint8_t i;
  for (i = 0; i < 160; i++) shadow_oam[i] = 0;
}

// The cartridge clock: latch, then read each register through the A000 window.
void rtc_read(void) {
  MBC_RAM_ENABLE = 0x0A;
  MBC_CLOCK_LATCH = 0;
  MBC_CLOCK_LATCH = 1;
  MBC_RAM_SELECT = 0x08;
  rtc_s = SRAM[0];
  MBC_RAM_SELECT = 0x09;
  rtc_m = SRAM[0];
  MBC_RAM_SELECT = 0x0A;
  rtc_h = SRAM[0];
  MBC_RAM_SELECT = 0x0B;
  rtc_dl = SRAM[0];
  MBC_RAM_SELECT = 0x0C;
  rtc_dh = SRAM[0];
  // Selecting RAM bank 0 again and disabling the window leaves cartridge RAM closed as sram_off
  // does.
  MBC_RAM_SELECT = 0x00;
  MBC_RAM_ENABLE = 0x00;
}

// Opens RAM bank 0 at 0xA000; each sram_on must be paired with sram_off.
void sram_on(void) {
  MBC_RAM_ENABLE = 0x0A;
  MBC_RAM_SELECT = 0x00;
}

void sram_off(void) {
  MBC_RAM_ENABLE = 0x00;
}

void rand_seed(uint16_t seed) {
  // A zero state would stay zero forever in a shift register, so a zero seed is replaced.
  rng = seed ? seed : 0xACE1;
}

// 16-bit Galois shift register.
uint8_t rand8(void) {
  uint8_t i;
  // Three shift steps per call, and the low byte of the state is returned.
  for (i = 0; i < 3; i++) {
    uint8_t low = (uint8_t)rng & 1;
    rng >>= 1;
    if (low) rng ^= 0xB400;
  }
  return (uint8_t)rng;
}

// One 16x16 background block (2x2 tiles) at a map address; LCD off only.
void draw_block(uint16_t addr, uint8_t m) {
  uint8_t* d = (uint8_t*)addr;
  uint8_t t = (uint8_t)(TILE_META + (m << 2));
  d[0] = t;
  d[1] = (uint8_t)(t + 1);
  d[32] = (uint8_t)(t + 2);
  d[33] = (uint8_t)(t + 3);
}

const int8_t bob_table[16] = {0, 1, 2, 3, 3, 4, 4, 4, 4, 4, 3, 3, 2, 1, 0, 0};

// Fireflies: single 8x16 objects from the decoration slots up, bobbing out of step.
#define FF_MAX 12
static uint8_t ff_count, ff_rise;
static uint8_t ff_x[FF_MAX], ff_y[FF_MAX];

void decor_clear(void) {
  uint8_t i;
  // i << 2 is the Y byte of object slot i; zeroing it hides slots 16..39 and leaves the player's
  // slots untouched.
  for (i = SLOT_DECOR; i < 40; i++) shadow_oam[i << 2] = 0;
}

// At most twelve are kept, spread over 144 pixels; odd ones sit 4 pixels lower. Example: n = 12
// gives a step of 12 and x = 10, 22 ... 142. With n = 0 the loop never runs.
void fireflies_init(uint8_t n, uint8_t y) {
  uint8_t i, x = 10;
  ff_count = n > FF_MAX ? FF_MAX : n;
  ff_rise = 0;
  for (i = 0; i < ff_count; i++) {
    ff_x[i] = x;
    ff_y[i] = (uint8_t)(y + ((i & 1) << 2));
    x += (uint8_t)(144 / ff_count);
  }
}

void fireflies_rise(void) {
  ff_rise = 1;
}

// Each firefly's phase is offset by 5*i so they bob out of step. Once rising, each climbs one
// pixel every fourth frame, staggered by index, and wraps from 0 to 140. The +16 and +8 are the
// hardware's object position offsets.
void fireflies_tick(void) {
  uint8_t i;
  uint8_t* o = shadow_oam + (SLOT_DECOR << 2);
  for (i = 0; i < ff_count; i++) {
    uint8_t phase = (uint8_t)((frame_count >> 2) + (i << 2) + i);
    if (ff_rise && !((frame_count + i) & 3)) ff_y[i] = ff_y[i] ? (uint8_t)(ff_y[i] - 1) : 140;
    o[0] = (uint8_t)(ff_y[i] + 16 + bob_table[phase & 15]);
    o[1] = (uint8_t)(ff_x[i] + 8 + (bob_table[(phase + 4) & 15] >> 1));
    o[2] = ((frame_count >> 3) + i) & 1 ? SPR_FIREFLY1 : SPR_FIREFLY0;
    o[3] = 0x10;
    o += 4;
  }
}

// state_fresh tells the next handler that this is its first frame in the new state.
void set_state(uint8_t st) {
  game_state = st;
  state_fresh = 1;
}

// Font, background blocks and objects; the title replaces nothing of these.
void load_common_tiles(void) {
  // Each tile is 16 bytes, so a tile index times 16 gives its VRAM offset; all four sources live
  // in the graphics bank, so far_copy is used. The water frames go to work RAM.
  fc_src = (uint16_t)gfx_font;
  fc_dst = 0x8000 + TILE_FONT * 16;
  fc_len = GFX_FONT_SIZE;
  far_copy(BANK_GFX);
  fc_src = (uint16_t)gfx_meta;
  fc_dst = 0x8000 + TILE_META * 16;
  fc_len = GFX_META_SIZE;
  far_copy(BANK_GFX);
  fc_src = (uint16_t)gfx_sprites;
  fc_dst = 0x8000 + TILE_SPRITE * 16;
  fc_len = GFX_SPRITES_SIZE;
  far_copy(BANK_GFX);
  fc_src = (uint16_t)gfx_water;
  fc_dst = (uint16_t)water_frames;
  fc_len = 128;
  far_copy(BANK_GFX);
  water_dst = 0x8000 + TILE_WATER * 16;
}

static void read_joypad(void) {
  uint8_t d, b, cur;
  // Writing 0x20 selects the direction keys and 0x10 the buttons; the repeated reads give the
  // lines time to settle.
  P1 = 0x20;
  d = P1;
  d = P1;
  P1 = 0x10;
  b = P1;
  b = P1;
  b = P1;
  b = P1;
  P1 = 0x30;
  // Pressed keys read as 0, so both nibbles are inverted; directions fill the low nibble and
  // buttons the high one, matching the J_ bits.
  cur = (uint8_t)((~d & 0x0F) | ((~b & 0x0F) << 4));
  joy_real_new = cur & (uint8_t)~joy_real;
  joy_real = cur;
}

// --- state handlers, entered from run_state's jump table ---

void st_title(void) {
  joy = joy_real;
  joy_new = joy_real_new;
  far_call(BANK_TITLE, title_frame);
}

void st_play(void) {
  // demo_input may end the demo and switch to the title, in which case the world frame is skipped.
  if (demo_active) {
    far_call(BANK_TITLE, demo_input);
    if (!demo_active) return;
  } else {
    joy = joy_real;
    joy_new = joy_real_new;
  }
  far_call(BANK_WORLD, world_frame);
}

// Pause: only the joypad interrupt stays enabled and the CPU sleeps in HALT until a
// button is pressed. Music is silenced by routing no channel to the speakers.
void st_pause(void) {
  uint8_t ie_saved, nr51_saved;
  far_arg = MSG_PAUSED;
  far_call(BANK_ROOMS_B, hud_message);
  // The PAUSED text is flushed first so it is on screen before the CPU sleeps.
  vq_flush_wait();
  // Waits for every button to be released so the press that paused does not wake the pause at
  // once.
  while (joy_real) {
    wait_vblank();
    read_joypad();
  }
  nr51_saved = NR51;
  NR51 = 0;
  ie_saved = IE;
  joy_irq = 0;
  // Selecting both key groups lets any button raise the joypad interrupt; IF is cleared so a stale
  // request cannot wake the HALT.
  P1 = 0x00;
  IF = 0;
  IE = INT_JOYPAD;
  while (!joy_irq) HALT();
  P1 = 0x30;
  IF = 0;
  IE = ie_saved;
  NR51 = nr51_saved;
  // Records the waking press as already held, so it does not count as a new press next frame.
  read_joypad();
  vblank_flag = 0;
  far_arg = MSG_ROOM;
  far_call(BANK_ROOMS_B, hud_message);
  // Set directly, not through set_state, so state_fresh stays clear and play resumes without
  // re-initialising.
  game_state = ST_PLAY;
}

void st_ending(void) {
  joy = joy_real;
  joy_new = joy_real_new;
  far_call(BANK_STORY, ending_frame);
}

void main(void) {
  vram_clear(0x8000, 0x2000);
  oam_clear();
  load_common_tiles();
  sh_bgp = 0xE4;
  sh_obp0 = 0xE4;
  sh_obp1 = 0xD0;
  sh_wx = 7;
  sh_wy = 144;
  raster_lyc = 0xFF;
  snd_music_req = SND_IDLE;
  snd_sfx_req = SND_IDLE;
  rand_seed(0xACE1);
  far_call(BANK_SOUND, snd_init);
  far_call(BANK_ROOMS_B, save_check);

  TMA = 0xC0;  // 4096 Hz / 64 = 64 Hz
  TAC = 0x04;
  // LY never reaches 0xFF, so no LYC interrupt fires until a raster line is set.
  STAT = 0x40; // LYC interrupt
  LYC = 0xFF;
  IF = 0;
  IE = INT_VBLANK | INT_STAT | INT_TIMER;
  lcd_on();
  EI();

  set_state(ST_TITLE);
  // Each frame: wait for VBlank, read the pad, run the current state's handler, then hand its VRAM
  // writes to the next VBlank.
  for (;;) {
    wait_vblank();
    read_joypad();
    run_state();
    vq_commit();
  }
}
