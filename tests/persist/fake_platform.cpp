/*
 * Backs the battery-RAM and clock-record callbacks with two in-memory maps keyed by save name, and
 * logs every call. The callbacks are captureless lambdas, so table() stores the fake in a
 * file-scope pointer and each callback reaches its maps through it. The last fake to call table()
 * or install() therefore receives every later call.
 */
#include "fake_platform.h"

#include <cstring>

#include "core/platform_callbacks.h"

namespace {

FakePlatform* g_active = nullptr;

// Logs before the lookup, so misses are recorded too. A stored block whose size differs from the
// request counts as absent and leaves dst untouched.
bool load_from(std::map<std::string, std::vector<uint8_t>>& store, const char* kind, const char* name, uint8_t* dst,
               uint64_t size) {
    g_active->calls.push_back(std::string("load-") + kind + ":" + name);
    const auto it = store.find(name);
    if (it == store.end() || it->second.size() != size) return false;
    std::memcpy(dst, it->second.data(), size);
    return true;
}

bool save_to(std::map<std::string, std::vector<uint8_t>>& store, const char* kind, const char* name,
             const uint8_t* src, uint64_t size) {
    g_active->calls.push_back(std::string("save-") + kind + ":" + name);
    // A forced failure is still logged, and it keeps any block already stored under that name.
    if (g_active->saves_fail) return false;
    store[name].assign(src, src + size);
    return true;
}

}  // namespace

GBPlatformCallbacks FakePlatform::table() {
    g_active = this;
    GBPlatformCallbacks t = {};
    t.load_battery_ram = [](GBContext*, const char* n, uint8_t* d, uint64_t s) {
        return load_from(g_active->battery, "ram", n, d, s);
    };
    t.save_battery_ram = [](GBContext*, const char* n, const uint8_t* d, uint64_t s) {
        return save_to(g_active->battery, "ram", n, d, s);
    };
    t.load_rtc_data = [](GBContext*, const char* n, uint8_t* d, uint64_t s) {
        return load_from(g_active->rtc, "rtc", n, d, s);
    };
    t.save_rtc_data = [](GBContext*, const char* n, const uint8_t* d, uint64_t s) {
        return save_to(g_active->rtc, "rtc", n, d, s);
    };
    return t;
}

void FakePlatform::install(GBContext* ctx) {
    const GBPlatformCallbacks t = table();
    gb_set_platform_callbacks(ctx, &t);
}
