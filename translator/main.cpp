// The translator: turns a cartridge image into C++ sources for the runtime.
//
//   orlenvale_translate --rom IMAGE --out DIR [--entries FILE] [--entered FILE] [--units N] [--max-body N]
//                       [--quiet]
//
// --entered takes the list of a discovery run (orlenvale_discover): addresses where a run entered the code.
// Writes DIR/translated_data.cpp, DIR/translated_dispatch.cpp, DIR/translated_code_NN.cpp (N files) and
// DIR/translation_report.txt.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "translator/emit.h"

namespace {

// Shown for an unknown argument, a flag given as the last argument with no value, or a missing
// --rom or --out. In each case main exits with 2.
void usage() {
    std::fprintf(stderr,
                 "usage: orlenvale_translate --rom IMAGE --out DIR [--entries FILE] [--entered FILE] [--units N] "
                 "[--max-body N] [--quiet]\n");
}

// Writes through a temporary file so that a failed run never leaves a half-written source behind.
bool write_file(const std::string& path, const std::string& text) {
    // The temporary file sits beside the target, so the rename stays in the same directory and
    // replaces the target only after a full write and close.
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "orlenvale_translate: cannot write %s\n", tmp.c_str());
        return false;
    }
    // A short write is caught by comparing counts, and the file is still closed before the error
    // is reported.
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "orlenvale_translate: cannot write %s\n", path.c_str());
        // The temporary file is deleted on every failure after it was opened.
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

// Parses a base-10 count in the inclusive range lo..hi. Trailing characters such as "12x" are
// rejected, and an overflowing value is clamped by strtol above every hi used here, so it fails
// too.
bool parse_count(const char* s, int lo, int hi, int* out) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (!end || *end || v < lo || v > hi) return false;
    *out = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string rom, out_dir, entries, entered;
    // Defaults: 8 code units and at most 256 instructions per body.
    int units = 8, max_body = 256;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--rom" && has_value) rom = argv[++i];
        else if (a == "--out" && has_value) out_dir = argv[++i];
        else if (a == "--entries" && has_value) entries = argv[++i];
        else if (a == "--entered" && has_value) entered = argv[++i];
        else if (a == "--units" && has_value) {
            // Range errors exit with 2, like usage errors; failures to load or write exit with 1.
            if (!parse_count(argv[++i], 1, 256, &units)) {
                std::fprintf(stderr, "orlenvale_translate: --units takes 1 to 256\n");
                return 2;
            }
        } else if (a == "--max-body" && has_value) {
            if (!parse_count(argv[++i], 1, 65536, &max_body)) {
                std::fprintf(stderr, "orlenvale_translate: --max-body takes 1 to 65536\n");
                return 2;
            }
        } else if (a == "--quiet") {
            quiet = true;
        } else {
            usage();
            return 2;
        }
    }
    if (rom.empty() || out_dir.empty()) {
        usage();
        return 2;
    }

    xlat::Image image;
    std::string error;
    if (!xlat::load_image(rom, &image, &error)) {
        std::fprintf(stderr, "orlenvale_translate: %s\n", error.c_str());
        return 1;
    }
    std::vector<xlat::EntryPoint> extra, run;
    // A failure in the entries file stops before the entered list is read. Either failure leaves
    // its message in error.
    if ((!entries.empty() && !xlat::load_entries(entries, &extra, &error)) ||
        (!entered.empty() && !xlat::load_entries(entered, &run, &error))) {
        std::fprintf(stderr, "orlenvale_translate: %s\n", error.c_str());
        return 1;
    }

    xlat::Program prog;
    xlat::discover_with_run(&prog, image, extra, run);
    // Layout works on the routines' raw material that discovery filled in: decoded nodes and
    // entries.
    xlat::layout(&prog, units, static_cast<size_t>(max_body));

    // The files are written in order, and the first failure skips all later writes. Code units are
    // numbered from 00 to units - 1.
    bool ok = write_file(out_dir + "/translated_data.cpp", xlat::emit_data_unit(prog));
    ok = ok && write_file(out_dir + "/translated_dispatch.cpp", xlat::emit_dispatch_unit(prog));
    for (int u = 0; ok && u < prog.units; ++u) {
        char name[64];
        std::snprintf(name, sizeof name, "/translated_code_%02d.cpp", u);
        ok = write_file(out_dir + name, xlat::emit_code_unit(prog, u));
    }
    const std::string report = xlat::make_report(prog);
    ok = ok && write_file(out_dir + "/translation_report.txt", report);
    if (!ok) return 1;
    // The report is printed only after every file was written.
    if (!quiet) std::fputs(report.c_str(), stdout);
    return 0;
}
