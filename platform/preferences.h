// The preferences file: audio settings, the savestate slot and every binding slot, one "key=value" a line.
// Main thread only.
#pragma once

#include <string>

#include "platform/bindings.h"

// Resets the remembered settings to their defaults, then applies the file.
void load_runtime_preferences(void);
void save_runtime_preferences(void);
// Empty when there is no usable location.
std::string runtime_preferences_path(void);
// Space, tab, line feed, vertical tab, form feed, carriage return.
bool is_ascii_space(char c);
// Removes ASCII white space at both ends.
std::string trim_ascii(const std::string& text);
// A binding as the file stores it: "key:%d", "button:%d", "axis:%d:+", "axis:%d:-" or "none".
std::string binding_config_value(GBInputBinding binding);
