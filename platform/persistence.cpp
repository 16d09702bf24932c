// Persistence files: the directory they live in and the platform callbacks that move them.
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/frontend.h"
#include "platform/platform_sdl.h"

int g_savestate_slot = 0;
std::string g_savestate_status;

namespace {
std::string g_persistence_dir;  // empty: beside the executable
}  // namespace

// Placeholders until persistence files land: nothing is stored, so every load finds no file.
bool sdl_load_battery_ram(GBContext*, const char*, uint8_t*, uint64_t) { return false; }
bool sdl_save_battery_ram(GBContext*, const char*, const uint8_t*, uint64_t) { return false; }
bool sdl_load_rtc_data(GBContext*, const char*, uint8_t*, uint64_t) { return false; }
bool sdl_save_rtc_data(GBContext*, const char*, const uint8_t*, uint64_t) { return false; }
void save_savestate_slot(GBContext*, int) {}
void load_savestate_slot(GBContext*, int) {}

extern "C" bool gb_platform_set_persistence_dir(const char* path) {
    if (!path || !*path) {
        g_persistence_dir.clear();
        return true;
    }
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return false;
    const std::filesystem::path normal = absolute.lexically_normal();
    // The directory is never created here: a mistyped option must not scatter save files.
    if (!std::filesystem::is_directory(normal, ec) || ec) return false;
    g_persistence_dir = normal.string();
    return true;
}
