// Scratch files for tests: one directory per process, names unique per test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A path in the scratch directory, prefixed with the running test's name.
std::string temp_path(const std::string& name);
std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
std::string read_text(const std::string& path);
// Replaces every "%s" in `pattern` with `value`.
std::string substitute(std::string pattern, const std::string& value);
// The lines of a text, without their line feeds.
std::vector<std::string> lines_of(const std::string& text);
