// In-memory persistence callbacks: blocks stored by name, every call logged.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/context.h"

struct FakePlatform {
    std::map<std::string, std::vector<uint8_t>> battery;
    std::map<std::string, std::vector<uint8_t>> rtc;
    std::vector<std::string> calls;  // "load-ram:NAME", "save-rtc:NAME", ...
    bool saves_fail = false;

    // Installs the table; only one fake is active at a time.
    void install(GBContext* ctx);
    GBPlatformCallbacks table();
};
