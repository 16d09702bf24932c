// Shared declarations: bank layout, home-bank services and the game state every bank reads.
#ifndef ORLENVALE_GAME_H
#define ORLENVALE_GAME_H

#include <stdint.h>
#include "hw.h"

// What lives in each switchable bank (the build places each source file).
#define BANK_TITLE 1   // title screen, attract-mode pilot
#define BANK_GFX 2     // tile graphics
#define BANK_WORLD 3   // player, creatures, collisions, objects
#define BANK_ROOMS_A 4 // room maps, rooms 0-2
#define BANK_SOUND 5   // sound driver and music
#define BANK_ROOMS_B 6 // rooms 3-6, status bar, battery save
#define BANK_STORY 7   // signs, shrine, ending

// Tile layout in VRAM (0x8000 addressing for both layers).
#define TILE_FONT 0x00   // ASCII 0x20..0x5F
#define TILE_META 0x40   // background blocks
#define TILE_SPRITE 0xA0 // objects

// Game states, dispatched through the jump table in crt0.s.
#define ST_TITLE 0
#define ST_PLAY 1
#define ST_PAUSE 2
#define ST_ENDING 3

// How a play session starts.
#define START_NEW 0
#define START_CONTINUE 1
#define START_DEMO 2

// Sound requests
#define MUS_TITLE 0
#define MUS_FIELD 1
#define MUS_HOLLOW 2
#define MUS_ENDING 3
#define MUS_NONE 0xFE
#define SFX_PICKUP 0
#define SFX_HURT 1
#define SFX_SAVE 2
#define SFX_BLIP 3
#define SFX_DOOR 4
#define SND_IDLE 0xFF

#define STONES_ALL 0x0F
#define HEARTS_MAX 6 // in halves

// --- crt0.s ---
extern uint8_t cur_bank;
extern uint8_t shadow_oam[160];
uint8_t far_call(uint8_t bank, void (*fn)(void));
void far_copy(uint8_t bank); // fc_len bytes from fc_src (in bank) to fc_dst; runs from work RAM
void run_state(void);
void raster_wobble(void);
void raster_wave(void);
void anim_water(void);

// --- home.c services ---
extern volatile uint8_t frame_count;
extern volatile uint8_t vblank_flag;
extern uint8_t joy, joy_new, joy_real, joy_real_new;
extern uint8_t sh_scx, sh_scy, sh_bgp, sh_obp0, sh_obp1, sh_wx, sh_wy;
extern uint8_t raster_lyc, raster_end, raster_base_scx;
extern void (*volatile stat_hook)(void);
extern void (*volatile vblank_hook)(void);
extern uint16_t fc_src, fc_dst, fc_len;
extern uint8_t far_arg;
extern uint8_t game_state, state_fresh;
extern uint8_t start_mode;
extern uint8_t save_ok;
extern uint8_t rtc_s, rtc_m, rtc_h, rtc_dl, rtc_dh;
extern uint8_t snd_music_req, snd_sfx_req;
extern uint8_t water_frames[128];

void wait_vblank(void);
void lcd_off(void);
void lcd_on(void);
void mem_copy(void); // fc_len bytes from fc_src to fc_dst, home or RAM sources
void vram_clear(uint16_t dst, uint16_t len);
void print_at(uint16_t addr, const char* s); // LCD off only
void vq_text(uint16_t addr, const char* s);  // queued for the next VBlank
void vq_tile(uint16_t addr, uint8_t tile);
void vq_commit(void);
void vq_flush_wait(void);
void oam_clear(void);
void rtc_read(void);
void sram_on(void);
void sram_off(void);
uint8_t rand8(void);
void rand_seed(uint16_t seed);
void set_state(uint8_t st);
void draw_block(uint16_t addr, uint8_t m);
extern const int8_t bob_table[16];
#define SLOT_DECOR 16 // object slots 16..39 belong to the room, title or ending
void decor_clear(void);
void fireflies_init(uint8_t n, uint8_t y);
void fireflies_rise(void);
void fireflies_tick(void);
void load_common_tiles(void);

// --- the player and world, shared between banks ---
extern uint8_t cur_room;
extern uint8_t px, py, pdir;
extern uint8_t hearts, stones;
extern uint8_t msg_timer;
extern uint16_t clock_offset;
extern uint16_t game_minute; // minute of the in-game day, 0..1439
extern uint16_t game_day;
extern uint16_t day_base;
extern uint8_t hud_mode;
extern uint8_t room_flags;

// Room handler table (home bank), one entry per room.
typedef struct {
  uint8_t bank;
  void (*init)(void);
  void (*tick)(void);
} RoomHandlers;
#define ROOM_COUNT 7
extern const RoomHandlers room_handlers[ROOM_COUNT];

// --- banked entry points (called only through far_call) ---
void title_frame(void);  // bank 1
void demo_begin(void);   // bank 1
void demo_input(void);   // bank 1
void world_frame(void);  // bank 3
void world_start(void);  // bank 3
void snd_tick(void);     // bank 5
void snd_init(void);     // bank 5
void hud_draw_all(void); // bank 6
void hud_update(void);   // bank 6
void hud_message(void);  // bank 6, message id in far_arg
void save_write(void);   // bank 6
void save_check(void);   // bank 6, sets save_ok
void save_load(void);    // bank 6
void clock_start(void);  // bank 6, far_arg 1 for the demo's clock
void story_interact(void); // bank 7, far_arg = block attribute
void ending_frame(void);   // bank 7

// Messages for hud_message
#define MSG_ROOM 0
#define MSG_SAVED 1
#define MSG_STONE 2
#define MSG_SHRINE 3
#define MSG_SIGN0 4
#define MSG_SIGN6 5
#define MSG_PAUSED 6
#define MSG_DEMO 7
#define MSG_OUCH 8
#define MSG_NOSAVE 9

extern uint8_t demo_active;
extern uint8_t demo_done;

#endif
