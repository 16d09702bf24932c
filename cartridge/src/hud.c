// Status bar on the window layer, the in-game clock and the day/night palette.
#include "game.h"
#include "rooms.h"

extern const char* const room_names[ROOM_COUNT];

// Indexed by MSG_ id; each text fills one 20-column window row, and empty entries queue nothing
// because vq_text drops empty strings.
static const char* const messages[] = {
    "",                     // MSG_ROOM
    "  PROGRESS SAVED.   ", // MSG_SAVED
    "FOUND A LUMEN STONE!", // MSG_STONE
    "",                     // MSG_SHRINE (story bank)
    "",                     // MSG_SIGN0
    "",                     // MSG_SIGN6
    "   - PAUSED -       ", // MSG_PAUSED
    " DEMO - PRESS START ", // MSG_DEMO
    "       OUCH!        ", // MSG_OUCH
    "  THE CRYSTAL HUMS. ", // MSG_NOSAVE
};

// Shared by status_line and clock_line, so each built line must be queued before the other builder
// runs.
static char line[21];

static uint8_t digit_count;

// Writes v as digit_count decimal digits (at most 3) at line[at]; a value too large for them
// shows as all nines.
static void put_digits(uint8_t at, uint16_t v) {
  static const uint8_t places[3] = {100, 10, 1};
  static const uint16_t largest[3] = {999, 99, 9};
  uint8_t k = (uint8_t)(3 - digit_count);
  if (v > largest[k]) v = largest[k];
  for (; k < 3; k++) {
    uint8_t d = 0;
    while (v >= places[k]) {
      v -= places[k];
      d++;
    }
    line[at++] = (char)('0' + d);
  }
}

static void clock_compute(void) {
  // One real second counts as one game minute. Odd hours add 3600 seconds and each two real hours
  // add five game days. Example: day 0, 3:10:20 gives r = 4220 and day = 5; the loop leaves minute
  // 1340 of day 7.
  uint16_t r = (uint16_t)rtc_s + (uint16_t)rtc_m * 60;
  uint16_t days = ((uint16_t)(rtc_dh & 1) << 8) | rtc_dl;
  uint16_t day = days * 60 + (uint16_t)(rtc_h >> 1) * 5;
  if (rtc_h & 1) r += 3600;
  r += clock_offset;
  while (r >= 1440) {
    r -= 1440;
    day++;
  }
  game_minute = r;
  game_day = (uint16_t)(day - day_base + 1);
}

// New game: the day starts at 08:00; the demo starts just before dusk. Moving the clock forward
// to that time may pass midnight, so the day it lands on becomes day 1 only afterwards.
void clock_start(void) {
  // The demo aims for 16:54 and a new game for 8:00. Example: at game minute 1300 a new game needs
  // an offset of 480 + 1440 - 1300 = 620, passing midnight.
  uint16_t target = far_arg ? 16 * 60 + 54 : 8 * 60;
  rtc_read();
  clock_offset = 0;
  day_base = 0;
  clock_compute();
  clock_offset = target >= game_minute ? target - game_minute : (uint16_t)(target + 1440 - game_minute);
  clock_compute();
  day_base = (uint16_t)(game_day - 1);
  game_day = 1;
}

static uint8_t hour_now(void) {
  uint16_t m = game_minute;
  uint8_t h = 0;
  // Repeated subtraction gives 0..23 while game_minute stays below 1440.
  while (m >= 60) {
    m -= 60;
    h++;
  }
  return h;
}

static void pick_palette(void) {
  uint8_t h = hour_now();
  // Dark rooms and 19:00 to 04:59 use the night palette; 05:xx and 17:00 to 18:59 use the dusk
  // one.
  if ((room_flags & RF_DARK) || h >= 19 || h < 5) {
    sh_bgp = 0xF9;
    sh_obp0 = 0xE4;
    sh_obp1 = 0xC0;
  } else if (h == 5 || h >= 17) {
    sh_bgp = 0xE9;
    sh_obp0 = 0xE4;
    sh_obp1 = 0xD0;
  } else {
    sh_bgp = 0xE4;
    sh_obp0 = 0xE4;
    sh_obp1 = 0xD0;
  }
}

static void status_line(void) {
  uint8_t i;
  uint8_t m, h;
  for (i = 0; i < 20; i++) line[i] = ' ';
  line[20] = 0;
  for (i = 0; i < 3; i++) {
    uint8_t full = (uint8_t)(i << 1);
    // Two halves per heart. Example: hearts = 3 gives '#', '$', '%', glyphs for a full, a half and
    // an empty heart.
    line[i] = hearts >= full + 2 ? '#' : hearts == full + 1 ? '$' : '%';
  }
  line[4] = '*';
  // Counts the four stone bits.
  line[5] = (char)('0' + ((stones & 1) + ((stones >> 1) & 1) + ((stones >> 2) & 1) + ((stones >> 3) & 1)));
  line[6] = '/';
  line[7] = '4';
  line[9] = 'D';
  digit_count = 3;
  put_digits(10, game_day);
  h = hour_now();
  m = (uint8_t)(game_minute - (uint16_t)h * 60);
  digit_count = 2;
  put_digits(14, h);
  line[16] = ':';
  digit_count = 2;
  put_digits(17, m);
}

static void clock_line(void) {
  uint8_t i;
  for (i = 0; i < 20; i++) line[i] = ' ';
  line[20] = 0;
  line[1] = 'C';
  line[2] = 'L';
  line[3] = 'O';
  line[4] = 'C';
  line[5] = 'K';
  digit_count = 3;
  // Shows the raw cartridge clock: day count, hours, minutes, seconds.
  put_digits(7, ((uint16_t)(rtc_dh & 1) << 8) | rtc_dl);
  digit_count = 2;
  put_digits(11, rtc_h);
  line[13] = ':';
  digit_count = 2;
  put_digits(14, rtc_m);
  line[16] = ':';
  digit_count = 2;
  put_digits(17, rtc_s);
}

void hud_update(void) {
  rtc_read();
  clock_compute();
  pick_palette();
  status_line();
  vq_text(WIN_MAP, line);
  // The clock row is redrawn only while no timed message occupies the second row.
  if (hud_mode && !msg_timer) {
    clock_line();
    vq_text(WIN_MAP + 32, line);
  }
}

void hud_message(void) {
  uint8_t id = far_arg;
  // MSG_ROOM restores the second row: the demo banner, the clock row or the room name.
  if (id == MSG_ROOM) {
    msg_timer = 0;
    if (demo_active && !hud_mode) {
      vq_text(WIN_MAP + 32, messages[MSG_DEMO]);
    } else if (hud_mode) {
      clock_line();
      vq_text(WIN_MAP + 32, line);
    } else {
      vq_text(WIN_MAP + 32, room_names[cur_room < ROOM_COUNT ? cur_room : 0]);
    }
    return;
  }
  if (id < sizeof(messages) / sizeof(messages[0])) vq_text(WIN_MAP + 32, messages[id]);
  // Timed messages last 150 calls; the pause message stays until replaced.
  msg_timer = id == MSG_PAUSED ? 0 : 150;
}

void hud_draw_all(void) {
  hud_update();
  far_arg = MSG_ROOM;
  hud_message();
}
