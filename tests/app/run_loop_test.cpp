// The run loops as a process: frame limits, the serial echo and its verdict, the log file and the end-of-run
// snapshots.
#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "game_process.h"
#include "support/temp_files.h"

namespace {

// One way of driving the game. frame_loop says a run logs one "[FRAME] #" line per frame under
// --log-slow-frames, and paced says it logs one "[VSYNC] #" line per frame.
struct Mode {
    const char* name;
    std::vector<std::string> args;
    bool frame_loop;
    bool paced;
};

// Names the case in test listings.
void PrintTo(const Mode& c, std::ostream* os) { *os << c.name; }

// SerialVerdict picks the first two entries by index, so they must stay the two unpaced modes.
const Mode kModes[] = {
    {"benchmark", {"--benchmark"}, false, false},
    {"headless", {"--headless"}, true, false},
    {"windowed", {}, true, true},  // SDL's dummy video driver stands in for the display
};

// Builds the command line in order: mode flags, then --save-dir for the scratch folder, then the
// case's own arguments. For example, headless with {"--limit-frames", "3"} gives {"--headless",
// "--save-dir", <dir>, "--limit-frames", "3"}.
std::vector<std::string> with(const Mode& mode, const ScratchDir& dir, std::vector<std::string> args) {
    std::vector<std::string> all = mode.args;
    all.insert(all.end(), {"--save-dir", dir.path()});
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

// Finds the text `"key": ` and returns the raw value up to the next comma or newline, or the rest
// of the text if neither follows. For `"completed_frames": 2,` this gives "2". A missing key gives
// an empty string. This is not a JSON parser: it relies on the dump's exact spacing, and string
// values keep their quotes.
std::string json_field(const std::string& json, const std::string& key) {
    const std::string needle = "\"" + key + "\": ";
    const size_t at = json.find(needle);
    if (at == std::string::npos) return "";
    const size_t start = at + needle.size();
    return json.substr(start, json.find_first_of(",\n", start) - start);
}

// Runs once per entry of kModes.
class RunLoop : public ::testing::TestWithParam<Mode> {};

TEST_P(RunLoop, FrameLimitRunsExactlyThatManyFrames) {
    const Mode& mode = GetParam();
    ScratchDir dir;
    // Every frame is logged: any frame takes more than a picosecond.
    const ProcessResult r = run_game(dir, with(mode, dir, {"--limit-frames", "3", "--log-slow-frames", "1e-9",
                                                           "--log-slow-vsync", "1e-9", "--dump-state", "end.json"}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Frame limit: 3\n");
    EXPECT_EQ(count_of(r.err, "[LIMIT] Reached frame limit 3\n"), 1u) << r.err;
    // The limit line must be the very last output on standard error: 30 is the length of "[LIMIT]
    // Reached frame limit 3\n".
    EXPECT_EQ(r.err.substr(r.err.size() - 30), "[LIMIT] Reached frame limit 3\n");
    // Each frame start counts the one before it.
    EXPECT_EQ(json_field(read_text(dir.file("end.json")), "completed_frames"), "2");
    // Frame-loop modes log exactly one line per frame, while the benchmark logs none.
    EXPECT_EQ(count_of(r.err, "[FRAME] #"), mode.frame_loop ? 3u : 0u) << r.err;
    EXPECT_EQ(r.err.find("[FRAME] #4 "), std::string::npos);
    if (mode.frame_loop) {
        EXPECT_NE(r.err.find("[FRAME] #3 emu="), std::string::npos);
        // A full frame is expected to take 70224 cycles.
        EXPECT_NE(r.err.find(" cycles=70224 fallbacks=0 "), std::string::npos) << r.err;
    }
    // Only a paced run waits; headless pacing returns at once.
    EXPECT_EQ(count_of(r.err, "[VSYNC] #"), mode.paced ? 3u : 0u) << r.err;
}

// serial is the text the fake game sends, passed in FAKE_GAME_SERIAL. verdict says whether the run
// should end early. The cases need both the stop option and a whole "Passed" or "Failed" in the
// stream: "Pass ed Fail" and a run without --stop-on-serial-verdict both go on to the limit.
struct VerdictCase {
    const char* name;
    const char* serial;
    bool stop_on_verdict;
    bool verdict;
};

// Names the case in test listings.
void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

const VerdictCase kVerdicts[] = {
    {"passed_after_text", "xPassed tail", true, true},
    {"failed_ends_the_same_way", "..Failed", true, true},
    {"word_with_separators", "Test: Passed\n", true, true},
    {"no_verdict", "Pass ed Fail", true, false},
    {"verdict_without_stop_option", "Passed", false, false},
};

// Runs every verdict case against each listed mode.
class SerialVerdict : public ::testing::TestWithParam<std::tuple<Mode, VerdictCase>> {};

TEST_P(SerialVerdict, EchoesAndStops) {
    const auto& [mode, c] = GetParam();
    ScratchDir dir;
    std::vector<std::string> args = {"--serial-stdout", "--limit-frames", "40"};
    if (c.stop_on_verdict) args.push_back("--stop-on-serial-verdict");
    const ProcessResult r =
        run_game(dir, with(mode, dir, args), {{std::string("FAKE_GAME_SERIAL=") + c.serial}, {}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The complete standard output of a run that reaches the limit: the limit banner, the fake
    // game's "T=00 FAKEGAME" prefix, then the serial text.
    const std::string echo = std::string("Frame limit: 40\nT=00 FAKEGAME") + c.serial;
    if (c.verdict) {
        // The run ends after the slice or frame in which the verdict arrived, long before the limit.
        EXPECT_EQ(r.out.rfind("Frame limit: 40\nT=00 FAKEGAME", 0), 0u) << r.out;
        // The output must be a prefix of the full echo, so it may be cut short anywhere, as long
        // as the verdict word checked below was already printed.
        EXPECT_EQ(echo.rfind(r.out, 0), 0u) << r.out;
        // When the text holds both words, "Passed" is the one checked.
        const std::string word = std::string(c.serial).find("Passed") != std::string::npos ? "Passed" : "Failed";
        EXPECT_NE(r.out.find(word), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("[LIMIT]"), std::string::npos) << r.err;
    } else {
        EXPECT_EQ(r.out, echo);
        EXPECT_NE(r.err.find("[LIMIT] Reached frame limit 40\n"), std::string::npos) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Driver, RunLoop, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

// Paced windowed runs are left out here: forty frames would take most of a second each.
INSTANTIATE_TEST_SUITE_P(Driver, SerialVerdict,
                         ::testing::Combine(::testing::Values(kModes[0], kModes[1]), ::testing::ValuesIn(kVerdicts)),
                         [](const auto& info) {
                             // Gives names such as "benchmark_passed_after_text".
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// Of the two --log-file options, the later one wins: first.log is never created. Standard output
// and standard error both go into run.log, interleaved in the order they were written, which
// leaves the process's own streams empty.
TEST(Driver, LogFileCapturesBothStreamsInOrder) {
    ScratchDir dir;
    const std::string first = dir.file("first.log");
    const std::string log = dir.file("run.log");
    const ProcessResult r = run_game(dir, {"--log-file", first, "--headless", "--serial-stdout", "--save-dir",
                                           dir.path(), "--limit-frames", "2", "--log-file", log},
                                     {{"FAKE_GAME_SERIAL=!"}, {}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(file_exists(first));
    EXPECT_EQ(read_text(log), "[LOG] Redirecting runtime output to " + log +
                                  "\nFrame limit: 2\nT=00 FAKEGAME![LIMIT] Reached frame limit 2\n");
}

// mode holds the flags that select the driver, option is the flag naming the output path, and
// message is the text expected just before that path on standard error.
struct SnapshotCase {
    const char* name;
    std::vector<std::string> mode;
    const char* option;
    const char* message;
};

// Names the case in test listings.
void PrintTo(const SnapshotCase& c, std::ostream* os) { *os << c.name; }

const SnapshotCase kSnapshotFailures[] = {
    {"benchmark_state", {"--benchmark"}, "--dump-state", "Failed to write state snapshot: "},
    {"headless_state", {"--headless"}, "--dump-state", "Failed to write state snapshot: "},
    {"windowed_state", {}, "--dump-state", "Failed to write state snapshot: "},
    {"differential_state", {"--differential", "5"}, "--dump-state", "Failed to write state snapshot: "},
    {"benchmark_savestate", {"--benchmark"}, "--save-state-file", "Failed to write savestate: "},
    {"headless_savestate", {"--headless"}, "--save-state-file", "Failed to write savestate: "},
};

class SnapshotFailure : public ::testing::TestWithParam<SnapshotCase> {};

// The output goes into a "missing" folder that the test never creates, so the write fails. The run
// must then report the path, exit with 1, and leave no file behind.
TEST_P(SnapshotFailure, IsReportedAndEndsWithOne) {
    const SnapshotCase& c = GetParam();
    ScratchDir dir;
    const std::string path = dir.file("missing/out");
    std::vector<std::string> args = c.mode;
    args.insert(args.end(), {"--save-dir", dir.path(), "--limit-frames", "1", c.option, path});
    const ProcessResult r = run_game(dir, args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(std::string(c.message) + path + "\n"), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(path));
}

INSTANTIATE_TEST_SUITE_P(Driver, SnapshotFailure, ::testing::ValuesIn(kSnapshotFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// The first run writes s.state and first.json after two frames. The second run loads s.state, runs
// one frame and dumps second.json.
TEST(Driver, SavestateWrittenAtTheEndLoadsAtTheStart) {
    ScratchDir dir;
    ProcessResult r = run_game(dir, {"--benchmark", "--save-dir", dir.path(), "--limit-frames", "2",
                                     "--save-state-file", "s.state", "--dump-state", "first.json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = run_game(dir, {"--benchmark", "--save-dir", dir.path(), "--limit-frames", "1", "--load-state-file",
                       "s.state", "--dump-state", "second.json"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("[VEXA] Loaded execution state\n"), std::string::npos) << r.err;
    const std::string first = read_text(dir.file("first.json"));
    const std::string second = read_text(dir.file("second.json"));
    // One more frame on top of the restored state.
    EXPECT_EQ(std::stoull(json_field(second, "completed_frames")), std::stoull(json_field(first, "completed_frames")) + 1);
    // The second total must exceed the first by more than 60000 cycles, so the restored cycle
    // count is carried on rather than started afresh.
    EXPECT_GT(std::stoull(json_field(second, "total_cycles")), std::stoull(json_field(first, "total_cycles")) + 60000);
}

}  // namespace

namespace {

// A frame with the LCD off for several frame lengths: with smoothing, every full 70224-cycle slice shows the
// picture again (counted through the presentation dumps made before the first guest frame); without it, the
// frame runs in one go.
struct SmoothCase {
    const char* name;
    const char* option;
    // Whether the long frame is expected to be shown once per slice.
    bool sliced;
};

// Names the case in test listings.
void PrintTo(const SmoothCase& c, std::ostream* os) { *os << c.name; }

const SmoothCase kSmooth[] = {
    {"smooth", "--smooth-lcd-transitions", true},
    {"not_smooth", "--no-smooth-lcd-transitions", false},
};

class SmoothFrames : public ::testing::TestWithParam<SmoothCase> {};

TEST_P(SmoothFrames, LongFrameIsPresentedPerSlice) {
    ScratchDir dir;
    const ProcessResult r = run_game(dir,
                                     {"--headless", "--save-dir", dir.path(), "--limit-frames", "3",
                                      "--log-slow-frames", "1e-9", "--dump-present-frames", "0", "--screenshot-prefix",
                                      "shot", GetParam().option},
                                     {{"FAKE_GAME_LCD_OFF=250000"}, {}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const size_t at = r.err.find("[FRAME] #1 ");
    ASSERT_NE(at, std::string::npos) << r.err;
    // Adding 8 skips " cycles=", and stoull then stops at the space after the digits.
    const size_t cycles_at = r.err.find(" cycles=", at) + 8;
    const uint64_t frame_cycles = std::stoull(r.err.substr(cycles_at));
    ASSERT_GT(frame_cycles, 250000u);
    // Counts the full slices that end strictly before the frame does. For 250001 cycles, 250000 /
    // 70224 gives 3. For exactly 280896 (4 × 70224), 280895 / 70224 also gives 3, because the last
    // slice ends with the frame itself.
    const size_t slices = GetParam().sliced ? (frame_cycles - 1) / 70224 : 0;
    // With --dump-present-frames 0, each slice's presentation prints one hash line for frame 0.
    EXPECT_EQ(count_of(r.out, "[AUTO] Frame 0 hash: "), slices) << r.out;
    // The presentation screenshot is written only when the frame was sliced.
    EXPECT_EQ(file_exists(dir.file("shot_guest_00000_present_000001.ppm")), GetParam().sliced);
}

INSTANTIATE_TEST_SUITE_P(Driver, SmoothFrames, ::testing::ValuesIn(kSmooth),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
