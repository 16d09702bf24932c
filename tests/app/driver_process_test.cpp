// The built program, run as a process: command-line failures, start-up failures and the headless switch.
#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <string>
#include <vector>

#include "game_process.h"
#include "support/temp_files.h"

namespace {

using Args = std::function<std::vector<std::string>(const ScratchDir&)>;

// One failing run: the arguments and the expected message are built from the scratch directory,
// because the paths in them live there.
struct FailureCase {
    const char* name;
    Args args;
    // "NAME=value" entries placed in the child's environment on top of run_game's defaults.
    std::vector<std::string> env;
    std::function<std::string(const ScratchDir&)> message;  // the end of standard error
    const char* out_has;   // standard output must contain this, when set
    const char* out_lacks; // and must not contain this, when set
};

// Names the case in test listings.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// A path inside the scratch directory that no case creates.
std::string missing_dir(const ScratchDir& d) { return d.file("missing"); }

const std::vector<FailureCase>& failure_cases() {
    static const std::vector<FailureCase> table = {
        {"rtc_time_with_trailing_text", [](const ScratchDir&) { return std::vector<std::string>{"--rtc-unix-time", "12abc"}; },
         {}, [](const ScratchDir&) { return std::string("Invalid RTC Unix time: 12abc\n"); }, nullptr, nullptr},
        {"rtc_time_empty", [](const ScratchDir&) { return std::vector<std::string>{"--rtc-unix-time", ""}; }, {},
         [](const ScratchDir&) { return std::string("Invalid RTC Unix time: \n"); }, nullptr, nullptr},
        {"native_presentation", [](const ScratchDir&) { return std::vector<std::string>{"--native-presentation", "wide"}; },
         {}, [](const ScratchDir&) {
             return std::string("Unknown native presentation 'wide' (expected native or original)\n");
         }, nullptr, nullptr},
        {"save_dir_missing", [](const ScratchDir& d) { return std::vector<std::string>{"--save-dir", missing_dir(d)}; },
         {}, [](const ScratchDir& d) { return "Invalid save directory: " + missing_dir(d) + "\n"; }, nullptr, nullptr},
        {"save_dir_is_a_file",
         [](const ScratchDir& d) {
             // A one-byte file, so the path exists but is not a directory.
             write_file(d.file("plain"), {'x'});
             return std::vector<std::string>{"--save-dir", d.file("plain")};
         },
         {}, [](const ScratchDir& d) { return "Invalid save directory: " + d.file("plain") + "\n"; }, nullptr, nullptr},
        {"model_unknown", [](const ScratchDir&) { return std::vector<std::string>{"--model", "sgb"}; }, {},
         [](const ScratchDir&) { return std::string("Unknown model 'sgb' (expected auto, dmg, or cgb)\n"); }, nullptr,
         nullptr},
        {"model_dmg_on_cgb_only_cartridge", [](const ScratchDir&) { return std::vector<std::string>{"--model", "dmg"}; },
         {"FAKE_GAME_CGB=required"},
         [](const ScratchDir&) { return std::string("CGB-only ROMs cannot run with --model dmg\n"); }, nullptr,
         nullptr},
        {"load_state_in_differential_run",
         [](const ScratchDir&) { return std::vector<std::string>{"--differential", "--load-state-file", "s.state"}; },
         {}, [](const ScratchDir&) {
             return std::string(
                 "--load-state-file is for normal execution; use --differential-state in differential mode\n");
         }, nullptr, nullptr},
        {"log_file_in_missing_directory",
         [](const ScratchDir& d) { return std::vector<std::string>{"--log-file", missing_dir(d) + "/run.log"}; }, {},
         [](const ScratchDir& d) {
             // The log file's parent directory does not exist, so opening it fails.
             return "Failed to open log file '" + missing_dir(d) + "/run.log' for stdout redirection\n";
         }, nullptr, nullptr},
        // Options before a failure during the scan have acted; later ones are never looked at.
        {"scan_stops_at_the_failure",
         [](const ScratchDir&) {
             // "5" is a valid limit and prints its line, "x" is an invalid time and stops the
             // scan, so --limit-frames 9 never prints its line.
             return std::vector<std::string>{"--limit", "5", "--rtc-unix-time", "x", "--limit-frames", "9"};
         },
         {}, [](const ScratchDir&) { return std::string("Invalid RTC Unix time: x\n"); }, "Instruction limit: 5\n",
         "Frame limit"},
        // After the scan the save directory is checked before the model.
        {"save_dir_before_model",
         [](const ScratchDir& d) {
             // Both --model sgb and the missing directory are invalid, and the exact match on
             // standard error below shows only the save directory message is printed.
             return std::vector<std::string>{"--model", "sgb", "--save-dir", missing_dir(d)};
         },
         {}, [](const ScratchDir& d) { return "Invalid save directory: " + missing_dir(d) + "\n"; }, nullptr,
         nullptr},
        // Start-up failures after the context exists.
        {"startup_data_mod_missing",
         [](const ScratchDir& d) {
             // The save directory is the existing scratch directory and --headless avoids the
             // window, so the run gets past the command line to the data-mod file that does not
             // exist.
             return std::vector<std::string>{"--headless", "--save-dir", d.path(), "--data-mod", d.file("none.mod")};
         },
         {}, [](const ScratchDir&) { return std::string("Data-mod activation failed: I/O error\n"); }, nullptr,
         nullptr},
        {"startup_load_state_missing",
         [](const ScratchDir& d) {
             // Likewise, --benchmark and a valid save directory leave the missing state file as
             // the first failure.
             return std::vector<std::string>{"--benchmark", "--save-dir", d.path(), "--load-state-file",
                                             d.file("none.state")};
         },
         {}, [](const ScratchDir&) { return std::string("Failed to load execution state\n"); }, nullptr, nullptr},
    };
    return table;
}

class Failure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failure, PrintsItsMessageAndExitsWithOne) {
    const FailureCase& c = GetParam();
    ScratchDir dir;
    // The case's environment goes in RunOptions::env; path and program stay empty, so run_game
    // runs its default program and keeps the inherited PATH.
    const ProcessResult r = run_game(dir, c.args(dir), {c.env, {}});
    EXPECT_EQ(r.exit_code, 1);
    const std::string message = c.message(dir);
    // Guards the substr below: were standard error shorter, the start offset would wrap around as
    // size_t and substr would throw.
    ASSERT_GE(r.err.size(), message.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - message.size()), message);
    // Command-line failures happen before anything else can print; later ones may follow a unit's own line.
    if (std::string(c.name).rfind("startup_", 0) != 0) {
        EXPECT_EQ(r.err, message);
    }
    // A null field skips its check.
    if (c.out_has) {
        EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
    }
    if (c.out_lacks) {
        EXPECT_EQ(r.out.find(c.out_lacks), std::string::npos) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Driver, Failure, ::testing::ValuesIn(failure_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// An unreadable input script fails the run, and the missing "Frame limit" line shows the scan
// stops before the --limit-frames that follows it.
TEST(Driver, InvalidInputScriptEndsTheRun) {
    ScratchDir dir;
    const ProcessResult r = run_game(dir, {"--input", "not a script", "--limit-frames", "3"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Invalid input script\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Frame limit"), std::string::npos);
}

// A windowed start that cannot reach a video driver fails cleanly, and the headless switch of the environment
// is exact about the values it accepts.
struct EnvironmentCase {
    const char* name;
    const char* value;  // null: unset
    bool headless;
};

// Names the case in test listings.
void PrintTo(const EnvironmentCase& c, std::ostream* os) { *os << c.name; }

// Only "1", "true", "yes" and "on", in all lower or all upper case, select headless; mixed case,
// another number, a trailing space or an empty value do not.
const EnvironmentCase kEnvironmentCases[] = {
    {"unset", nullptr, false},  {"empty", "", false},      {"mixed_case", "On", false},
    {"two", "2", false},        {"trailing_space", "1 ", false}, {"one", "1", true},
    {"true", "true", true},     {"TRUE", "TRUE", true},    {"yes", "yes", true},
    {"YES", "YES", true},       {"on", "on", true},        {"ON", "ON", true},
};

class BenchmarkEnvironment : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(BenchmarkEnvironment, SelectsTheHeadlessFrontEnd) {
    const EnvironmentCase& c = GetParam();
    ScratchDir dir;
    RunOptions options;
    // An existing driver setting is kept even in headless mode, where it is never used.
    options.env = {"SDL_VIDEODRIVER=no-such-driver"};
    // Added only when a value is set; run_game removes any inherited CORVALUX_BENCHMARK, so the
    // unset case really has none.
    if (c.value) options.env.push_back(std::string("CORVALUX_BENCHMARK=") + c.value);
    // The state file does not exist, so every case exits with 1, and which message comes first
    // shows which front end started.
    const ProcessResult r = run_game(dir, {"--save-dir", dir.path(), "--load-state-file", dir.file("none")}, options);
    EXPECT_EQ(r.exit_code, 1);
    if (c.headless) {
        // The headless front end never touches SDL and gets past start-up to the missing state
        // file.
        EXPECT_EQ(r.err.find("[SDL]"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Failed to load execution state\n"), std::string::npos) << r.err;
    } else {
        // rfind at 0 requires standard error to begin with these lines: the windowed front end
        // starts SDL first, and the driver that does not exist makes that fail.
        EXPECT_EQ(r.err.rfind("[SDL] Initializing SDL...\n[SDL] SDL_Init failed: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("\nFailed to initialize platform\n"), std::string::npos) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Driver, BenchmarkEnvironment, ::testing::ValuesIn(kEnvironmentCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
