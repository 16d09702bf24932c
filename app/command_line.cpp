/*
 * Turns the argument vector into run settings, process-wide switches and an edited copy of the
 * default configuration. gb_redirect_log_file must run first, because it alone acts on
 * "--log-file". gb_parse_command_line then scans the arguments once, left to right, looks each one
 * up in kOptions and calls its handler. apply_after_scan then copies the default configuration,
 * applies the collected settings and picks the model. Some handlers act at once on global switches
 * or the platform layer, while others only record into GBRunSettings for the post-scan step, and
 * gb_run_mode derives the run mode from the finished settings.
 */
#include "app/command_line.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "generated/exports.h"
#include "core/context.h"
#include "core/switches.h"
#include "diag/trace.h"
#include "platform/platform_sdl.h"

namespace {

using Apply = bool (*)(GBRunSettings& s, const char* value);

// One table entry: the exact argument text, whether the next argument is taken as its value, and
// the handler, which returns false to end the parse with failure.
struct Option {
    const char* name;
    // The value is taken whatever it looks like: "--limit --trace" gives --limit the text
    // "--trace", which parses to 0, and --trace itself is never applied.
    bool takes_value;
    Apply apply;
};

// Widens for the %llu format, whose argument must be unsigned long long.
unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// Shared failure path for --native-presentation; prints the rejected text and makes the parse
// fail.
bool fail_native_presentation(const char* v) {
    std::fprintf(stderr, "Unknown native presentation '%s' (expected native or original)\n", v);
    return false;
}

// Options that act during the scan act once per occurrence; the three that fail end the scan at once.
const Option kOptions[] = {
    // Logging, traces and limits. "--log-file" was handled before the scan and only skips its value here.
    {"--log-file", true, [](GBRunSettings&, const char*) { return true; }},
    {"--trace", false,
     [](GBRunSettings&, const char*) {
         // Each occurrence sets the flag again and prints the message again.
         vexa_trace_enabled = 1;
         std::printf("Trace enabled\n");
         return true;
     }},
    {"--trace-entries", true,
     [](GBRunSettings&, const char* v) {
         vexa_set_trace_file(v);
         return true;
     }},
    {"--limit", true,
     [](GBRunSettings&, const char* v) {
         // Lenient conversion: "12abc" gives 12 and "abc" gives 0, which apply_after_scan treats
         // as no instruction limit.
         vexa_instruction_limit = gb_parse_u64(v);
         std::printf("Instruction limit: %llu\n", ull(vexa_instruction_limit));
         return true;
     }},
    {"--limit-frames", true,
     [](GBRunSettings& s, const char* v) {
         s.frame_limit = gb_parse_u64(v);
         std::printf("Frame limit: %llu\n", ull(s.frame_limit));
         return true;
     }},
    {"--stop-on-test-breakpoint", false,
     [](GBRunSettings&, const char*) {
         vexa_test_breakpoint_enabled = 1;
         return true;
     }},

    // State, persistence and data.
    {"--dump-state", true, [](GBRunSettings& s, const char* v) { return s.dump_state_path = v, true; }},
    {"--save-state-file", true, [](GBRunSettings& s, const char* v) { return s.save_state_path = v, true; }},
    {"--load-state-file", true, [](GBRunSettings& s, const char* v) { return s.load_state_path = v, true; }},
    {"--data-mod", true, [](GBRunSettings& s, const char* v) { return s.data_mod_path = v, true; }},
    {"--save-dir", true, [](GBRunSettings& s, const char* v) { return s.save_dir = v, true; }},
    {"--rtc-unix-time", true,
     [](GBRunSettings& s, const char* v) {
         // Strict conversion: "12345" passes, while an empty value or one with trailing characters
         // such as "17x" fails the whole parse.
         if (!gb_parse_u64_strict(v, &s.rtc_override_time)) {
             std::fprintf(stderr, "Invalid RTC Unix time: %s\n", v);
             return false;
         }
         // The override flag is set only after the value converted, so a failed value leaves no
         // half-set override.
         s.rtc_override = true;
         return true;
     }},
    {"--ignore-rtc-persistence", false, [](GBRunSettings& s, const char*) { return s.ignore_rtc_file = true; }},

    // Input and frame output.
    {"--input", true,
     [](GBRunSettings& s, const char* v) {
         s.input_script = v;
         // The script is handed to the platform during the scan, so an invalid script ends the
         // parse before later options are seen; the path is stored first and stays set even then.
         if (!gb_platform_set_input_script(v)) {
             std::fprintf(stderr, "Invalid input script\n");
             return false;
         }
         return true;
     }},
    {"--record-input", true,
     [](GBRunSettings&, const char* v) {
         gb_platform_set_input_record_file(v);
         return true;
     }},
    {"--dump-frames", true,
     [](GBRunSettings&, const char* v) {
         gb_platform_set_dump_frames(v);
         return true;
     }},
    {"--dump-present-frames", true,
     [](GBRunSettings&, const char* v) {
         gb_platform_set_dump_present_frames(v);
         return true;
     }},
    {"--screenshot-prefix", true,
     [](GBRunSettings&, const char* v) {
         gb_platform_set_screenshot_prefix(v);
         return true;
     }},

    // Performance diagnostics.
    {"--debug-performance", false, [](GBRunSettings& s, const char*) { return s.debug_performance = true; }},
    {"--log-slow-frames", true,
     [](GBRunSettings& s, const char* v) { return s.slow_frame_ms = std::strtod(v, nullptr), true; }},
    {"--log-slow-vsync", true,
     [](GBRunSettings& s, const char* v) { return s.slow_vsync_ms = std::strtod(v, nullptr), true; }},
    {"--log-frame-fallbacks", false, [](GBRunSettings& s, const char*) { return s.log_frame_fallbacks = true; }},
    {"--log-lcd-transitions", false, [](GBRunSettings& s, const char*) { return s.log_lcd_transitions = true; }},
    {"--report-interpreter-hotspots", false,
     [](GBRunSettings& s, const char*) { return s.interpreter_report = true; }},
    {"--interpreter-hotspot-limit", true,
     [](GBRunSettings& s, const char* v) { return s.hotspot_limit = gb_parse_u32(v), true; }},
    {"--report-performance-counters", false,
     [](GBRunSettings& s, const char*) { return s.performance_counters = true; }},
    {"--estimate-visibility-regions", false,
     [](GBRunSettings& s, const char*) { return s.estimate_visibility = true; }},

    // Audio.
    {"--debug-audio", false, [](GBRunSettings& s, const char*) { return s.debug_audio = true; }},
    {"--debug-audio-seconds", true,
     [](GBRunSettings& s, const char* v) { return s.debug_audio_seconds = gb_parse_u32(v), true; }},
    {"--debug-audio-trace", false, [](GBRunSettings& s, const char*) { return s.debug_audio_trace = true; }},
    {"--audio-stats", false, [](GBRunSettings& s, const char*) { return s.audio_stats = true; }},
    {"--no-audio", false, [](GBRunSettings& s, const char*) { return s.no_audio = true; }},

    // Execution model.
    {"--scalar-timer", false, [](GBRunSettings& s, const char*) { return s.scalar_timer = true; }},
    {"--eager-audio", false, [](GBRunSettings& s, const char*) { return s.eager_audio = true; }},
    {"--smooth-lcd-transitions", false,
     [](GBRunSettings& s, const char*) { return s.smooth = GBSmoothOverride::On, true; }},
    {"--no-smooth-lcd-transitions", false,
     [](GBRunSettings& s, const char*) { return s.smooth = GBSmoothOverride::Off, true; }},
    {"--model", true, [](GBRunSettings& s, const char* v) { return s.model = v, true; }},
    {"--native-presentation", true,
     [](GBRunSettings& s, const char* v) {
         // Case-sensitive match: "Native" is rejected.
         if (std::strcmp(v, "native") == 0) return s.presentation = 1, true;
         if (std::strcmp(v, "original") == 0) return s.presentation = 0, true;
         return fail_native_presentation(v);
     }},

    // Run mode and serial port.
    {"--benchmark", false, [](GBRunSettings& s, const char*) { return s.benchmark = true; }},
    {"--headless", false, [](GBRunSettings& s, const char*) { return s.headless = true; }},
    {"--serial-stdout", false, [](GBRunSettings& s, const char*) { return s.serial_stdout = true; }},
    {"--stop-on-serial-verdict", false,
     [](GBRunSettings& s, const char*) { return s.stop_on_serial_verdict = true; }},

    // Differential run; "--differential" itself takes an optional value and is handled in the scan.
    {"--differential-frames", true,
     [](GBRunSettings& s, const char* v) { return s.differential_frames = gb_parse_u64(v), true; }},
    {"--differential-state", true, [](GBRunSettings& s, const char* v) { return s.differential_state = v, true; }},
    {"--differential-log", true,
     [](GBRunSettings& s, const char* v) { return s.differential_progress = gb_parse_u64(v), true; }},
    {"--differential-no-memory", false,
     [](GBRunSettings& s, const char*) { return s.differential_memory = false, true; }},
    {"--differential-log-fallbacks", false,
     [](GBRunSettings& s, const char*) { return s.differential_log_fallbacks = true; }},
    {"--differential-fail-on-fallback", false,
     [](GBRunSettings& s, const char*) { return s.differential_fail_on_fallback = true; }},
    {"--differential-inject-mismatch", true,
     [](GBRunSettings& s, const char* v) { return s.differential_inject_step = gb_parse_u64(v), true; }},
};

const Option* find_option(const char* arg) {
    // Linear exact match over the table: a spelling such as "--trace=1" matches nothing and is
    // skipped as unknown.
    for (const Option& o : kOptions) {
        if (std::strcmp(o.name, arg) == 0) return &o;
    }
    return nullptr;
}

bool choose_model(const GBRunSettings& s, GBConfig* config) {
    // With "auto" the model field takes the cartridge's CGB-support value from the default
    // configuration, so this must run after that configuration is copied.
    if (std::strcmp(s.model, "auto") == 0) {
        config->model = config->cgb_supported;
        config->cgb_compatibility_mode = 0;
    } else if (std::strcmp(s.model, "dmg") == 0) {
        // Only a cartridge whose required flag equals 1 is refused; any other value lets the DMG
        // model proceed.
        if (config->cgb_required == 1) {
            std::fprintf(stderr, "CGB-only ROMs cannot run with --model dmg\n");
            return false;
        }
        config->model = GB_MODEL_DMG;
        config->cgb_compatibility_mode = 0;
    } else if (std::strcmp(s.model, "cgb") == 0) {
        // A DMG-only cartridge runs in the colour model's compatibility mode.
        config->model = GB_MODEL_CGB;
        // Example: cgb_supported 0 gives compatibility mode 1, cgb_supported 1 gives 0.
        config->cgb_compatibility_mode = config->cgb_supported == 0 ? 1 : 0;
    } else {
        // Names are case-sensitive; "DMG" lands here and fails the parse.
        std::fprintf(stderr, "Unknown model '%s' (expected auto, dmg, or cgb)\n", s.model);
        return false;
    }
    return true;
}

bool apply_after_scan(GBRunSettings& s, GBConfig* config) {
    // Scan results become process-wide switches here, once, so a repeated flag has no extra
    // effect.
    vexa_visibility_estimator_enabled = s.estimate_visibility ? 1 : 0;
    // The directory is applied only when given; a rejected one ends the parse.
    if (s.save_dir && !gb_platform_set_persistence_dir(s.save_dir)) {
        std::fprintf(stderr, "Invalid save directory: %s\n", s.save_dir);
        return false;
    }
    vexa_force_scalar_timer = s.scalar_timer ? 1 : 0;
    vexa_force_eager_audio = s.eager_audio ? 1 : 0;

    if (s.debug_performance) {
        // The negated comparison also replaces NaN, which strtod returns for "nan": with no
        // positive threshold given, frames of 1 ms and vsyncs of 0.1 ms or more are logged.
        if (!(s.slow_frame_ms > 0.0)) s.slow_frame_ms = 1.0;
        if (!(s.slow_vsync_ms > 0.0)) s.slow_vsync_ms = 0.1;
        std::fprintf(stderr,
                     "[PERF] Enabled performance debug logging (frame>=%.3fms, vsync>=%.3fms, fallbacks, LCD "
                     "transitions, audio stats)\n",
                     s.slow_frame_ms, s.slow_vsync_ms);
        // Performance debugging implies these four reports; performance counters and visibility
        // estimation stay as given.
        s.log_frame_fallbacks = true;
        s.log_lcd_transitions = true;
        s.interpreter_report = true;
        s.audio_stats = true;
    }

    // The configuration is rebuilt from the compiled-in default here, so every configuration edit
    // must come after this copy; anything the caller placed in *config is overwritten.
    std::memcpy(config, Orlenvale_default_config(), sizeof(*config));
    config->rtc_override_enabled = s.rtc_override ? 1 : 0;
    config->rtc_override_time = s.rtc_override_time;
    config->ignore_rtc_persistence = s.ignore_rtc_file ? 1 : 0;
    config->native_presentation = s.presentation;
    if (s.rtc_override) std::printf("[VEXA] RTC Unix time override: %llu\n", ull(s.rtc_override_time));

    // Benchmarks always run without audio, as does --no-audio.
    if (s.no_audio || s.benchmark) config->audio_enabled = 0;
    // The RGB framebuffer is off only in benchmarks.
    vexa_rgb_framebuffer_enabled = s.benchmark ? 0 : 1;
    // The benchmark ticks count no instructions: with an instruction limit, translated code chained without a
    // return to the scheduler would never reach it.
    vexa_benchmark_fast_tick_enabled = s.benchmark && vexa_instruction_limit == 0 ? 1 : 0;

    // Model selection reads cgb_supported and cgb_required from the fresh default, hence its place
    // after the copy.
    if (!choose_model(s, config)) return false;

    // An explicit step count from "--differential N" is kept; otherwise a frame limit zeroes the
    // step count. Example: "--differential --differential-frames 60" gives steps 0, while
    // "--differential" alone gives 10000.
    if (!s.differential_steps_set) s.differential_steps = s.differential_frames == 0 ? 10000 : 0;

    // Checked last, so on this failure the switches above are already set; only the false return
    // tells the caller to stop.
    if (s.load_state_path && s.differential) {
        std::fprintf(stderr,
                     "--load-state-file is for normal execution; use --differential-state in differential mode\n");
        return false;
    }
    return true;
}

}  // namespace

// Lenient base-10 conversion: text with no leading digits gives 0, and trailing characters are
// ignored.
uint64_t gb_parse_u64(const char* text) { return std::strtoull(text, nullptr, 10); }

// The standard conversion into a 32-bit unsigned long: a negative value wraps in 32 bits, and a magnitude out of
// range saturates.
uint32_t gb_parse_u32(const char* text) {
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // No digit after the optional sign gives 0: "abc", "" and "-" all return 0.
    if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
    errno = 0;
    const unsigned long long magnitude = std::strtoull(p, nullptr, 10);
    // Examples: "4294967296" and "-4294967296" both saturate to 0xFFFFFFFF, since the sign is
    // applied only after this check.
    if (errno == ERANGE || magnitude > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    const auto value = static_cast<uint32_t>(magnitude);
    // Example: "-1" has magnitude 1 and returns 0u - 1 = 0xFFFFFFFF; " +7" returns 7.
    return negative ? static_cast<uint32_t>(0u - value) : value;
}

bool gb_parse_u64_strict(const char* text, uint64_t* out) {
    // An empty string fails here because strtoull would report 0 with end already at the
    // terminator, which the check below would accept.
    if (!*text) return false;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // Any trailing character fails: "42" passes, "42 " does not.
    if (*end != '\0') return false;
    *out = value;
    return true;
}

bool gb_redirect_log_file(int argc, char** argv) {
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        // Every occurrence is scanned, so the last path wins; a trailing "--log-file" with no
        // value is ignored.
        if (std::strcmp(argv[i], "--log-file") == 0 && i + 1 < argc) path = argv[++i];
    }
    // No path, or an empty one, leaves the streams alone and is not a failure.
    if (!path || !*path) return true;
    if (!std::freopen(path, "w", stdout)) {
        std::fprintf(stderr, "Failed to open log file '%s' for stdout redirection\n", path);
        return false;
    }
    // stderr's descriptor is made a copy of the redirected stdout descriptor, so both streams land
    // in the same file.
    if (dup2(fileno(stdout), fileno(stderr)) < 0) {
        // stderr may not be usable now, so the failure goes to stdout, which already writes to the
        // file.
        std::fprintf(stdout, "Failed to open log file '%s' for stderr redirection\n", path);
        std::fflush(stdout);
        return false;
    }
    // Both streams are unbuffered so their writes appear in the file in the order they were made.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::fprintf(stderr, "[LOG] Redirecting runtime output to %s\n", path);
    return true;
}

bool gb_parse_command_line(int argc, char** argv, GBRunSettings* settings, GBConfig* config) {
    GBRunSettings& s = *settings;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Handled before the table because its value is optional: the next argument is taken only
        // when it does not start with '-'. Example: "--differential 500" gives 500 steps, while
        // "--differential --headless" leaves the step count unset.
        if (std::strcmp(arg, "--differential") == 0) {
            s.differential = true;
            if (i + 1 < argc && argv[i + 1][0] != '-') {
                s.differential_steps = gb_parse_u64(argv[++i]);
                s.differential_steps_set = true;
            }
            continue;
        }
        const Option* option = find_option(arg);
        // Unknown arguments, including positional ones, are skipped without error.
        if (!option) continue;
        const char* value = nullptr;
        if (option->takes_value) {
            // A value option without its value is skipped like an unknown argument.
            if (i + 1 >= argc) continue;
            value = argv[++i];
        }
        // A failing handler ends the scan at once and skips apply_after_scan, so *config is left
        // untouched.
        if (!option->apply(s, value)) return false;
    }
    return apply_after_scan(s, config);
}

GBRunMode gb_run_mode(const GBRunSettings& s) {
    // Checked in precedence order: "--benchmark --headless" runs Benchmark, and --differential
    // overrides both.
    if (s.differential) return GBRunMode::Differential;
    if (s.benchmark) return GBRunMode::Benchmark;
    if (s.headless) return GBRunMode::Headless;
    return GBRunMode::Windowed;
}
