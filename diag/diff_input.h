// The differential runner's input script: its own narrow grammar and the joypad feed of both contexts.
#pragma once

#include <cstdint>

#include "diag/diff_compare.h"

struct GBContext;

inline constexpr uint32_t GB_DIFF_MAX_INPUT_ENTRIES = 2048;

enum GBDiffInputKind : uint32_t {
    GB_DIFF_INPUT_FRAMES = 0,
    GB_DIFF_INPUT_CYCLES = 1,
};

// One scripted hold: from `start` for `duration` frames or cycles. Masks are active low.
struct GBDiffInputEntry {
    uint32_t kind;
    uint64_t start;
    uint64_t duration;
    uint8_t dpad_mask;    // bit 0 Right, 1 Left, 2 Up, 3 Down
    uint8_t button_mask;  // bit 0 A, 1 B, 2 Select, 3 Start
};

struct GBDiffInputScript {
    GBDiffInputEntry entries[GB_DIFF_MAX_INPUT_ENTRIES];
    uint64_t entry_count;
    uint64_t current_frame;  // frames completed in this run; frame entries count from 0
};

// Parses the runner's script grammar into `script` (zeroed first). On failure writes the message and returns false.
bool gb_diff_parse_input_script(const char* text, GBDiffInputScript* script, char message[GB_DIFF_MESSAGE_SIZE]);

// Stores the joypad state the script holds now in `word` (buttons high, d-pad low, active low), raising the
// joypad interrupt for newly pressed bits of a group P1 selects. With a null context only the word is stored.
void gb_diff_apply_input_state(const GBDiffInputScript* script, GBContext* ctx, uint16_t* word);

// Trims ASCII white space at both ends in place; returns the first non-white character (or the terminator).
char* gb_diff_trim_ascii(char* text);
