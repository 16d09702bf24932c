// The one active game controller and the label family its type or name suggests.
#include "platform/controllers.h"

#include <cctype>
#include <cstdio>

#include "platform/bindings.h"
#include "platform/input.h"

namespace {

// The single open controller; open_controller_index replaces it and clear_controller_state closes
// it. The name, type and profile below are cached copies, set by refresh_controller_profile.
SDL_GameController* g_controller = nullptr;
std::string g_controller_name;
SDL_GameControllerType g_controller_type = SDL_CONTROLLER_TYPE_UNKNOWN;
GBControllerLabelProfile g_controller_label_profile = GBControllerLabelProfile::Generic;

// One lowercase substring and the label family it implies.
struct NameHint {
    const char* word;
    GBControllerLabelProfile profile;
};

// First match wins, in this order.
constexpr NameHint kNameHints[] = {
    {"xbox", GBControllerLabelProfile::Xbox},
    {"xinput", GBControllerLabelProfile::Xbox},
    {"stadia", GBControllerLabelProfile::Xbox},
    {"luna", GBControllerLabelProfile::Xbox},
    {"shield", GBControllerLabelProfile::Xbox},
    {"kishi", GBControllerLabelProfile::Xbox},
    {"odin", GBControllerLabelProfile::Xbox},
    {"retroid", GBControllerLabelProfile::Xbox},
    {"playstation", GBControllerLabelProfile::PlayStation},
    {"dualshock", GBControllerLabelProfile::PlayStation},
    {"dualsense", GBControllerLabelProfile::PlayStation},
    {"ps3", GBControllerLabelProfile::PlayStation},
    {"ps4", GBControllerLabelProfile::PlayStation},
    {"ps5", GBControllerLabelProfile::PlayStation},
    {"switch", GBControllerLabelProfile::Nintendo},
    {"joy-con", GBControllerLabelProfile::Nintendo},
    {"joycon", GBControllerLabelProfile::Nintendo},
    {"nintendo", GBControllerLabelProfile::Nintendo},
};

// Keyboards and keypads that present themselves as game controllers would steal the keyboard's role.
bool names_a_keyboard(const char* name) {
    // Any of the three words, in any case, rejects the device; a null name never matches.
    return string_contains_case_insensitive(name, "qwerty") || string_contains_case_insensitive(name, "keyboard") ||
           string_contains_case_insensitive(name, "keypad");
}

}  // namespace

SDL_GameController* active_controller(void) { return g_controller; }
const std::string& controller_name(void) { return g_controller_name; }
SDL_GameControllerType controller_type(void) { return g_controller_type; }
GBControllerLabelProfile controller_label_profile(void) { return g_controller_label_profile; }

// The SDL type decides first, and only types not listed fall through to the name, where the first
// word of kNameHints that it contains wins. A null or empty name gives Generic, and so does an
// unlisted type named "Wireless Controller", since it contains none of the words.
GBControllerLabelProfile controller_label_profile_for(int type, const char* name) {
    switch (type) {
        case SDL_CONTROLLER_TYPE_XBOX360:
        case SDL_CONTROLLER_TYPE_XBOXONE:
        case SDL_CONTROLLER_TYPE_AMAZON_LUNA:
        case SDL_CONTROLLER_TYPE_GOOGLE_STADIA:
        case SDL_CONTROLLER_TYPE_NVIDIA_SHIELD: return GBControllerLabelProfile::Xbox;
        case SDL_CONTROLLER_TYPE_PS3:
        case SDL_CONTROLLER_TYPE_PS4:
        case SDL_CONTROLLER_TYPE_PS5: return GBControllerLabelProfile::PlayStation;
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO:
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_LEFT:
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT:
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR: return GBControllerLabelProfile::Nintendo;
        default: break;
    }
    for (const NameHint& hint : kNameHints) {
        if (string_contains_case_insensitive(name, hint.word)) return hint.profile;
    }
    return GBControllerLabelProfile::Generic;
}

// Indexed by the SDL type number; 0, negatives and numbers past the table all give "Unknown".
const char* controller_type_name(int type) {
    static const char* const kNames[] = {
        "Unknown",      "Xbox 360",     "Xbox One",      "PlayStation 3",  "PlayStation 4",
        "Nintendo Switch Pro", "Virtual", "PlayStation 5", "Luna",         "Stadia",
        "NVIDIA Shield", "Joy-Con Left", "Joy-Con Right", "Joy-Con Pair",
    };
    if (type < 1 || type >= static_cast<int>(sizeof(kNames) / sizeof(kNames[0]))) return "Unknown";
    return kNames[type];
}

// With no controller, the cached fields return to their empty defaults. Otherwise a null or empty
// name is stored as "Controller".
void refresh_controller_profile(void) {
    if (!g_controller) {
        g_controller_type = SDL_CONTROLLER_TYPE_UNKNOWN;
        g_controller_label_profile = GBControllerLabelProfile::Generic;
        g_controller_name.clear();
        return;
    }
    g_controller_type = SDL_GameControllerGetType(g_controller);
    const char* name = SDL_GameControllerName(g_controller);
    g_controller_label_profile = controller_label_profile_for(static_cast<int>(g_controller_type), name);
    g_controller_name = name && *name ? name : "Controller";
    std::fprintf(stderr, "[SDL] Controller: %s [%s]\n", g_controller_name.c_str(),
                 controller_type_name(static_cast<int>(g_controller_type)));
}

// Closing also releases every controller-held slot and zeroes the axis values. The joypad bytes
// are then recomputed, so no Game Boy input stays held once the controller is gone.
void clear_controller_state(void) {
    if (g_controller) SDL_GameControllerClose(g_controller);
    g_controller = nullptr;
    clear_controller_pressed_state();
    g_controller_type = SDL_CONTROLLER_TYPE_UNKNOWN;
    g_controller_label_profile = GBControllerLabelProfile::Generic;
    g_controller_name.clear();
    update_effective_joypad_state();
}

// The new device is opened and checked before the old one is closed, so a rejected device leaves
// the current controller in place.
bool open_controller_index(int device_index) {
    if (device_index < 0 || device_index >= SDL_NumJoysticks()) return false;
    if (!SDL_IsGameController(device_index)) return false;
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    if (!controller) return false;
    // A device whose name looks like a keyboard is closed again and reported as not opened, so
    // open_first_available_controller moves on to the next index.
    if (names_a_keyboard(SDL_GameControllerName(controller))) {
        SDL_GameControllerClose(controller);
        return false;
    }
    clear_controller_state();
    g_controller = controller;
    refresh_controller_profile();
    return true;
}

// Keeps an existing controller. Otherwise it tries the indices in order and stops at the first one
// that opens.
void open_first_available_controller(void) {
    if (g_controller) return;
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (open_controller_index(i)) return;
    }
}

// Returns -1 when there is no controller or no joystick; handle_controller_device compares device
// events against this value.
SDL_JoystickID active_controller_instance_id(void) {
    if (!g_controller) return -1;
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(g_controller);
    return joystick ? SDL_JoystickInstanceID(joystick) : -1;
}

// Works on lowercased copies, so the inputs stay unchanged, and an empty word returns false rather
// than matching everything.
bool string_contains_case_insensitive(const char* text, const char* word) {
    if (!text || !word || !*text || !*word) return false;
    std::string haystack(text), needle(word);
    for (char& c : haystack) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : needle) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return haystack.find(needle) != std::string::npos;
}
