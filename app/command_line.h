// The command line: run settings, configuration edits and the process-wide switches.
#pragma once

#include <cstdint>

struct GBConfig;

enum class GBRunMode { Windowed, Headless, Benchmark, Differential };

enum class GBSmoothOverride : int8_t { Keep = -1, Off = 0, On = 1 };

// What the driver keeps for the rest of the run. Paths point into the argument vector.
struct GBRunSettings {
    const char* log_file = nullptr;
    uint64_t frame_limit = 0;  // 0: none
    const char* dump_state_path = nullptr;
    const char* save_state_path = nullptr;
    const char* load_state_path = nullptr;
    const char* data_mod_path = nullptr;
    const char* save_dir = nullptr;
    bool rtc_override = false;
    uint64_t rtc_override_time = 0;
    bool ignore_rtc_file = false;
    const char* input_script = nullptr;
    double slow_frame_ms = 0.0;  // 0 or less: off
    double slow_vsync_ms = 0.0;
    bool log_frame_fallbacks = false;
    bool log_lcd_transitions = false;
    bool interpreter_report = false;
    bool performance_counters = false;
    bool estimate_visibility = false;
    bool scalar_timer = false;
    bool eager_audio = false;
    bool debug_audio = false;
    bool debug_audio_trace = false;
    bool audio_stats = false;
    bool no_audio = false;
    bool benchmark = false;
    bool headless = false;
    bool serial_stdout = false;
    bool stop_on_serial_verdict = false;
    bool debug_performance = false;
    uint32_t debug_audio_seconds = 10;
    uint32_t hotspot_limit = 8;
    GBSmoothOverride smooth = GBSmoothOverride::Keep;
    const char* model = "auto";
    uint8_t presentation = 0;  // 0 original, 1 native
    bool differential = false;
    uint64_t differential_steps = 10000;
    bool differential_steps_set = false;
    uint64_t differential_frames = 0;
    const char* differential_state = nullptr;
    uint64_t differential_progress = 1000;
    bool differential_memory = true;
    bool differential_log_fallbacks = false;
    bool differential_fail_on_fallback = false;
    uint64_t differential_inject_step = 0;
};

// Redirects both standard streams into the last "--log-file" path. False: the run must end with code 1.
bool gb_redirect_log_file(int argc, char** argv);

// Scans the options and applies the edits that follow the scan; the configuration becomes the edited copy of the
// compiled-in default. False: the run must end with code 1 (the message is printed).
bool gb_parse_command_line(int argc, char** argv, GBRunSettings* settings, GBConfig* config);

GBRunMode gb_run_mode(const GBRunSettings& settings);

// Option value conversions.
uint64_t gb_parse_u64(const char* text);
uint32_t gb_parse_u32(const char* text);
bool gb_parse_u64_strict(const char* text, uint64_t* out);
