// The preferences file: audio settings, the savestate slot and every binding slot, one "key=value" a line.
// The file is outside input: every line is checked and a damaged one is skipped.
#include "platform/preferences.h"

#include <SDL.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "persist/input_file.h"
#include "persist/staged_file.h"
#include "platform/audio_output.h"
#include "platform/bindings.h"
#include "platform/frontend.h"
#include "platform/input.h"
#include "platform/persistence.h"

namespace {

// The file name, joined to the SDL preference folder, or used alone (relative to the working
// directory) when SDL gives no folder.
constexpr const char* kFileName = "runtime_prefs.ini";
// Lines are read in pieces of at most this many characters; a longer line becomes several.
constexpr int kLineChars = 255;
// Larger volumes are clamped rather than skipped: "audio.volume_percent=350" stores 200.
constexpr int kMaxVolumePercent = 200;

// parse_binding_key takes the length of these prefixes to find where the action name begins;
// save_runtime_preferences writes the same literals.
constexpr const char* kKeyboardPrefix = "keyboard.";
constexpr const char* kControllerPrefix = "controller.";

// rfind starting at position 0 can only match at the very start, so this is a prefix test; an
// empty prefix always matches.
bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A decimal integer from the start of the text: optional sign, then digits; the rest is ignored and no digits
// give 0. A number too long for 64 bits is damage: false, and the line is skipped.
bool leading_integer(const std::string& text, long long* out) {
    // strtoll sets errno only on failure, so it is cleared first; otherwise an ERANGE left by an
    // earlier call would reject a valid number.
    errno = 0;
    *out = std::strtoll(text.c_str(), nullptr, 10);
    // Only overflow counts as failure; text with no digits passes with 0, and range checks by the
    // callers reject it where 0 is invalid.
    return errno != ERANGE;
}

// n modulo 65536, always 0..65535.
int low_16_bits(long long n) { return static_cast<int>(static_cast<unsigned long long>(n) & 0xFFFFu); }

// Both loading and saving map the keyboard flag through here, so a "keyboard." line always reaches
// the keyboard table.
GBBindingCaptureDevice device_of(bool keyboard) {
    return keyboard ? GBBindingCaptureDevice::Keyboard : GBBindingCaptureDevice::Controller;
}

// Skip leaves the binding slot untouched; Apply writes the parsed binding, which may be None.
enum class BindingParse { Skip, Apply };

// One binding value for the given device; Skip leaves the slot as it is.
BindingParse parse_binding_value(const std::string& value, bool keyboard, GBInputBinding* out) {
    // "none" is accepted on keyboard and controller lines alike and clears the slot.
    if (value == "none") {
        *out = {GBInputBindingKind::None, 0};
        return BindingParse::Apply;
    }
    if (keyboard) {
        // A keyboard line accepts only "key:"; a "button:" or "axis:" value on a keyboard line is
        // skipped.
        if (!starts_with(value, "key:")) return BindingParse::Skip;
        long long n = 0;
        // The text after "key:" is read; "key:abc" gives 0, which the range check below rejects.
        if (!leading_integer(value.substr(4), &n)) return BindingParse::Skip;
        // The number is wrapped to 16 bits before the range check: "key:65537" becomes 1 and is
        // accepted, while "key:-1" becomes 65535 and is skipped.
        const int code = low_16_bits(n);
        // Only key codes 1 to 511 are kept.
        if (code < 1 || code > 511) return BindingParse::Skip;
        *out = {GBInputBindingKind::Key, static_cast<int16_t>(code)};
        return BindingParse::Apply;
    }
    if (starts_with(value, "button:")) {
        long long n = 0;
        if (!leading_integer(value.substr(7), &n)) return BindingParse::Skip;
        const int code = low_16_bits(n);
        // low_16_bits is never negative, so this leaves 0 to SDL_CONTROLLER_BUTTON_MAX - 1.
        if (code > SDL_CONTROLLER_BUTTON_MAX - 1) return BindingParse::Skip;
        *out = {GBInputBindingKind::Button, static_cast<int16_t>(code)};
        return BindingParse::Apply;
    }
    if (starts_with(value, "axis:")) {
        const std::string parts = value.substr(5);
        const size_t colon = parts.find(':');
        // "axis:<n>" with no sign part clears the slot instead of skipping the line.
        if (colon == std::string::npos) {
            *out = {GBInputBindingKind::None, 0};
            return BindingParse::Apply;
        }
        long long n = 0;
        if (!leading_integer(parts.substr(0, colon), &n)) return BindingParse::Skip;
        const int code = low_16_bits(n);
        // Axis numbers must be below GB_CONTROLLER_AXES.
        if (code >= GB_CONTROLLER_AXES) return BindingParse::Skip;
        // Only exactly "+" means positive; "axis:1:-", "axis:1:" and "axis:1:x" all become
        // AxisNegative on axis 1.
        const bool positive = parts.substr(colon + 1) == "+";
        *out = {positive ? GBInputBindingKind::AxisPositive : GBInputBindingKind::AxisNegative,
                static_cast<int16_t>(code)};
        return BindingParse::Apply;
    }
    // Any other controller value, such as "key:5", is skipped.
    return BindingParse::Skip;
}

// "keyboard.<action>.<slot>" or "controller.<action>.<slot>". Returns false when the key names no slot.
bool parse_binding_key(const std::string& key, bool* keyboard, GBInputAction* action, int* slot) {
    size_t prefix = 0;
    if (starts_with(key, kKeyboardPrefix)) {
        *keyboard = true;
        prefix = std::strlen(kKeyboardPrefix);
    } else if (starts_with(key, kControllerPrefix)) {
        *keyboard = false;
        prefix = std::strlen(kControllerPrefix);
    } else {
        return false;
    }
    // The last dot separates the action name from the slot number. "keyboard.5" fails here because
    // that dot sits inside the prefix.
    const size_t dot = key.rfind('.');
    if (dot == std::string::npos || dot < prefix) return false;
    // The action name must be one that parse_input_action_name accepts.
    if (!parse_input_action_name(key.substr(prefix, dot - prefix).c_str(), action)) return false;
    long long n = 0;
    // Slots run from 0 to GB_BINDING_SLOTS - 1; trailing text is ignored, so "keyboard.x.1z" names
    // slot 1.
    if (!leading_integer(key.substr(dot + 1), &n) || n < 0 || n >= GB_BINDING_SLOTS) return false;
    *slot = static_cast<int>(n);
    return true;
}

// Lets load_runtime_preferences know after reading whether the file had any controller line for
// TogglePortUi.
struct LoadState {
    bool port_ui_controller_line_applied = false;
};

// The caller has already trimmed the line; blank lines, "#" comments and lines without "=" are
// ignored.
void apply_line(const std::string& line, LoadState* state) {
    if (line.empty() || line[0] == '#') return;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    // Key and value are trimmed separately, so "audio.muted = 1" is read the same as
    // "audio.muted=1".
    const std::string key = trim_ascii(line.substr(0, eq));
    const std::string value = trim_ascii(line.substr(eq + 1));
    if (key.empty()) return;

    if (key == "audio.enabled") {
        // Any value other than exactly "0", including an empty one, turns these flags on.
        set_audio_output_enabled(value != "0");
    } else if (key == "audio.muted") {
        set_audio_muted(value != "0");
    } else if (key == "audio.latency_ms") {
        long long n = 0;
        // Latency must be 1 to UINT32_MAX; 0 or a negative value leaves the default of 80 set by
        // reset_remembered_settings.
        if (leading_integer(value, &n) && n > 0 && n <= UINT32_MAX) set_audio_latency_ms(static_cast<uint32_t>(n));
    } else if (key == "audio.volume_percent") {
        long long n = 0;
        if (leading_integer(value, &n) && n >= 0) {
            set_audio_volume_percent(n > kMaxVolumePercent ? kMaxVolumePercent : static_cast<int>(n));
        }
    } else if (key == "audio.device_name") {
        // The device name is stored as written and may be empty.
        set_audio_target_device_name(value);
    } else if (key == "savestate.slot") {
        long long n = 0;
        if (leading_integer(value, &n) && n >= 0 && n < GB_SAVESTATE_SLOTS) set_savestate_slot(static_cast<int>(n));
    } else {
        // Every other key is tried as a binding; keys that name no slot, or that this code does
        // not know, are dropped silently.
        bool keyboard = false;
        GBInputAction action = GBInputAction::Right;
        int slot = 0;
        if (!parse_binding_key(key, &keyboard, &action, &slot)) return;
        GBInputBinding binding = {GBInputBindingKind::None, 0};
        if (parse_binding_value(value, keyboard, &binding) == BindingParse::Skip) return;
        restore_binding_slot(device_of(keyboard), action, slot, binding);
        // The flag is set even when the value is "none": the file has decided this action, so the
        // migration below must not act.
        if (!keyboard && action == GBInputAction::TogglePortUi) state->port_ui_controller_line_applied = true;
    }
}

// Runs before the file is read, so keys missing from the file, or a missing file, leave these
// defaults in place.
void reset_remembered_settings() {
    set_audio_output_enabled(true);
    set_audio_muted(false);
    set_audio_latency_ms(80);
    set_audio_volume_percent(100);
    set_audio_target_device_name("");
    set_default_input_bindings();
    set_savestate_slot(0);
    clear_savestate_status();
    frontend_set_max_speed_mode(false);
}

}  // namespace

// Compares bytes directly, so the result does not depend on the C locale.
bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string trim_ascii(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && is_ascii_space(text[begin])) ++begin;
    while (end > begin && is_ascii_space(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Writes the form parse_binding_value reads: an AxisPositive binding on axis 3 becomes "axis:3:+".
// Every other kind, None included, becomes "none".
std::string binding_config_value(GBInputBinding binding) {
    const std::string code = std::to_string(binding.code);
    switch (binding.kind) {
        case GBInputBindingKind::Key: return "key:" + code;
        case GBInputBindingKind::Button: return "button:" + code;
        case GBInputBindingKind::AxisPositive: return "axis:" + code + ":+";
        case GBInputBindingKind::AxisNegative: return "axis:" + code + ":-";
        default: return "none";
    }
}

// When SDL gives no preference folder, the bare file name is used, relative to the working
// directory.
std::string runtime_preferences_path(void) {
    std::filesystem::path path;
    char* folder = SDL_GetPrefPath("corvalux", "runtime");
    if (folder && *folder) {
        path = std::filesystem::path(folder) / kFileName;
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);  // a failure shows when the file is opened
    } else {
        path = kFileName;
    }
    SDL_free(folder);
    return path.lexically_normal().string();
}

// After the file has been read, the joypad state is recomputed whether the file opened or not.
void load_runtime_preferences(void) {
    reset_remembered_settings();
    const std::string path = runtime_preferences_path();
    // A file that cannot be opened leaves every setting at its default.
    std::FILE* f = path.empty() ? nullptr : vexa_open_input_file(path.c_str()).file;
    if (f) {
        LoadState state;
        // fgets keeps the line feed; the trim below removes it before apply_line checks for "#"
        // and empty lines.
        char buffer[kLineChars + 1];
        while (std::fgets(buffer, sizeof(buffer), f)) apply_line(trim_ascii(buffer), &state);
        std::fclose(f);
        // Files from before the game-panel shortcut had the right stick on the menu's second slot.
        const GBInputBinding menu =
            binding_table(GBBindingCaptureDevice::Controller)[input_action_index(GBInputAction::ToggleMenu)][1];
        // The second controller slot of ToggleMenu is cleared only when it still holds the right
        // stick button and no TogglePortUi controller line was read.
        if (!state.port_ui_controller_line_applied && menu.kind == GBInputBindingKind::Button &&
            menu.code == SDL_CONTROLLER_BUTTON_RIGHTSTICK) {
            restore_binding_slot(GBBindingCaptureDevice::Controller, GBInputAction::ToggleMenu, 1,
                                 {GBInputBindingKind::None, 0});
        }
    }
    update_effective_joypad_state();
}

void save_runtime_preferences(void) {
    const std::string path = runtime_preferences_path();
    // With an empty path nothing is written.
    if (path.empty()) return;
    std::string text;
    // Appends "key=value" and a line feed for each setting, building the whole file in memory
    // first.
    const auto line = [&text](const char* key, const std::string& value) { text += key + ("=" + value) + "\n"; };
    line("audio.enabled", audio_output_enabled() ? "1" : "0");
    line("audio.muted", audio_muted() ? "1" : "0");
    line("audio.latency_ms", std::to_string(audio_latency_ms()));
    // The volume is cast to unsigned before it is turned into text.
    line("audio.volume_percent", std::to_string(static_cast<unsigned>(audio_volume_percent())));
    line("audio.device_name", audio_target_device_name());
    line("savestate.slot", std::to_string(savestate_slot()));
    // Every slot is written, empty ones as "none", so after a load the tables match what was
    // saved.
    for (const bool keyboard : {true, false}) {
        const GBBindingTable& table = binding_table(device_of(keyboard));
        for (int a = 0; a < GB_INPUT_ACTION_COUNT; ++a) {
            for (int s = 0; s < GB_BINDING_SLOTS; ++s) {
                const std::string key = std::string(keyboard ? "keyboard." : "controller.") +
                                        input_action_config_name(static_cast<GBInputAction>(a)) + "." +
                                        std::to_string(s);
                line(key.c_str(), binding_config_value(table[a][s]));
            }
        }
    }
    // Written whole beside the file and then moved over it: a full disk keeps the previous preferences.
    const GBStagedBlock block{text.data(), text.size()};
    // Any status other than Replaced is reported on stderr.
    if (vexa_write_staged_file(path.c_str(), &block, 1).status != GBStagedStatus::Replaced) {
        std::fprintf(stderr, "[SDL] Failed to save runtime prefs to %s\n", path.c_str());
    }
}
