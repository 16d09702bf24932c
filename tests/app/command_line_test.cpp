// Option scanning and the edits after the scan, in process.
#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "generated/exports.h"
#include "core/context.h"
#include "core/switches.h"

namespace {

// The settings point into the argument vector, so the parsed case keeps its arguments alive.
struct Parsed {
    std::vector<std::string> args;
    // The parser's return value; each table case needs it true before its check runs.
    bool ok = false;
    GBRunSettings settings;
    GBConfig config = {};
};

// Takes the arguments by value and builds argv as non-const pointers into the strings Parsed owns;
// the pointer array itself is local and dies on return, so only the strings have to outlive the
// parse.
std::unique_ptr<Parsed> parse(std::vector<std::string> args) {
    auto p = std::make_unique<Parsed>();
    p->args = std::move(args);
    // argv[0] is the program name, so each case's options start at index 1.
    p->args.insert(p->args.begin(), "orlenvale");
    std::vector<char*> argv;
    for (std::string& a : p->args) argv.push_back(a.data());
    p->ok = gb_parse_command_line(static_cast<int>(argv.size()), argv.data(), &p->settings, &p->config);
    return p;
}

class CommandLine : public ::testing::Test {
protected:
    // The parser writes these process-wide switches directly, and every case runs in one process,
    // so each is put back to the value the no-options case expects (RGB framebuffer on, all others
    // off) before the next test.
    void TearDown() override {
        vexa_instruction_limit = 0;
        vexa_trace_enabled = 0;
        vexa_test_breakpoint_enabled = 0;
        vexa_rgb_framebuffer_enabled = 1;
        vexa_benchmark_fast_tick_enabled = 0;
        vexa_force_scalar_timer = 0;
        vexa_force_eager_audio = 0;
        vexa_visibility_estimator_enabled = 0;
    }
};

// The name becomes the test's suffix through the instantiation lambda, so it must be unique and
// hold only letters, digits and underscores, as GoogleTest requires.
struct Case {
    const char* name;
    std::vector<std::string> args;
    // Runs only after a successful parse and may check both the returned Parsed and the global
    // switches.
    std::function<void(const Parsed&)> check;
};

// Names the case in test listings.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Built once on first call and shared by every instantiated test; each entry holds the options
// that follow the program name and the checks for them.
const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"no_options_keep_defaults", {},
         [](const Parsed& p) {
             EXPECT_EQ(gb_run_mode(p.settings), GBRunMode::Windowed);
             EXPECT_EQ(p.config.model, GB_MODEL_DMG);
             EXPECT_EQ(p.config.audio_enabled, 1);
             EXPECT_EQ(p.settings.smooth, GBSmoothOverride::Keep);
             // Without --differential the step count still holds its default of 10000.
             EXPECT_EQ(p.settings.differential_steps, 10000u);
             EXPECT_EQ(vexa_rgb_framebuffer_enabled, 1);
             EXPECT_EQ(vexa_benchmark_fast_tick_enabled, 0);
         }},
        {"value_option_as_last_argument_is_skipped", {"--limit"},
         [](const Parsed&) { EXPECT_EQ(vexa_instruction_limit, 0u); }},
        {"leading_digits_are_taken", {"--limit", "12abc", "--limit-frames", "  7 frames"},
         [](const Parsed& p) {
             // Leading spaces are skipped and the digits up to the first other character are
             // taken: "12abc" gives 12 and "  7 frames" gives 7.
             EXPECT_EQ(vexa_instruction_limit, 12u);
             EXPECT_EQ(p.settings.frame_limit, 7u);
         }},
        {"out_of_range_saturates", {"--limit-frames", "99999999999999999999999"},
         [](const Parsed& p) { EXPECT_EQ(p.settings.frame_limit, UINT64_MAX); }},
        {"path_value_may_look_like_an_option", {"--dump-state", "--benchmark"},
         [](const Parsed& p) {
             // A path option consumes the next argument whatever it looks like, so --benchmark is
             // never acted on: the mode stays windowed and audio stays on.
             EXPECT_STREQ(p.settings.dump_state_path, "--benchmark");
             EXPECT_EQ(gb_run_mode(p.settings), GBRunMode::Windowed);
             EXPECT_EQ(p.config.audio_enabled, 1);
         }},
        {"differential_does_not_take_a_dash_value", {"--differential", "-5"},
         [](const Parsed& p) {
             // "-5" is not taken as the step count, so steps_set stays false and the default 10000
             // stands, and the parse still succeeds.
             EXPECT_EQ(gb_run_mode(p.settings), GBRunMode::Differential);
             EXPECT_FALSE(p.settings.differential_steps_set);
             EXPECT_EQ(p.settings.differential_steps, 10000u);
         }},
        {"differential_zero_steps", {"--differential", "0"},
         [](const Parsed& p) {
             EXPECT_TRUE(p.settings.differential_steps_set);
             EXPECT_EQ(p.settings.differential_steps, 0u);
         }},
        {"differential_empty_value_is_zero", {"--differential", ""},
         [](const Parsed& p) {
             // An empty value counts as given and reads as zero steps.
             EXPECT_TRUE(p.settings.differential_steps_set);
             EXPECT_EQ(p.settings.differential_steps, 0u);
         }},
        {"differential_frames_drop_the_default_steps", {"--differential", "--differential-frames", "3"},
         [](const Parsed& p) {
             // Giving only a frame count replaces the default 10000 steps with 0, leaving the
             // frame count as the one limit.
             EXPECT_EQ(p.settings.differential_steps, 0u);
             EXPECT_EQ(p.settings.differential_frames, 3u);
         }},
        {"differential_both_limits", {"--differential", "50", "--differential-frames", "3"},
         [](const Parsed& p) {
             // Explicit steps survive a frame limit, so both limits apply.
             EXPECT_EQ(p.settings.differential_steps, 50u);
             EXPECT_EQ(p.settings.differential_frames, 3u);
         }},
        {"differential_wins_over_benchmark", {"--benchmark", "--differential", "--headless"},
         [](const Parsed& p) {
             // The differential mode is chosen although --benchmark comes first, yet the
             // benchmark's side effects still apply: audio off, fast ticks on, RGB framebuffer
             // off.
             EXPECT_EQ(gb_run_mode(p.settings), GBRunMode::Differential);
             EXPECT_EQ(p.config.audio_enabled, 0);
             EXPECT_EQ(vexa_benchmark_fast_tick_enabled, 1);
             EXPECT_EQ(vexa_rgb_framebuffer_enabled, 0);
         }},
        {"differential_options",
         {"--differential-log", "7", "--differential-no-memory", "--differential-log-fallbacks",
          "--differential-fail-on-fallback", "--differential-inject-mismatch", "99", "--differential-state", "s"},
         [](const Parsed& p) {
             // --differential-log sets the progress interval and --differential-no-memory clears
             // differential_memory.
             EXPECT_EQ(p.settings.differential_progress, 7u);
             EXPECT_FALSE(p.settings.differential_memory);
             EXPECT_TRUE(p.settings.differential_log_fallbacks);
             EXPECT_TRUE(p.settings.differential_fail_on_fallback);
             EXPECT_EQ(p.settings.differential_inject_step, 99u);
             EXPECT_STREQ(p.settings.differential_state, "s");
         }},
        {"smooth_later_wins_off", {"--smooth-lcd-transitions", "--no-smooth-lcd-transitions"},
         [](const Parsed& p) { EXPECT_EQ(p.settings.smooth, GBSmoothOverride::Off); }},
        {"smooth_later_wins_on", {"--no-smooth-lcd-transitions", "--smooth-lcd-transitions"},
         [](const Parsed& p) { EXPECT_EQ(p.settings.smooth, GBSmoothOverride::On); }},
        {"benchmark_switches", {"--benchmark"},
         [](const Parsed& p) {
             // --benchmark alone picks the benchmark mode with the same three side effects.
             EXPECT_EQ(gb_run_mode(p.settings), GBRunMode::Benchmark);
             EXPECT_EQ(p.config.audio_enabled, 0);
             EXPECT_EQ(vexa_rgb_framebuffer_enabled, 0);
             EXPECT_EQ(vexa_benchmark_fast_tick_enabled, 1);
         }},
        {"headless_keeps_audio", {"--headless"},
         [](const Parsed& p) {
             EXPECT_EQ(gb_run_mode(p.settings), GBRunMode::Headless);
             // Unlike --benchmark, --headless leaves audio on.
             EXPECT_EQ(p.config.audio_enabled, 1);
         }},
        {"no_audio", {"--no-audio"}, [](const Parsed& p) { EXPECT_EQ(p.config.audio_enabled, 0); }},
        {"hotspot_limit_conversions", {"--interpreter-hotspot-limit", "-5", "--debug-audio-seconds", "99999999999"},
         [](const Parsed& p) {
             // "-5" wraps to 32 bits as 2^32 - 5 = 0xFFFFFFFB, while 99999999999 is above
             // 0xFFFFFFFF and saturates there.
             EXPECT_EQ(p.settings.hotspot_limit, 0xFFFFFFFBu);
             EXPECT_EQ(p.settings.debug_audio_seconds, 0xFFFFFFFFu);
         }},
        {"thirty_two_bit_without_digits", {"--interpreter-hotspot-limit", "x1", "--debug-audio-seconds", " 42s"},
         [](const Parsed& p) {
             // "x1" has no leading digits and yields 0; " 42s" yields 42 once the space is
             // skipped.
             EXPECT_EQ(p.settings.hotspot_limit, 0u);
             EXPECT_EQ(p.settings.debug_audio_seconds, 42u);
         }},
        {"milliseconds", {"--log-slow-frames", "2.5ms", "--log-slow-vsync", "none"},
         [](const Parsed& p) {
             // Decimal milliseconds with trailing text: "2.5ms" gives 2.5, and "none" holds no
             // number and gives 0.
             EXPECT_DOUBLE_EQ(p.settings.slow_frame_ms, 2.5);
             EXPECT_DOUBLE_EQ(p.settings.slow_vsync_ms, 0.0);
         }},
        {"debug_performance_fills_unset_thresholds", {"--log-slow-frames", "0", "--debug-performance"},
         [](const Parsed& p) {
             // An explicit 0 counts as unset, so --debug-performance fills the frame threshold
             // with 1.0 and the vsync one with 0.1, and turns on all four reports.
             EXPECT_DOUBLE_EQ(p.settings.slow_frame_ms, 1.0);
             EXPECT_DOUBLE_EQ(p.settings.slow_vsync_ms, 0.1);
             EXPECT_TRUE(p.settings.log_frame_fallbacks);
             EXPECT_TRUE(p.settings.log_lcd_transitions);
             EXPECT_TRUE(p.settings.interpreter_report);
             EXPECT_TRUE(p.settings.audio_stats);
         }},
        {"debug_performance_keeps_set_thresholds", {"--debug-performance", "--log-slow-frames", "5"},
         [](const Parsed& p) {
             // A nonzero threshold given after --debug-performance is kept, while the unset vsync
             // one still gets 0.1.
             EXPECT_DOUBLE_EQ(p.settings.slow_frame_ms, 5.0);
             EXPECT_DOUBLE_EQ(p.settings.slow_vsync_ms, 0.1);
         }},
        {"clock_and_presentation_edits",
         {"--rtc-unix-time", "1700000000", "--ignore-rtc-persistence", "--native-presentation", "native"},
         [](const Parsed& p) {
             // Giving a Unix time also turns the clock override on.
             EXPECT_EQ(p.config.rtc_override_enabled, 1);
             EXPECT_EQ(p.config.rtc_override_time, 1700000000u);
             EXPECT_EQ(p.config.ignore_rtc_persistence, 1);
             EXPECT_EQ(p.config.native_presentation, 1);
         }},
        {"model_cgb_on_a_dmg_cartridge", {"--model", "cgb"},
         [](const Parsed& p) {
             // CGB chosen for a cartridge that the default configuration does not mark as
             // colour-capable also turns compatibility mode on; the test at the end shows it stays
             // off once cgb_supported is set.
             EXPECT_EQ(p.config.model, GB_MODEL_CGB);
             EXPECT_EQ(p.config.cgb_compatibility_mode, 1);
         }},
        {"model_dmg", {"--model", "cgb", "--model", "dmg"},
         [](const Parsed& p) {
             // The later --model wins and clears the compatibility mode the first one set.
             EXPECT_EQ(p.config.model, GB_MODEL_DMG);
             EXPECT_EQ(p.config.cgb_compatibility_mode, 0);
         }},
        {"switches_after_the_scan", {"--scalar-timer", "--eager-audio", "--estimate-visibility-regions", "--trace"},
         [](const Parsed&) {
             // Each switch sets its global to 1; TearDown clears them again.
             EXPECT_EQ(vexa_force_scalar_timer, 1);
             EXPECT_EQ(vexa_force_eager_audio, 1);
             EXPECT_EQ(vexa_visibility_estimator_enabled, 1);
             EXPECT_EQ(vexa_trace_enabled, 1);
         }},
        {"log_file_and_its_value_are_skipped", {"--log-file", "--headless"},
         [](const Parsed& p) { EXPECT_EQ(gb_run_mode(p.settings), GBRunMode::Windowed); }},
        {"unknown_arguments_are_ignored", {"rom.gb", "-x", "--Headless", "--headless"},
         [](const Parsed& p) { EXPECT_EQ(gb_run_mode(p.settings), GBRunMode::Headless); }},
    };
    return table;
}

// Adds the parameter to the fixture, so every table case gets the same TearDown reset.
class CommandLineCase : public CommandLine, public ::testing::WithParamInterface<Case> {};

TEST_P(CommandLineCase, Parses) {
    const auto p = parse(GetParam().args);
    // Fatal, so a failed parse ends the test before the check reads settings that were never
    // filled.
    ASSERT_TRUE(p->ok);
    GetParam().check(*p);
}

// Names each instantiation after its case's name rather than its index.
INSTANTIATE_TEST_SUITE_P(Options, CommandLineCase, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandLine, ModelChoiceFollowsTheCartridgeColourSupport) {
    // The parser reads this shared default configuration, so the test writes to it through a
    // cast-away const; the saved copy is written back at the end, and since EXPECT failures do not
    // return early, that restore always runs.
    GBConfig* config = const_cast<GBConfig*>(Orlenvale_default_config());
    const GBConfig saved = *config;
    config->cgb_supported = 1;
    // Once the cartridge supports colour, CGB needs no compatibility mode.
    EXPECT_EQ(parse({"--model", "cgb"})->config.cgb_compatibility_mode, 0);
    // With no --model, a colour-capable cartridge is given CGB.
    EXPECT_EQ(parse({})->config.model, GB_MODEL_CGB);
    config->cgb_required = 1;
    // When colour is required, asking for DMG makes the parse fail.
    EXPECT_FALSE(parse({"--model", "dmg"})->ok);
    *config = saved;
}

}  // namespace
