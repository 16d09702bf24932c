// The chained differential check of one translated program: the program runs as it normally does, its bodies
// chained directly for whole frames, beside the same image run by the interpreter alone; the two are compared
// (registers, memories, cycle counters, picture, and every byte sent over the serial port so far) at every frame
// end.
//
//   chained_<program> --frames N [--model auto|dmg|cgb] [--input FILE] [--expect-serial HEX]
//                     [--expect-serial-end HEX]
//
// FILE holds an input script in the differential runner's grammar, applied to both at every frame start. HEX is
// what the program must have sent over the serial port by the last frame (or how that must end), as hexadecimal
// digits.
// Exit 0 when every frame matched (and the serial output is the one expected), 1 at the first difference (with its
// report), 2 on a usage error.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/context.h"
#include "core/scheduler.h"
#include "diag/diff_compare.h"
#include "diag/diff_input.h"
#include "generated/exports.h"
#include "support/interpreted_frame.h"

namespace {

constexpr uint32_t kUnbounded = 0xFFFFFFFFu;

// What each side has sent over the serial port so far.
struct SerialLog {
    const GBContext* ctx = nullptr;
    std::string bytes;
};
SerialLog g_serial[2];

void keep_serial_byte(GBContext* ctx, uint8_t byte) {
    for (SerialLog& log : g_serial)
        if (log.ctx == ctx) log.bytes.push_back(static_cast<char>(byte));
}

// The first difference of two serial outputs, with the bytes around it, or "" when they agree.
std::string serial_difference(const char* a_name, const std::string& a, const char* b_name, const std::string& b) {
    if (a == b) return "";
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    auto bytes = [at](const std::string& s) {
        std::string out;
        const size_t from = at < 8 ? 0 : at - 8;
        for (size_t i = from; i < s.size() && i < at + 8; ++i) {
            char buf[8];
            std::snprintf(buf, sizeof buf, i == at ? "[%02X]" : " %02X", static_cast<uint8_t>(s[i]));
            out += buf;
        }
        return out.empty() ? std::string(" (none)") : out;
    };
    char head[128];
    std::snprintf(head, sizeof head, "serial output differs at byte %zu of %zu (%s) and %zu (%s)", at, a.size(),
                  a_name, b.size(), b_name);
    return std::string(head) + "\n  " + a_name + ":" + bytes(a) + "\n  " + b_name + ":" + bytes(b);
}

int usage(const char* why) {
    std::fprintf(stderr,
                 "chained: %s\nusage: chained --frames N [--model auto|dmg|cgb] [--input FILE] [--expect-serial HEX] "
                 "[--expect-serial-end HEX]\n",
                 why);
    return 2;
}

// The bytes of a string of hexadecimal digits; false for an odd count or another character.
bool parse_hex_bytes(const char* hex, std::string* out) {
    const size_t n = std::strlen(hex);
    if (n % 2 != 0) return false;
    for (size_t i = 0; i < n; i += 2) {
        const char pair[3] = {hex[i], hex[i + 1], 0};
        char* end = nullptr;
        const long v = std::strtol(pair, &end, 16);
        if (*end != 0 || !std::isxdigit(static_cast<unsigned char>(pair[0]))) return false;
        out->push_back(static_cast<char>(v));
    }
    return true;
}

bool read_file(const char* path, std::string* out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out->append(buf, n);
    return std::fclose(f) == 0;
}

// One frame as the driver runs it: the scheduler until the frame ends, translated bodies chained directly.
void run_translated_frame(GBContext* ctx) {
    gb_reset_frame(ctx);
    ctx->stopped = 0;
    while (!ctx->frame_done) gb_run_cycles(ctx, kUnbounded);
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t frames = 0;
    const char* model = "auto";
    const char* script_path = nullptr;
    const char* expect_serial = nullptr;
    const char* expect_serial_end = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (i + 1 >= argc) return usage("every option takes a value");
        if (std::strcmp(argv[i], "--frames") == 0) frames = std::strtoull(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--model") == 0) model = argv[++i];
        else if (std::strcmp(argv[i], "--input") == 0) script_path = argv[++i];
        else if (std::strcmp(argv[i], "--expect-serial") == 0) expect_serial = argv[++i];
        else if (std::strcmp(argv[i], "--expect-serial-end") == 0) expect_serial_end = argv[++i];
        else return usage("unknown option");
    }
    if (frames == 0) return usage("--frames needs a number above 0");
    std::string expected_serial, expected_end;
    if ((expect_serial && !parse_hex_bytes(expect_serial, &expected_serial)) ||
        (expect_serial_end && !parse_hex_bytes(expect_serial_end, &expected_end)))
        return usage("--expect-serial and --expect-serial-end take pairs of hexadecimal digits");

    GBConfig config = *Orlenvale_default_config();
    if (std::strcmp(model, "dmg") == 0) {
        config.model = GB_MODEL_DMG;
        config.cgb_compatibility_mode = 0;
    } else if (std::strcmp(model, "cgb") == 0) {
        config.model = GB_MODEL_CGB;
        config.cgb_compatibility_mode = config.cgb_supported == 0 ? 1 : 0;
    } else if (std::strcmp(model, "auto") == 0) {
        config.model = config.cgb_supported;
        config.cgb_compatibility_mode = 0;
    } else {
        return usage("unknown model");
    }

    static GBDiffInputScript script;
    char message[GB_DIFF_MESSAGE_SIZE] = {};
    std::string text;
    if (script_path && !read_file(script_path, &text)) return usage("cannot read the input script");
    if (!gb_diff_parse_input_script(text.c_str(), &script, message)) return usage(message);

    GBContext* translated = gb_context_create(&config);
    GBContext* interpreted = gb_context_create(&config);
    if (!translated || !interpreted) {
        std::fprintf(stderr, "chained: cannot create the contexts\n");
        return 1;
    }
    Orlenvale_init(translated);
    Orlenvale_init(interpreted);
    g_serial[0].ctx = translated;
    g_serial[1].ctx = interpreted;
    translated->callbacks.serial_byte = interpreted->callbacks.serial_byte = keep_serial_byte;
    uint16_t translated_pad = 0xFFFF, interpreted_pad = 0xFFFF;
    if (script_path) {
        translated->joypad_override = reinterpret_cast<const uint8_t*>(&translated_pad);
        interpreted->joypad_override = reinterpret_cast<const uint8_t*>(&interpreted_pad);
    }

    int status = 0;
    for (uint64_t frame = 1; frame <= frames; ++frame) {
        if (script_path) {
            gb_diff_apply_input_state(&script, translated, &translated_pad);
            gb_diff_apply_input_state(&script, interpreted, &interpreted_pad);
        }
        run_translated_frame(translated);
        run_interpreted_frame(interpreted);
        // Whether the last pass ended on `stopped` says how each side was driven, not what the guest did.
        translated->stopped = interpreted->stopped = 0;
        const std::string serial = serial_difference("translated", g_serial[0].bytes, "interpreter", g_serial[1].bytes);
        if (!serial.empty()) {
            std::fprintf(stderr, "[CHAINED] Mismatch at the end of frame %llu: %s\n",
                         static_cast<unsigned long long>(frame), serial.c_str());
            status = 1;
            break;
        }
        if (!gb_diff_compare_contexts(translated, interpreted, true, message)) {
            std::fprintf(stderr, "[CHAINED] Mismatch at the end of frame %llu: %s\n",
                         static_cast<unsigned long long>(frame), message);
            gb_diff_print_state(stderr, "Translated", translated);
            gb_diff_print_state(stderr, "Interpreter", interpreted);
            status = 1;
            break;
        }
        ++script.current_frame;
    }
    if (status == 0 && expect_serial_end) {
        const std::string& sent = g_serial[0].bytes;
        const size_t tail = sent.size() < expected_end.size() ? sent.size() : expected_end.size();
        const std::string serial =
            serial_difference("sent, last bytes", sent.substr(sent.size() - tail), "expected end", expected_end);
        if (!serial.empty()) {
            std::fprintf(stderr, "[CHAINED] The program did not end as expected: %s\n", serial.c_str());
            status = 1;
        }
    }
    if (status == 0 && expect_serial) {
        const std::string serial = serial_difference("sent", g_serial[0].bytes, "expected", expected_serial);
        if (!serial.empty()) {
            std::fprintf(stderr, "[CHAINED] Both runs sent other bytes than expected: %s\n",
                         serial.c_str());
            status = 1;
        }
    }
    if (status == 0) {
        std::fprintf(stderr, "[CHAINED] Matched translated and interpreter execution for %llu frames (%zu serial bytes)\n",
                     static_cast<unsigned long long>(frames), g_serial[0].bytes.size());
    }
    gb_context_destroy(translated);
    gb_context_destroy(interpreted);
    return status;
}
