// Live and scripted joypad state, input scripts and input recording.
#include "platform/input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/context.h"
#include "core/switches.h"
#include "platform/bindings.h"
#include "platform/platform_sdl.h"
#include "platform/preferences.h"
#include "platform/presentation.h"

namespace {

// Live joypad bytes built from the pressed bindings, active low: 0xFF means nothing is held and
// each cleared bit of 0x01 to 0x08 holds one input. Only update_effective_joypad_state and
// input_reset_run_state write them.
uint8_t g_manual_joypad_dpad = 0xFF;
uint8_t g_manual_joypad_buttons = 0xFF;
// Scripted bytes, rewritten by evaluate_input_script on each poll. Both pairs are ANDed into the
// bytes the bus reads, so an input held by either source reads as held.
uint8_t g_script_joypad_dpad = 0xFF;
uint8_t g_script_joypad_buttons = 0xFF;

// Capacity of both script tables. A script with more tokens is rejected whole rather than cut
// short.
constexpr int kMaxScriptEntries = 2048;
// Bounds the length of the BUTTONS field, not the number of distinct inputs. A repeated letter
// just clears the same bit again.
constexpr size_t kMaxButtonLetters = 15;
// The IF bit raised when the script newly presses an input in a group that P1 selects.
constexpr uint8_t kJoypadInterrupt = 0x10;

// Frames compares against presentation_frame_count, and Cycles against ctx->total_cycles. A P
// entry is always Cycles.
enum class GBInputTimebase : uint32_t { Frames = 0, Cycles = 1 };

// Each entry holds its masks from start for duration units; a periodic entry holds again every
// period up to last_start. Example: start 100, last_start 300, period 100, duration 10 is active
// at cycles 100..109, 200..209 and 300..309.
struct GBInputScriptEntry {
    GBInputTimebase timebase;
    uint64_t start;
    uint64_t last_start;  // END of a periodic entry, else start
    uint64_t period;      // 0: not periodic
    uint64_t duration;    // above 0
    uint8_t dpad_mask;    // active low: a 0 bit holds that input
    uint8_t button_mask;
};

// Only the first g_script_count entries are read.
GBInputScriptEntry g_input_script[kMaxScriptEntries];
int g_script_count = 0;
// Parsing fills this table; it replaces the installed one only when every token is valid.
GBInputScriptEntry g_parsed_script[kMaxScriptEntries];

// Recorder state, with the file null when not recording. The segment is the span of cycles over
// which the live bytes stayed equal to the recorded pair.
std::FILE* g_input_record_file = nullptr;
bool g_input_record_has_segment = false;
uint64_t g_input_record_start_cycle = 0;
uint64_t g_input_record_end_cycle = 0;
uint8_t g_input_record_dpad = 0xFF;
uint8_t g_input_record_buttons = 0xFF;
// Decides whether a comma goes before the next entry written to the file.
bool g_input_record_wrote_entry = false;
// Guards against registering the atexit handler twice, which would close the file twice at exit.
bool g_input_record_exit_handler_registered = false;

struct ActionBit {
    GBInputAction action;
    bool dpad;
    uint8_t mask;
};

// P1 layout: the d-pad uses Right 0x01, Left 0x02, Up 0x04, Down 0x08, and the buttons A, B,
// Select, Start use the same four bits.
constexpr ActionBit kActionBits[] = {
    {GBInputAction::Right, true, 0x01}, {GBInputAction::Left, true, 0x02},    {GBInputAction::Up, true, 0x04},
    {GBInputAction::Down, true, 0x08},  {GBInputAction::A, false, 0x01},      {GBInputAction::B, false, 0x02},
    {GBInputAction::Select, false, 0x04}, {GBInputAction::Start, false, 0x08},
};

// Script letters; the recorder writes pressed inputs in this order.
struct ScriptLetter {
    char letter;
    bool dpad;
    uint8_t mask;
};

// 'S' clears button bit 0x08, which kActionBits gives Start, and 'T' clears 0x04, Select's bit.
// Letters are case-sensitive, and holding Up with A records as "UA".
constexpr ScriptLetter kScriptLetters[] = {
    {'U', true, 0x04},  {'D', true, 0x08},  {'L', true, 0x02},  {'R', true, 0x01},
    {'A', false, 0x01}, {'B', false, 0x02}, {'S', false, 0x08}, {'T', false, 0x04},
};

// A piece of the script text, parsed where it lies.
struct Span {
    const char* begin;
    const char* end;

    bool empty() const { return begin == end; }
    size_t size() const { return static_cast<size_t>(end - begin); }
    // A span of only spaces trims to an empty span whose begin equals its end.
    Span trimmed() const {
        Span s = *this;
        while (s.begin < s.end && is_ascii_space(*s.begin)) ++s.begin;
        while (s.end > s.begin && is_ascii_space(s.end[-1])) --s.end;
        return s;
    }
    // Searches [from, end) and returns nullptr when c is absent. from must lie inside the span.
    const char* find(char c, const char* from) const {
        for (const char* p = from; p < end; ++p) {
            if (*p == c) return p;
        }
        return nullptr;
    }
    const char* find(char c) const { return find(c, begin); }
};

// Accepts digits only: a sign, inner spaces or an empty span fail, and *out is left untouched on
// failure.
bool parse_u64(Span text, uint64_t* out) {
    if (text.empty()) return false;
    uint64_t value = 0;
    for (const char* p = text.begin; p < text.end; ++p) {
        if (*p < '0' || *p > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        // Rejects any value*10+digit above UINT64_MAX before computing it. Example:
        // 18446744073709551615 passes, because 1844674407370955161 is not above (UINT64_MAX-5)/10.
        // With a last digit of 6 the same prefix exceeds 1844674407370955160 and fails.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    *out = value;
    return true;
}

// Clears the bit of each letter in masks that the caller has already set to 0xFF. A letter not in
// kScriptLetters, lowercase included, fails the token.
bool parse_buttons(Span text, GBInputScriptEntry* entry) {
    if (text.empty() || text.size() > kMaxButtonLetters) return false;
    for (const char* p = text.begin; p < text.end; ++p) {
        const ScriptLetter* found = nullptr;
        for (const ScriptLetter& letter : kScriptLetters) {
            if (letter.letter == *p) found = &letter;
        }
        if (!found) return false;
        // Picks whichever mask the letter's group uses.
        uint8_t& mask = found->dpad ? entry->dpad_mask : entry->button_mask;
        mask = static_cast<uint8_t>(mask & ~found->mask);
    }
    return true;
}

// START "-" END "/" PERIOD, with one of each separator and the "/" after the "-".
bool parse_periodic_time(Span text, GBInputScriptEntry* entry) {
    // Runs on the text after the P has been stripped. "100 - 300 / 100" gives start 100,
    // last_start 300 and period 100, since each number is trimmed.
    const char* dash = text.find('-');
    const char* slash = text.find('/');
    if (!dash || !slash || slash < dash) return false;
    // A second '-' or '/' anywhere rejects the time.
    if (text.find('-', dash + 1) || text.find('/', slash + 1)) return false;
    return parse_u64(Span{text.begin, dash}.trimmed(), &entry->start) &&
           parse_u64(Span{dash + 1, slash}.trimmed(), &entry->last_start) &&
           parse_u64(Span{slash + 1, text.end}.trimmed(), &entry->period);
}

// WHEN ":" BUTTONS ":" DURATION.
bool parse_token(Span token, GBInputScriptEntry* entry) {
    // The token needs exactly two colons, so the three fields never contain ':'.
    const char* first = token.find(':');
    if (!first) return false;
    const char* second = token.find(':', first + 1);
    if (!second || token.find(':', second + 1)) return false;
    Span when = Span{token.begin, first}.trimmed();
    const Span buttons = Span{first + 1, second}.trimmed();
    const Span duration = Span{second + 1, token.end}.trimmed();

    *entry = GBInputScriptEntry{GBInputTimebase::Frames, 0, 0, 0, 0, 0xFF, 0xFF};
    // The entry was just reset to Frames with masks 0xFF, so a bare number is a frame count and
    // parse_buttons only clears bits.
    bool periodic = false;
    // The leading letter is case-insensitive: P means periodic in cycles, C means cycles, F means
    // frames, and no letter means frames. An empty WHEN then fails in parse_u64.
    if (!when.empty()) {
        const char letter = *when.begin;
        periodic = letter == 'P' || letter == 'p';
        if (periodic || letter == 'C' || letter == 'c') entry->timebase = GBInputTimebase::Cycles;
        if (periodic || letter == 'C' || letter == 'c' || letter == 'F' || letter == 'f') {
            when = Span{when.begin + 1, when.end}.trimmed();
        }
    }
    if (periodic) {
        if (!parse_periodic_time(when, entry)) return false;
    } else {
        if (!parse_u64(when, &entry->start)) return false;
        entry->last_start = entry->start;
    }
    if (!parse_buttons(buttons, entry)) return false;
    // A duration of 0 would make the entry never active, so it is rejected.
    if (!parse_u64(duration, &entry->duration) || entry->duration == 0) return false;
    if (periodic) {
        // The period must exceed the duration so that repetitions stay apart. These checks also
        // keep start + duration and last_start + duration in entry_active from wrapping.
        if (entry->last_start < entry->start || entry->period <= entry->duration) return false;
        if (entry->last_start > UINT64_MAX - entry->duration) return false;
    } else if (entry->start > UINT64_MAX - entry->duration) {
        return false;
    }
    return true;
}

// Frame entries are never periodic, since only a P token sets a period.
bool entry_active(const GBInputScriptEntry& e, uint64_t cycles, uint64_t frames) {
    if (e.timebase == GBInputTimebase::Frames) return frames >= e.start && frames < e.start + e.duration;
    if (e.period == 0) return cycles >= e.start && cycles < e.start + e.duration;
    // Active from start until the last repetition ends, and within each period only for the first
    // duration cycles.
    return cycles >= e.start && cycles < e.last_start + e.duration && (cycles - e.start) % e.period < e.duration;
}

// Recomputes the effective bytes at once so that inputs held by the script are released.
void remove_input_script() {
    g_script_count = 0;
    g_script_joypad_dpad = g_script_joypad_buttons = 0xFF;
    update_effective_joypad_state();
}

// A null context counts as cycle 0.
uint64_t context_cycles(const GBContext* ctx) { return ctx ? ctx->total_cycles : 0; }

void clear_record_segment() {
    g_input_record_has_segment = false;
    g_input_record_start_cycle = g_input_record_end_cycle = 0;
    g_input_record_dpad = g_input_record_buttons = 0xFF;
}

}  // namespace

// Applies the same rules as script numbers. out may be null when the caller only validates.
bool parse_script_u64(const char* text, uint64_t* out) {
    if (!text) return false;
    uint64_t value = 0;
    if (!parse_u64(Span{text, text + std::strlen(text)}, &value)) return false;
    if (out) *out = value;
    return true;
}

// Any bit cleared in either the live byte or the scripted byte reads as held.
void update_effective_joypad_state(void) {
    uint8_t dpad = 0xFF, buttons = 0xFF;
    for (const ActionBit& bit : kActionBits) {
        if (!input_action_pressed(bit.action)) continue;
        uint8_t& byte = bit.dpad ? dpad : buttons;
        byte = static_cast<uint8_t>(byte & ~bit.mask);
    }
    g_manual_joypad_dpad = dpad;
    g_manual_joypad_buttons = buttons;
    g_joypad_dpad = static_cast<uint8_t>(g_manual_joypad_dpad & g_script_joypad_dpad);
    g_joypad_buttons = static_cast<uint8_t>(g_manual_joypad_buttons & g_script_joypad_buttons);
}

// Clears both sources and any binding capture in progress before a run.
void input_reset_run_state(void) {
    g_manual_joypad_dpad = g_manual_joypad_buttons = 0xFF;
    g_script_joypad_dpad = g_script_joypad_buttons = 0xFF;
    clear_binding_capture();
    update_effective_joypad_state();
}

// Call once per poll, before the joypad bytes are read. Active entries combine by AND, so
// overlapping entries hold the union of their inputs.
void evaluate_input_script(GBContext* ctx) {
    const uint8_t old_dpad = g_script_joypad_dpad, old_buttons = g_script_joypad_buttons;
    uint8_t dpad = 0xFF, buttons = 0xFF;
    const uint64_t cycles = context_cycles(ctx);
    const int presented = presentation_frame_count();
    // A negative presented count is treated as frame 0.
    const uint64_t frames = presented > 0 ? static_cast<uint64_t>(presented) : 0;
    for (int i = 0; i < g_script_count; ++i) {
        const GBInputScriptEntry& e = g_input_script[i];
        if (!entry_active(e, cycles, frames)) continue;
        dpad &= e.dpad_mask;
        buttons &= e.button_mask;
    }
    g_script_joypad_dpad = dpad;
    g_script_joypad_buttons = buttons;
    if (!ctx) return;
    // P1 bit 0x10 low selects the d-pad and 0x20 low selects the buttons. Only a bit going from 1
    // to 0 in a selected group interrupts. Example: dpad goes from 0xFF to 0xFB (Up) with P1 =
    // 0x20; 0xFF & ~0xFB & 0x0F = 0x04, so IF is raised.
    const uint8_t p1 = ctx->io[GB_IO_P1];
    const bool new_dpad = !(p1 & 0x10) && (old_dpad & ~dpad & 0x0F);
    const bool new_buttons = !(p1 & 0x20) && (old_buttons & ~buttons & 0x0F);
    if (new_dpad || new_buttons) {
        ctx->io[GB_IO_IF] |= kJoypadInterrupt;
        // Ends a HALT, the same as a real press would.
        ctx->halted = 0;
    }
}

// Writes an entry only when a file is open, the segment spans at least one cycle and something is
// held, because released spans are the script's default. The segment is cleared in every case.
void flush_input_record_segment(void) {
    const bool pressed = (g_input_record_dpad & g_input_record_buttons) != 0xFF;
    if (g_input_record_file && g_input_record_has_segment &&
        g_input_record_start_cycle < g_input_record_end_cycle && pressed) {
        // Room for all eight letters plus the terminator.
        char letters[sizeof(kScriptLetters) + 1];
        size_t n = 0;
        for (const ScriptLetter& letter : kScriptLetters) {
            const uint8_t byte = letter.dpad ? g_input_record_dpad : g_input_record_buttons;
            if (!(byte & letter.mask)) letters[n++] = letter.letter;
        }
        letters[n] = '\0';
        // The c prefix anchors the entry to cycles, so gb_platform_set_input_script can read the
        // file back. Example: Up and A held from cycle 1000 to 1500 writes "c1000:UA:500".
        std::fprintf(g_input_record_file, "%sc%llu:%s:%llu", g_input_record_wrote_entry ? "," : "",
                     static_cast<unsigned long long>(g_input_record_start_cycle), letters,
                     static_cast<unsigned long long>(g_input_record_end_cycle - g_input_record_start_cycle));
        // Flushing after each entry keeps written entries on disk if the process ends without
        // closing the file.
        std::fflush(g_input_record_file);
        g_input_record_wrote_entry = true;
    }
    clear_record_segment();
}

// Call once per poll, after the live bytes are updated. Each step moves the segment end to the
// current cycle, and a change of live bytes writes the old segment and starts a new one at that
// cycle.
void input_record_step(GBContext* ctx) {
    if (!g_input_record_file) return;
    const uint64_t cycles = context_cycles(ctx);
    if (g_input_record_has_segment) {
        g_input_record_end_cycle = cycles;
        // While the input is unchanged, the segment keeps growing.
        if (g_input_record_dpad == g_manual_joypad_dpad && g_input_record_buttons == g_manual_joypad_buttons) return;
        flush_input_record_segment();
    }
    g_input_record_has_segment = true;
    g_input_record_start_cycle = g_input_record_end_cycle = cycles;
    g_input_record_dpad = g_manual_joypad_dpad;
    g_input_record_buttons = g_manual_joypad_buttons;
}

// Writes the last segment and a final newline. Resetting wrote_entry lets the next file start
// without a comma.
void close_input_record_file(void) {
    if (!g_input_record_file) return;
    flush_input_record_segment();
    std::fputs("\n", g_input_record_file);
    std::fclose(g_input_record_file);
    g_input_record_file = nullptr;
    g_input_record_wrote_entry = false;
}

extern "C" {

// The current script is removed first, so a rejected script leaves none installed. Null text only
// removes the script and succeeds, while empty text fails.
bool gb_platform_set_input_script(const char* text) {
    remove_input_script();
    if (!text) return true;
    const size_t length = std::strlen(text);
    // Catches empty tokens at either end or between two commas before any allocation is made.
    if (length == 0 || text[0] == ',' || text[length - 1] == ',' || std::strstr(text, ",,")) {
        std::fprintf(stderr, "[AUTO] Invalid input script: empty token\n");
        return false;
    }
    // Parsed from a private copy: the caller's text may change once this returns.
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy) {
        std::fprintf(stderr, "[AUTO] Invalid input script: allocation failed\n");
        return false;
    }
    std::memcpy(copy, text, length + 1);
    const Span whole{copy, copy + length};
    int count = 0;
    bool ok = true;
    // Splits the text at each comma and stops at the first bad token. The count check comes first,
    // so token 2049 is reported as an overflow.
    for (const char* token = copy; ok;) {
        const char* comma = whole.find(',', token);
        const Span piece{token, comma ? comma : whole.end};
        // The table is already full with more text left.
        if (count == kMaxScriptEntries) {
            std::fprintf(stderr, "[AUTO] Invalid input script: exceeds %u entries\n",
                         static_cast<unsigned>(kMaxScriptEntries));
            ok = false;
        } else if (!parse_token(piece, &g_parsed_script[count])) {
            std::fprintf(stderr, "[AUTO] Invalid input token '%.*s'\n", static_cast<int>(piece.size()), piece.begin);
            ok = false;
        } else {
            ++count;
        }
        if (!comma) break;
        token = comma + 1;
    }
    std::free(copy);
    if (!ok) return false;
    // Reached only when every token parsed, so a failure never changes the installed script.
    std::memcpy(g_input_script, g_parsed_script, sizeof(GBInputScriptEntry) * static_cast<size_t>(count));
    g_script_count = count;
    std::printf("[AUTO] Installed %d input entries\n", count);
    return true;
}

// Each call closes any earlier recording, writing its last segment. A null or empty path only
// stops recording.
void gb_platform_set_input_record_file(const char* path) {
    if (!g_input_record_exit_handler_registered) {
        std::atexit(close_input_record_file);
        g_input_record_exit_handler_registered = true;
    }
    close_input_record_file();
    clear_record_segment();
    if (!path || !*path) return;
    // The path is normalized lexically only, and "w" truncates an existing file.
    const std::string normal = std::filesystem::path(path).lexically_normal().string();
    g_input_record_file = std::fopen(normal.c_str(), "w");
    if (!g_input_record_file) {
        std::fprintf(stderr, "[AUTO] Failed to open input record file '%s'\n", normal.c_str());
        return;
    }
    std::fprintf(stderr, "[AUTO] Recording live input to %s (cycle anchored)\n", normal.c_str());
}

}  // extern "C"
