// The game run headless with scripted input: Start leaves the title screen, the pause screen sleeps in HALT
// until the joypad interrupt of a scripted press wakes it, and rejected scripts or records end or report cleanly.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "game_run.h"
#include "support/temp_files.h"

namespace {

#ifdef ORLENVALE_GAME

// The frame hash lines of a run, in order.
std::vector<std::string> frame_hashes(const ProcessResult& r) {
    // Collects, in output order, the eight uppercase hex digits of each "[AUTO] Frame N hash:"
    // line on standard output; any other line is skipped.
    std::vector<std::string> hashes;
    const std::regex line("\\[AUTO\\] Frame [0-9]+ hash: ([0-9A-F]{8})");
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), line), end; it != end; ++it) {
        hashes.push_back((*it)[1]);
    }
    return hashes;
}

// Runs the game for 400 frames, dumps the frames listed in `frames` and returns their hashes; an
// empty script adds no --input option, which gives the run with no input at all.
std::vector<std::string> hashes_with(const std::string& script, const std::string& frames) {
    ScratchDir dir;
    std::vector<std::string> args = {"--limit-frames", "400", "--dump-frames", frames};
    if (!script.empty()) args.insert(args.end(), {"--input", script});
    const ProcessResult r = run_game(dir, args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (!script.empty()) {
        // A scripted run must also report that its script was installed, so an ignored script
        // cannot pass as a run that merely hashed alike.
        EXPECT_NE(r.out.find("[AUTO] Installed "), std::string::npos) << r.out;
    }
    return frame_hashes(r);
}

class TitleScreen : public ::testing::TestWithParam<const char*> {};

TEST_P(TitleScreen, StartOrAPressedByTheScriptLeavesIt) {
    // Static, so the run without input is made once and shared by every parameter case.
    static const std::vector<std::string> idle = hashes_with("", "400");
    ASSERT_EQ(idle.size(), 1u);
    const std::vector<std::string> pressed = hashes_with(GetParam(), "400");
    ASSERT_EQ(pressed.size(), 1u);
    EXPECT_NE(pressed[0], idle[0]);
}

// Start or A pressed by a frame token, a cycle token, a periodic token, and a spaced, lower-case
// two-token script whose button letters repeat.
INSTANTIATE_TEST_SUITE_P(GameInput, TitleScreen,
                         ::testing::Values("F100:S:5", "c7000000:S:350000", "P0-20000000/1000000:A:70224",
                                           " f 100 : SSTT : 2 , F390:R:1"));

TEST(GameInput, PauseSleepsUntilAScriptedPressRaisesTheJoypadInterrupt) {
    // Start at frame 100 begins the game, Start at frame 200 pauses it: the game halts with only the joypad
    // interrupt enabled, so the picture stands still until a new press arrives.
    const std::vector<std::string> paused = hashes_with("F100:S:5,F200:S:5", "300,400");
    ASSERT_EQ(paused.size(), 2u);
    EXPECT_EQ(paused[0], paused[1]);
    const std::vector<std::string> woken = hashes_with("F100:S:5,F200:S:5,F300:A:5", "300,400");
    ASSERT_EQ(woken.size(), 2u);
    // The press at frame 300 does not yet show in that frame's dump, so both runs agree there and
    // differ only at frame 400.
    EXPECT_EQ(woken[0], paused[0]);
    EXPECT_NE(woken[1], paused[1]);
}

struct RejectedCase {
    const char* script;
    const char* line;
};

void PrintTo(const RejectedCase& c, std::ostream* os) { *os << '"' << c.script << '"'; }

class RejectedScript : public ::testing::TestWithParam<RejectedCase> {};

TEST_P(RejectedScript, EndsTheRunBeforeLaterOptions) {
    ScratchDir dir;
    // --input comes first, so a rejected script stops the run before --limit-frames is read; the
    // run exits with 1 and standard error holds the rejection line and then a summary line.
    const ProcessResult r = run_game(dir, {"--input", GetParam().script, "--limit-frames", "5"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, std::string(GetParam().line) + "\nInvalid input script\n");
    EXPECT_EQ(r.out.find("Frame limit"), std::string::npos) << "later arguments are not looked at";
}

INSTANTIATE_TEST_SUITE_P(GameInput, RejectedScript,
                         ::testing::Values(RejectedCase{"F5:a:1", "[AUTO] Invalid input token 'F5:a:1'"},
                                           RejectedCase{"F1:A:1,,F2:B:1", "[AUTO] Invalid input script: empty token"},
                                           RejectedCase{"F1:A:1,P9-1/4:B:1", "[AUTO] Invalid input token 'P9-1/4:B:1'"}));

TEST(GameInput, RecordingWithoutLiveInputWritesAnEmptyScript) {
    ScratchDir dir;
    const ProcessResult r =
        run_game(dir, {"--record-input", "takes/../input.txt", "--input", "F1:S:50", "--limit-frames", "60"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("[AUTO] Recording live input to input.txt (cycle anchored)\n"), std::string::npos) << r.err;
    EXPECT_EQ(read_text(dir.file("input.txt")), "\n") << "scripted input is never recorded";
}

TEST(GameInput, ARecordFileThatCannotBeCreatedDoesNotStopTheRun) {
    ScratchDir dir;
    // The folder does not exist, so the record file cannot be opened; the run still reaches its
    // frame limit and exits with 0.
    const ProcessResult r = run_game(dir, {"--record-input", "no/such/dir/input.txt", "--limit-frames", "3"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("[AUTO] Failed to open input record file 'no/such/dir/input.txt'\n"), std::string::npos);
}

#else

TEST(GameInput, NeedsTheTranslatedGame) { GTEST_SKIP() << "the game was not built, so it cannot be run"; }

#endif

}  // namespace
