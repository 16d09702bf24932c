// Battery save in cartridge RAM: progress, position and a two-byte checksum.
#include "game.h"
#include "rooms.h"

#define SAVE_SIZE 15
#define SAVE_VERSION 1

// Layout: bytes 0-3 tag, 4 version, 5-14 game fields, 15 byte sum and 16 XOR, both over bytes
// 0-14.
static uint8_t buf[SAVE_SIZE + 2];

static void checksum(uint8_t* sum, uint8_t* x) {
  uint8_t i, s = 0, v = 0x5A;
  for (i = 0; i < SAVE_SIZE; i++) {
    s += buf[i];
    v ^= buf[i];
  }
  *sum = s;
  *x = v;
}

static void read_block(void) {
  uint8_t i;
  sram_on();
  for (i = 0; i < SAVE_SIZE + 2; i++) buf[i] = SRAM[i];
  sram_off();
}

static uint8_t block_valid(void) {
  uint8_t s, x;
  // Tag and version come first, then both check bytes, then each field's range, so a damaged block
  // is never loaded.
  if (buf[0] != 'O' || buf[1] != 'R' || buf[2] != 'L' || buf[3] != 'V' || buf[4] != SAVE_VERSION) return 0;
  checksum(&s, &x);
  if (buf[SAVE_SIZE] != s || buf[SAVE_SIZE + 1] != x) return 0;
  return buf[6] < ROOM_COUNT && buf[7] <= 144 && buf[8] <= 112 && buf[9] < 4 && buf[10] >= 1 &&
         buf[10] <= HEARTS_MAX && buf[5] <= STONES_ALL;
}

void save_write(void) {
  uint8_t i;
  buf[0] = 'O';
  buf[1] = 'R';
  buf[2] = 'L';
  buf[3] = 'V';
  buf[4] = SAVE_VERSION;
  buf[5] = stones;
  buf[6] = cur_room;
  buf[7] = px;
  buf[8] = py;
  buf[9] = pdir;
  buf[10] = hearts;
  buf[11] = (uint8_t)clock_offset;
  buf[12] = (uint8_t)(clock_offset >> 8);
  buf[13] = (uint8_t)day_base;
  buf[14] = (uint8_t)(day_base >> 8);
  checksum(&buf[SAVE_SIZE], &buf[SAVE_SIZE + 1]);
  sram_on();
  for (i = 0; i < SAVE_SIZE + 2; i++) SRAM[i] = buf[i];
  sram_off();
  save_ok = 1;
}

void save_check(void) {
  read_block();
  save_ok = block_valid();
}

void save_load(void) {
  read_block();
  // An invalid block leaves every game variable unchanged.
  if (!block_valid()) return;
  stones = buf[5];
  cur_room = buf[6];
  px = buf[7];
  py = buf[8];
  pdir = buf[9];
  hearts = buf[10];
  // Multi-byte values are stored low byte first.
  clock_offset = buf[11] | ((uint16_t)buf[12] << 8);
  day_base = buf[13] | ((uint16_t)buf[14] << 8);
}
