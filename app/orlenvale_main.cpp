/*
 * Drives a whole run. The log redirection and the command line come first, then either a
 * differential run that steps two contexts built from one configuration and compares them, or a
 * single machine run under the platform layer in windowed, headless or benchmark mode. The single
 * run keeps a fixed order: context and switches, platform start, compiled-in image then any picked
 * ROM, data mod, saved state, interpreter report, the loop, then shutdown, snapshots and
 * destruction. Process-wide switches set here and during parsing are shared with the loops and the
 * platform, and the exit code folds in snapshot failures.
 */
#include "app/orlenvale_main.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "app/command_line.h"
#include "generated/exports.h"
#include "app/rom_dialog.h"
#include "app/run_loops.h"
#include "app/serial_echo.h"
#include "audio/audio_debug.h"
#include "audio/audio_stats.h"
#include "core/context.h"
#include "core/switches.h"
#include "datamod/data_mod.h"
#include "diag/differential.h"
#include "diag/lcd_log.h"
#include "fallback/dispatch_fallback.h"
#include "persist/battery.h"
#include "persist/savestate.h"
#include "persist/state_json.h"
#include "platform/platform_sdl.h"

namespace {

// The same save id is given to every context, so both differential contexts share one identity.
constexpr const char* kSaveId = "Orlenvale";
constexpr int kWindowScale = 5;
constexpr uint8_t kExitToLauncher = 1;
// Exit code returned when the platform reports kExitToLauncher after the frame loop.
constexpr int kExitLauncher = 64;

// Writes the snapshots the command line asked for; false when one failed.
bool write_snapshots(GBContext* ctx, const GBRunSettings& s, bool with_savestate) {
    // Both snapshots are attempted even when the first fails; the result is true only if every
    // requested one was written.
    bool ok = true;
    if (s.dump_state_path && !gb_context_write_state_json(ctx, s.dump_state_path)) {
        std::fprintf(stderr, "Failed to write state snapshot: %s\n", s.dump_state_path);
        ok = false;
    }
    // The differential run passes false, so --save-state-file writes nothing there.
    if (with_savestate && s.save_state_path && !gb_context_save_state_file(ctx, s.save_state_path)) {
        std::fprintf(stderr, "Failed to write savestate: %s\n", s.save_state_path);
        ok = false;
    }
    return ok;
}

void arm_interpreter_report(GBContext* ctx, const GBRunSettings& s) {
    vexa_interpreter_summary_ctx = ctx;
    vexa_interpreter_summary_limit = s.hotspot_limit;
    vexa_interpreter_summary_enabled = 1;
    // Reaching the instruction limit flushes the summary through this callback.
    vexa_instruction_limit_callback = vexa_flush_interpreter_summary;
    // The flag keeps the exit handler to a single registration however often the report is armed.
    if (!vexa_interpreter_summary_atexit_registered) {
        std::atexit(vexa_flush_interpreter_summary);
        vexa_interpreter_summary_atexit_registered = 1;
    }
}

// Prints an armed report while the context still exists, then disarms whatever is left.
void finish_interpreter_report(const GBRunSettings& s) {
    // Flushed only if armed, and before the context is destroyed; clearing the pointer and flag
    // afterwards leaves no reference to the context the caller destroys next.
    if (s.interpreter_report) vexa_flush_interpreter_summary();
    vexa_interpreter_summary_ctx = nullptr;
    vexa_interpreter_summary_enabled = 0;
    // The limit callback is cleared only when it is still this flush, leaving any other installed
    // callback in place.
    if (vexa_instruction_limit_callback == vexa_flush_interpreter_summary) vexa_instruction_limit_callback = nullptr;
}

int run_differential(const GBRunSettings& s, const GBConfig& config) {
    GBContext* generated = gb_context_create(&config);
    GBContext* interpreted = gb_context_create(&config);
    // Used on every return path after the two creations.
    auto destroy_both = [&] {
        gb_context_destroy(generated);
        gb_context_destroy(interpreted);
    };
    if (!generated || !interpreted) {
        std::fprintf(stderr, "Failed to create differential contexts\n");
        destroy_both();
        return 1;
    }
    gb_context_set_save_id(generated, kSaveId);
    gb_context_set_save_id(interpreted, kSaveId);
    // Serial output is echoed from the generated context only, so each byte is printed once.
    if (s.serial_stdout) generated->callbacks.serial_byte = vexa_serial_stdout;
    // The runner can log and fail on fallbacks only while they are being recorded.
    if (s.differential_log_fallbacks || s.differential_fail_on_fallback) vexa_dispatch_fallback_tracking_enabled = 1;
    // Both contexts start from the same compiled-in image; this mode has no ROM prompt.
    Orlenvale_init(generated);
    Orlenvale_init(interpreted);

    if (s.data_mod_path) {
        // Both contexts get the mod so they stay comparable; both statuses are printed even if
        // only one failed.
        const GBDataModStatus a = vexa_data_mod_load_file(generated, s.data_mod_path);
        const GBDataModStatus b = vexa_data_mod_load_file(interpreted, s.data_mod_path);
        if (a != GBDataModStatus::Ok || b != GBDataModStatus::Ok) {
            std::fprintf(stderr, "Data-mod activation failed: generated=%s interpreted=%s\n",
                         vexa_data_mod_status_string(a), vexa_data_mod_status_string(b));
            destroy_both();
            return 1;
        }
        std::fprintf(stderr, "[DATA-MOD] Active entries=%zu\n", static_cast<size_t>(vexa_data_mod_entry_count(generated)));
    }
    if (s.differential_state) {
        // The same state file goes into both contexts; the first failure ends the run with 1.
        for (GBContext* ctx : {generated, interpreted}) {
            if (!gb_context_load_state_file(ctx, s.differential_state)) {
                std::fprintf(stderr, "Failed to load differential state: %s\n", s.differential_state);
                destroy_both();
                return 1;
            }
        }
        std::fprintf(stderr, "[DIFF] Loaded comparison state: %s\n", s.differential_state);
    }

    GBDiffOptions options = {};
    options.step_limit = s.differential_steps;
    options.frame_limit = s.differential_frames;
    options.progress_interval = s.differential_progress;
    // Every option comes from the settings; input_script is the path the platform already accepted
    // during parsing.
    options.compare_memory = s.differential_memory ? 1 : 0;
    options.log_fallbacks = s.differential_log_fallbacks ? 1 : 0;
    options.fail_on_fallback = s.differential_fail_on_fallback ? 1 : 0;
    options.inject_mismatch_step = s.differential_inject_step;
    options.input_script = s.input_script;
    GBDiffResult result;
    // result is filled by the runner but not read here; only the match flag reaches the exit code.
    const bool matched = gb_run_differential(generated, interpreted, &options, &result);

    // Counters and snapshots come from the generated context only.
    if (s.performance_counters) vexa_report_performance_counters(generated);
    const bool snapshots_ok = write_snapshots(generated, s, false);
    destroy_both();
    // 0 only when the runs matched and every requested snapshot was written.
    return matched && snapshots_ok ? 0 : 1;
}

int fail_after_platform(GBContext* ctx) {
    // Shuts the platform down before destroying the context, the same order as the normal paths.
    gb_platform_shutdown();
    gb_context_destroy(ctx);
    return 1;
}

int run_machine(const GBRunSettings& s, const GBConfig& config, GBRunMode mode) {
    GBContext* ctx = gb_context_create(&config);
    if (!ctx) {
        std::fprintf(stderr, "Failed to create context\n");
        return 1;
    }
    gb_context_set_save_id(ctx, kSaveId);
    // These switches are set before the platform starts; --debug-performance forces both on.
    vexa_log_lcd_transitions = s.log_lcd_transitions || s.debug_performance ? 1 : 0;
    vexa_dispatch_fallback_tracking_enabled =
        s.log_frame_fallbacks || s.interpreter_report || s.debug_performance ? 1 : 0;

    if (s.debug_audio) gb_audio_set_debug(true);
    // The capture length is always passed: 10 seconds unless --debug-audio-seconds changed it.
    gb_audio_set_debug_capture_seconds(s.debug_audio_seconds);
    if (s.debug_audio_trace) gb_audio_set_debug_trace(true);
    audio_stats_set_log_to_console(s.audio_stats);

    // Headless and benchmark runs both put the platform into benchmark mode before it starts.
    if (mode != GBRunMode::Windowed) gb_platform_set_benchmark_mode(true);
    if (!gb_platform_init(kWindowScale)) {
        std::fprintf(stderr, "Failed to initialize platform\n");
        gb_context_destroy(ctx);
        return 1;
    }
    // Installing the table replaces all eight slots, so the serial sink comes after it.
    gb_platform_register_context(ctx);
    if (s.smooth != GBSmoothOverride::Keep) gb_platform_set_smooth_lcd_transitions(s.smooth == GBSmoothOverride::On);
    if (s.serial_stdout) ctx->callbacks.serial_byte = vexa_serial_stdout;

    uint64_t picked_size = 0;
    // Null with size 0 when nothing was picked; installation then returns early and the
    // compiled-in image stays.
    uint8_t* picked = gb_prompt_for_rom(&picked_size);
    // The compiled-in image is loaded first, so a rejected or missing pick still leaves a runnable
    // machine.
    Orlenvale_init(ctx);
    gb_install_picked_image(ctx, picked, picked_size);
    std::free(picked);

    if (s.data_mod_path) {
        // The mod is loaded once the final ROM is in place, and a saved state only after the mod.
        const GBDataModStatus status = vexa_data_mod_load_file(ctx, s.data_mod_path);
        if (status != GBDataModStatus::Ok) {
            std::fprintf(stderr, "Data-mod activation failed: %s\n", vexa_data_mod_status_string(status));
            return fail_after_platform(ctx);
        }
        std::fprintf(stderr, "[DATA-MOD] Active entries=%zu\n", static_cast<size_t>(vexa_data_mod_entry_count(ctx)));
    }
    if (s.load_state_path) {
        if (!gb_context_load_state_file(ctx, s.load_state_path)) {
            std::fprintf(stderr, "Failed to load execution state\n");
            return fail_after_platform(ctx);
        }
        std::fprintf(stderr, "[VEXA] Loaded execution state\n");
    }
    // Armed last, once the context holds its final image and state.
    if (s.interpreter_report) arm_interpreter_report(ctx, s);

    if (mode == GBRunMode::Benchmark) {
        // The benchmark path writes snapshots before the platform shuts down; the frame-loop path
        // below writes them after.
        gb_run_benchmark_loop(ctx, s);
        const bool snapshots_ok = write_snapshots(ctx, s, true);
        if (s.performance_counters) vexa_report_performance_counters(ctx);
        gb_platform_shutdown();
        finish_interpreter_report(s);
        gb_context_destroy(ctx);
        return snapshots_ok ? 0 : 1;
    }

    gb_run_frame_loop(ctx, s);
    // Read before shutdown, while the platform still holds it.
    const uint8_t exit_action = gb_platform_get_exit_action();
    gb_platform_shutdown();
    finish_interpreter_report(s);
    if (s.performance_counters) vexa_report_performance_counters(ctx);
    const bool snapshots_ok = write_snapshots(ctx, s, true);
    // Destruction saves battery RAM and the clock record through the callbacks.
    gb_context_destroy(ctx);
    // A failed snapshot gives 1 even when the launcher was requested.
    if (!snapshots_ok) return 1;
    return exit_action == kExitToLauncher ? kExitLauncher : 0;
}

}  // namespace

int Orlenvale_main(int argc, char** argv) {
    // Redirection comes first so the parse's messages already go to the log file.
    if (!gb_redirect_log_file(argc, argv)) return 1;
    GBRunSettings settings;
    GBConfig config;
    if (!gb_parse_command_line(argc, argv, &settings, &config)) return 1;
    const GBRunMode mode = gb_run_mode(settings);
    // gb_platform_init is not called on this path.
    if (mode == GBRunMode::Differential) return run_differential(settings, config);
    return run_machine(settings, config, mode);
}
