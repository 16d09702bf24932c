/*
 * Parses one JSON object with a recursive-descent Reader that holds a position and a sticky ok
 * flag. Once the flag drops, helpers return early or carry on harmlessly, and only the final check
 * decides. Values of nested objects are written into the output map under dotted paths as they are
 * read. Values inside lists are rendered to text instead. flatten_json parses twice: once to fill
 * the map, and once over the top-level members only, to record their order.
 */
#include "json_reader.h"

#include <cctype>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

struct Reader {
    // Borrowed reference, so the Reader must not outlive the text it reads.
    const std::string& s;
    size_t at = 0;
    // Never set back to true, so one error anywhere fails the whole document.
    bool ok = true;

    void space() {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\r' || s[at] == '\t')) ++at;
    }
    bool take(char c) {
        space();
        if (at < s.size() && s[at] == c) return ++at, true;
        return false;
    }
    void expect(char c) {
        if (!take(c)) ok = false;
    }
    // Does not skip whitespace, because value() has already done so before trying the literals.
    bool word(const char* w) {
        const std::string text(w);
        if (s.compare(at, text.size(), text) != 0) return false;
        at += text.size();
        return true;
    }

    // Returns "str:" followed by decimal code points separated by spaces, so "Ab" gives "str:65
    // 98". Raw control characters and raw bytes of 0x80 and above are refused.
    std::string string_value() {
        std::string points;
        if (!take('"')) return ok = false, points;
        while (ok) {
            if (at >= s.size()) return ok = false, points;
            const auto c = static_cast<unsigned char>(s[at++]);
            if (c == '"') break;
            if (c < 0x20 || c >= 0x80) return ok = false, points;
            unsigned cp = c;
            if (c == '\\') {
                if (at >= s.size()) return ok = false, points;
                const char e = s[at++];
                switch (e) {
                    case '"': cp = '"'; break;
                    case '\\': cp = '\\'; break;
                    case '/': cp = '/'; break;
                    case 'b': cp = '\b'; break;
                    case 'f': cp = '\f'; break;
                    case 'n': cp = '\n'; break;
                    case 'r': cp = '\r'; break;
                    case 't': cp = '\t'; break;
                    case 'u': {
                        if (at + 4 > s.size()) return ok = false, points;
                        for (int i = 0; i < 4; ++i) {
                            if (!std::isxdigit(static_cast<unsigned char>(s[at + i]))) return ok = false, points;
                        }
                        cp = static_cast<unsigned>(std::strtoul(s.substr(at, 4).c_str(), nullptr, 16));
                        at += 4;
                        break;
                    }
                    default: return ok = false, points;
                }
            }
            points += (points.empty() ? "" : " ") + std::to_string(cp);
        }
        return "str:" + points;
    }

    // Takes only an optional minus sign and digits. A following '.' or exponent is left unread, so
    // the caller's next expected ',' or closing bracket fails. A lone "-" fails at once.
    std::string number() {
        const size_t start = at;
        if (at < s.size() && s[at] == '-') ++at;
        if (at >= s.size() || !std::isdigit(static_cast<unsigned char>(s[at]))) return ok = false, std::string();
        // A leading zero followed by another digit, as in "01", marks the document bad, but the
        // digits are still consumed.
        if (s[at] == '0' && at + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[at + 1]))) ok = false;
        while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) ++at;
        return s.substr(start, at - start);
    }

    // Objects are returned as their members so the caller can flatten them; `inner` renders them inside lists.
    std::string value(const std::string& prefix, std::map<std::string, std::string>* out, bool inner) {
        space();
        if (at >= s.size()) return ok = false, std::string();
        const char c = s[at];
        if (c == '{') {
            ++at;
            std::vector<std::pair<std::string, std::string>> members;
            if (!take('}')) {
                do {
                    std::string key = string_value();
                    if (!ok) return {};
                    key = decode_key(key);
                    expect(':');
                    // The member's path grows by its key and a dot. For example, {"a":{"b":1}}
                    // stores "a.b" -> "1", and nothing is stored under "a".
                    const std::string v = value(prefix + key + ".", out, inner);
                    members.emplace_back(key, v);
                } while (ok && take(','));
                expect('}');
            }
            // Outside lists the members are already in the map, so only a placeholder comes back.
            if (!inner) return "<object>";
            std::string text = "{";
            for (size_t i = 0; i < members.size(); ++i) {
                text += (i ? ";" : "") + members[i].first + ":" + members[i].second;
            }
            return text + "}";
        }
        std::string v;
        if (c == '[') {
            ++at;
            v = "[";
            if (!take(']')) {
                bool first = true;
                do {
                    // Items are read with inner set, so nothing inside a list reaches the map. For
                    // example, [1,{"k":2}] becomes "[1,{k:2}]".
                    v += (first ? "" : ",") + value(prefix, out, true);
                    first = false;
                } while (ok && take(','));
                expect(']');
            }
            v += "]";
        } else if (c == '"') {
            v = string_value();
        } else if (word("true")) {
            v = "true";
        } else if (word("false")) {
            v = "false";
        } else if (word("null")) {
            v = "null";
        } else {
            v = number();
        }
        // Drops the trailing dot from the path. The empty prefix of the top level means a bare
        // top-level value is never stored.
        if (!inner && !prefix.empty()) (*out)[prefix.substr(0, prefix.size() - 1)] = v;
        return v;
    }

    // Keys are plain ASCII here; their code-point form is turned back into text.
    static std::string decode_key(const std::string& points) {
        std::string key;
        size_t i = 4;  // after "str:"
        while (i < points.size()) {
            // For the last number, find returns npos, and the substring then runs to the end.
            const size_t end = points.find(' ', i);
            key += static_cast<char>(std::stoi(points.substr(i, end - i)));
            if (end == std::string::npos) break;
            i = end + 1;
        }
        return key;
    }
};

}  // namespace

std::optional<std::map<std::string, std::string>> flatten_json(const std::string& text) {
    Reader r{text};
    std::map<std::string, std::string> out;
    r.space();
    // Anything other than an object at the top, after leading whitespace, is refused before
    // parsing.
    if (r.at >= text.size() || text[r.at] != '{') return std::nullopt;
    // The top-level key order, read with a second pass over the members only.
    r.value("", &out, false);
    r.space();
    // Trailing whitespace is allowed, but any other text after the object rejects the whole
    // document.
    if (!r.ok || r.at != text.size()) return std::nullopt;

    // Runs only after a successful first pass, and walks the same members into a throwaway map
    // just to step over each value. For "{}", the first key read fails, the loop runs once with an
    // empty key, and "keys" ends up empty.
    Reader keys{text};
    keys.take('{');
    std::string order;
    std::map<std::string, std::string> ignored;
    do {
        const std::string key = Reader::decode_key(keys.string_value());
        keys.expect(':');
        keys.value(key + ".", &ignored, false);
        order += (order.empty() ? "" : ",") + key;
    } while (keys.ok && keys.take(','));
    // Written last, so a top-level member named "keys" is replaced by the order list.
    out["keys"] = order;
    return out;
}
