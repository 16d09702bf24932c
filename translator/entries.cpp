/*
 * Turns the extra entry-point file into EntryPoint records. load_entries reads the whole file into
 * memory, up to 16 MiB, and passes the text to parse_entries. parse_entries cuts '#' comments,
 * skips blank lines and requires each remaining line to be exactly bank:address in hexadecimal,
 * with trailing blanks allowed. The first bad line stops the parse with a message that names its
 * 1-based line number, and entries pushed before it stay in *out.
 */
#include "translator/entries.h"

#include <cctype>
#include <cstdio>

namespace xlat {

namespace {

// MBC5 numbers 512 banks.
constexpr unsigned kMaxEntryBank = 0x1FF;

// Reads up to `max_digits` hexadecimal digits; false when there are none or too many.
bool read_hex(const std::string& s, size_t* pos, int max_digits, unsigned* value) {
    unsigned v = 0;
    int digits = 0;
    while (*pos < s.size() && std::isxdigit(static_cast<unsigned char>(s[*pos]))) {
        // The count is checked before the digit is added, so a fourth bank digit fails instead of
        // wrapping: "1FF" gives 511, "0200" fails.
        if (++digits > max_digits) return false;
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[*pos])));
        v = v * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
        ++*pos;
    }
    *value = v;
    return digits > 0;
}

void skip_blanks(const std::string& s, size_t* pos) {
    while (*pos < s.size() && (s[*pos] == ' ' || s[*pos] == '\t' || s[*pos] == '\r')) ++*pos;
}

}  // namespace

bool parse_entries(const std::string& text, std::vector<EntryPoint>* out, std::string* error) {
    size_t start = 0;
    int line_no = 0;
    // The loop uses `<=` so that text ending in '\n' still yields its empty last line, which the
    // blank check below then ends on.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        ++line_no;
        start = end + 1;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        size_t pos = 0;
        skip_blanks(line, &pos);
        if (pos == line.size()) {
            if (end == text.size()) break;
            continue;
        }
        unsigned bank = 0, addr = 0;
        // The bank takes at most three digits and must not pass 0x1FF: "03:4A10" gives bank 3 and
        // address 0x4A10, while "200:4000" fails.
        bool ok = read_hex(line, &pos, 3, &bank) && bank <= kMaxEntryBank;
        ok = ok && pos < line.size() && line[pos] == ':';
        if (ok) ++pos;
        ok = ok && read_hex(line, &pos, 4, &addr);
        if (ok) skip_blanks(line, &pos);
        if (!ok || pos != line.size()) {
            *error = "line " + std::to_string(line_no) + ": expected bank:address in hexadecimal, got \"" + line + "\"";
            return false;
        }
        if (addr >= 0x8000) {
            *error = "line " + std::to_string(line_no) + ": address " + line.substr(0, pos) +
                     " is not in the cartridge ROM area";
            return false;
        }
        // Bank 0 with a switchable-area address such as "00:4000" is accepted; only a nonzero bank
        // below 0x4000 is rejected.
        if (addr < 0x4000 && bank != 0) {
            *error = "line " + std::to_string(line_no) + ": home-area address needs bank 00";
            return false;
        }
        out->push_back(EntryPoint{static_cast<int>(bank), static_cast<uint16_t>(addr), line_no});
        if (end == text.size()) break;
    }
    return true;
}

bool load_entries(const std::string& path, std::vector<EntryPoint>* out, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = "cannot open " + path;
        return false;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, n);
        // The size is checked after each 4 KiB append, so reading stops soon after the limit is
        // passed.
        if (text.size() > (size_t{16} << 20)) {
            std::fclose(f);
            *error = path + " is too large for an entries file";
            return false;
        }
    }
    std::fclose(f);
    if (!parse_entries(text, out, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

}  // namespace xlat
