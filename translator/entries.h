// The file of extra entry points: one "bank:address" a line in hexadecimal ("03:4A10", banks up to 1FF); '#' starts a
// comment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xlat {

struct EntryPoint {
    int bank = 0;
    uint16_t addr = 0;
    int line = 0;
};

// Parses the text of an entries file. Malformed lines fail the whole parse with a message naming the line.
bool parse_entries(const std::string& text, std::vector<EntryPoint>* out, std::string* error);

bool load_entries(const std::string& path, std::vector<EntryPoint>* out, std::string* error);

}  // namespace xlat
