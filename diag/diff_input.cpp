/*
 * Parses the differential runner's input script and turns it into a joypad word for each context.
 * gb_diff_parse_input_script copies the text, cuts it at commas and hands each token to
 * parse_token. parse_token splits the token at its colons, reads an optional C or F prefix and two
 * counts, and clears one active-low mask bit per button letter. gb_diff_apply_input_state ANDs the
 * masks of every entry whose window covers the current frame or cycle count. It compares the
 * result with the caller's previous word to raise the joypad interrupt, then stores it in that
 * word. The caller advances script->current_frame; nothing here does.
 */
#include "diag/diff_input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/context.h"
#include "core/io_registers.h"

namespace {

// Only the first 31 characters of the BUTTONS field are looked at; letters after them are ignored.
constexpr size_t kButtonCharsExamined = 31;

// The same six characters isspace accepts in the C locale, tested directly so the result does not
// depend on the locale.
bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A trimmed decimal count with strtoull semantics; nothing but white space may follow the number.
bool parse_count(char* text, uint64_t* out) {
    char* number = gb_diff_trim_ascii(text);
    if (*number == '\0') return false;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(number, &end, 10);
    // No digits at all, as in "x", leaves end at the start and fails.
    if (end == number) return false;
    // Text after the digits fails the count, as with "12x".
    for (; *end != '\0'; ++end) {
        if (!is_ascii_space(*end)) return false;
    }
    *out = value;
    return true;
}

// Cuts the field at the next colon in place; returns the text after the colon, or null without one.
char* cut_at_colon(char* field) {
    char* colon = std::strchr(field, ':');
    if (!colon) return nullptr;
    *colon = '\0';
    return colon + 1;
}

void apply_button_letters(const char* buttons, GBDiffInputEntry* entry) {
    // Each listed letter clears one bit, and a repeated letter clears the same bit again. Other
    // characters, including lower-case letters, change nothing. For example, "AR" leaves dpad_mask
    // 0xFE and button_mask 0xFE.
    for (size_t k = 0; k < kButtonCharsExamined && buttons[k] != '\0'; ++k) {
        switch (buttons[k]) {
            case 'R': entry->dpad_mask &= ~0x01; break;
            case 'L': entry->dpad_mask &= ~0x02; break;
            case 'U': entry->dpad_mask &= ~0x04; break;
            case 'D': entry->dpad_mask &= ~0x08; break;
            case 'A': entry->button_mask &= ~0x01; break;
            case 'B': entry->button_mask &= ~0x02; break;
            case 'T': entry->button_mask &= ~0x04; break;  // Select
            case 'S': entry->button_mask &= ~0x08; break;  // Start
            default: break;
        }
    }
}

// WHEN:BUTTONS:DURATION, split and trimmed in place.
bool parse_token(char* token, GBDiffInputEntry* entry) {
    char* when = gb_diff_trim_ascii(token);
    // The first cut writes a terminator into the token, so it also shortens what the error message
    // prints. A token with no colon fails.
    char* buttons = cut_at_colon(when);
    // Trimmed again because the cut can leave white space before the colon.
    when = gb_diff_trim_ascii(when);
    if (!buttons) return false;
    char* duration = cut_at_colon(buttons);
    // Exactly two colons: a third one, as in "1:A:2:3", fails. The duration is trimmed later by
    // parse_count.
    if (!duration || std::strchr(duration, ':')) return false;
    buttons = gb_diff_trim_ascii(buttons);

    *entry = GBDiffInputEntry{GB_DIFF_INPUT_FRAMES, 0, 0, 0xFF, 0xFF};
    // A C prefix counts in cycles; F or no prefix counts in frames. For example, "C100:A:50" holds
    // A from cycle 100 for 50 cycles.
    if (*when == 'C' || *when == 'c') {
        entry->kind = GB_DIFF_INPUT_CYCLES;
        ++when;
    } else if (*when == 'F' || *when == 'f') {
        ++when;
    }
    if (!parse_count(when, &entry->start)) return false;
    // A zero duration is rejected, since such an entry could never be active.
    if (!parse_count(duration, &entry->duration) || entry->duration == 0) return false;
    apply_button_letters(buttons, entry);
    return true;
}

}  // namespace

// Modifies the caller's buffer by writing a terminator after the last non-white character.
char* gb_diff_trim_ascii(char* text) {
    while (is_ascii_space(*text)) ++text;
    if (*text == '\0') return text;
    char* end = text + std::strlen(text);
    while (is_ascii_space(end[-1])) --end;
    *end = '\0';
    return text;
}

bool gb_diff_parse_input_script(const char* text, GBDiffInputScript* script, char message[GB_DIFF_MESSAGE_SIZE]) {
    // On failure, the entries parsed before the bad token stay in the script, with entry_count
    // counting them.
    std::memset(script, 0, sizeof(*script));
    if (!text || *text == '\0') return true;
    const size_t length = std::strlen(text);
    // The text is const and tokens are cut in place, so a writable copy is needed.
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy) {
        std::snprintf(message, GB_DIFF_MESSAGE_SIZE, "failed to allocate input script copy");
        return false;
    }
    std::memcpy(copy, text, length + 1);

    bool ok = true;
    // Each pass cuts one token at the next comma; cursor becomes null after the last token.
    for (char* cursor = copy; ok && cursor;) {
        char* token = cursor;
        char* comma = std::strchr(cursor, ',');
        if (comma) *comma = '\0';
        cursor = comma ? comma + 1 : nullptr;
        // A token of only white space is not empty here; it reaches parse_token and fails for lack
        // of a colon.
        if (*token == '\0') continue;  // two commas in a row, or one at either end
        GBDiffInputEntry entry;
        // The limit is checked before parsing, so the 2049th non-empty token fails even if it is
        // valid.
        if (script->entry_count >= GB_DIFF_MAX_INPUT_ENTRIES) {
            std::snprintf(message, GB_DIFF_MESSAGE_SIZE, "input script exceeds %u entries",
                          GB_DIFF_MAX_INPUT_ENTRIES);
            ok = false;
        } else if (!parse_token(token, &entry)) {
            // The token as cut so far: from its first character to the first terminator written in it.
            std::snprintf(message, GB_DIFF_MESSAGE_SIZE, "invalid input script token: %s", token);
            ok = false;
        } else {
            script->entries[script->entry_count++] = entry;
        }
    }
    // The copy is freed on both paths; message is written only on failure.
    std::free(copy);
    return ok;
}

void gb_diff_apply_input_state(const GBDiffInputScript* script, GBContext* ctx, uint16_t* word) {
    // With a null context, cycle entries are judged at cycle 0, and neither an interrupt nor
    // last_joypad is touched.
    const uint64_t cycles = ctx ? ctx->total_cycles : 0;
    uint8_t dpad = 0xFF;
    uint8_t buttons = 0xFF;
    for (uint64_t k = 0; k < script->entry_count; ++k) {
        const GBDiffInputEntry& entry = script->entries[k];
        const uint64_t clock = entry.kind == GB_DIFF_INPUT_CYCLES ? cycles : script->current_frame;
        // start <= clock < start + duration, without overflowing the sum.
        if (clock >= entry.start && clock - entry.start < entry.duration) {
            dpad &= entry.dpad_mask;
            buttons &= entry.button_mask;
        }
    }
    if (ctx) {
        const uint8_t old_dpad = static_cast<uint8_t>(*word & 0xFF);
        const uint8_t old_buttons = static_cast<uint8_t>(*word >> 8);
        // Bits released in the old word and pressed now, limited to the low four. For example, old
        // d-pad 0xFF and new 0xFE give 0x01: Right newly pressed.
        const uint8_t new_dpad = old_dpad & static_cast<uint8_t>(~dpad) & 0x0F;
        const uint8_t new_buttons = old_buttons & static_cast<uint8_t>(~buttons) & 0x0F;
        const uint8_t p1 = ctx->io[GB_IO_P1];
        // P1 bit 4 low selects the d-pad group and bit 5 low selects the buttons.
        const bool dpad_selected = (p1 & 0x10) == 0;
        const bool buttons_selected = (p1 & 0x20) == 0;
        // Only a newly pressed bit in a selected group raises the interrupt and clears halted;
        // held or released bits do not.
        if ((dpad_selected && new_dpad) || (buttons_selected && new_buttons)) {
            ctx->io[GB_IO_IF] |= GB_INT_JOYPAD;
            ctx->halted = 0;
        }
    }
    *word = static_cast<uint16_t>(buttons << 8 | dpad);
    // last_joypad is both groups ANDed; for example, d-pad 0xFE and buttons 0xFD give 0xFC.
    if (ctx) ctx->last_joypad = dpad & buttons;
}
