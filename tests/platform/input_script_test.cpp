// Input scripts: the grammar, evaluation by frames, cycles and periods, the interrupt for scripted presses, and
// recording the live input into a script that replays it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/switches.h"
#include "input_fixture.h"
#include "platform/events.h"
#include "platform/input.h"
#include "platform/platform_sdl.h"
#include "ppu/ppu.h"
#include "support/temp_files.h"

namespace {

struct GrammarCase {
    const char* text;
    int entries;        // installed entries; -1 when rejected
    const char* error;  // the rejection line
};

void PrintTo(const GrammarCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ScriptGrammar : public InputTest, public ::testing::WithParamInterface<GrammarCase> {};

// Both streams are captured, so an accepted script that also writes to standard error, or a
// rejected one that writes to standard output, fails the case.
TEST_P(ScriptGrammar, AcceptsOrRejectsWholeScripts) {
    const GrammarCase& c = GetParam();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const bool ok = gb_platform_set_input_script(c.text);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (c.entries >= 0) {
        EXPECT_TRUE(ok) << err;
        EXPECT_EQ(out, "[AUTO] Installed " + std::to_string(c.entries) + " input entries\n");
        EXPECT_EQ(err, "");
    } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(err, std::string(c.error) + "\n");
        EXPECT_EQ(out, "");
    }
}

// Shared by the wholly empty script and by empty tokens at the start, end or middle of a list.
constexpr const char* kEmpty = "[AUTO] Invalid input script: empty token";

// Accepted: F or f for frames, a bare number, C or c for cycles, and P start-end/period with start
// equal to end allowed; blanks around fields, up to 15 button letters, and numbers up to one less
// than the largest uint64. Rejected: a hold of 0, a hold not shorter than the period (50 of 50),
// start after end, signs, lower-case buttons, inner blanks, 16 letters, extra or missing fields,
// and values of 2^64-1 or more. The message quotes the first bad token with its blanks.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptGrammar,
    ::testing::Values(
        GrammarCase{"F0:A:1", 1, nullptr}, GrammarCase{"0:A:1", 1, nullptr}, GrammarCase{"f10:B:5", 1, nullptr},
        GrammarCase{"C0:RA:70224", 1, nullptr}, GrammarCase{"c5:UDLRABST:1", 1, nullptr},
        GrammarCase{"P100-1000/50:B:10", 1, nullptr}, GrammarCase{"p 100 - 1000 / 50 : B : 10", 1, nullptr},
        GrammarCase{"P5-5/2:T:1", 1, nullptr}, GrammarCase{" F 10 : A : 5 ", 1, nullptr},
        GrammarCase{"\tC1:AAAAAAAAAAAAAAA:2\n", 1, nullptr},
        GrammarCase{"F1:A:1,C2:B:3,P0-0/2:S:1", 3, nullptr},
        GrammarCase{"18446744073709551614:A:1", 1, nullptr},
        GrammarCase{"P0-18446744073709551614/3:A:1", 1, nullptr},
        GrammarCase{"", -1, kEmpty}, GrammarCase{",F1:A:1", -1, kEmpty}, GrammarCase{"F1:A:1,", -1, kEmpty},
        GrammarCase{"F1:A:1,,F2:A:1", -1, kEmpty},
        GrammarCase{"P100-1000/50:B:50", -1, "[AUTO] Invalid input token 'P100-1000/50:B:50'"},
        GrammarCase{"F5:a:1", -1, "[AUTO] Invalid input token 'F5:a:1'"},
        GrammarCase{"10:AB:0", -1, "[AUTO] Invalid input token '10:AB:0'"},
        GrammarCase{"F-1:A:1", -1, "[AUTO] Invalid input token 'F-1:A:1'"},
        GrammarCase{"F+1:A:1", -1, "[AUTO] Invalid input token 'F+1:A:1'"},
        GrammarCase{"F10:A B:5", -1, "[AUTO] Invalid input token 'F10:A B:5'"},
        GrammarCase{"F1:A", -1, "[AUTO] Invalid input token 'F1:A'"},
        GrammarCase{"F1:A:1:2", -1, "[AUTO] Invalid input token 'F1:A:1:2'"},
        GrammarCase{"F1::1", -1, "[AUTO] Invalid input token 'F1::1'"},
        GrammarCase{":A:1", -1, "[AUTO] Invalid input token ':A:1'"},
        GrammarCase{"X1:A:1", -1, "[AUTO] Invalid input token 'X1:A:1'"},
        GrammarCase{"FF1:A:1", -1, "[AUTO] Invalid input token 'FF1:A:1'"},
        GrammarCase{"F1:A:5x", -1, "[AUTO] Invalid input token 'F1:A:5x'"},
        GrammarCase{"F1:AAAAAAAAAAAAAAAA:1", -1, "[AUTO] Invalid input token 'F1:AAAAAAAAAAAAAAAA:1'"},
        GrammarCase{"18446744073709551616:A:1", -1, "[AUTO] Invalid input token '18446744073709551616:A:1'"},
        GrammarCase{"18446744073709551615:A:1", -1, "[AUTO] Invalid input token '18446744073709551615:A:1'"},
        GrammarCase{"P10-5/3:A:1", -1, "[AUTO] Invalid input token 'P10-5/3:A:1'"},
        GrammarCase{"P1-2-3/4:A:1", -1, "[AUTO] Invalid input token 'P1-2-3/4:A:1'"},
        GrammarCase{"P1/2-3:A:1", -1, "[AUTO] Invalid input token 'P1/2-3:A:1'"},
        GrammarCase{"P1-20:A:1", -1, "[AUTO] Invalid input token 'P1-20:A:1'"},
        GrammarCase{"P1-2/3/4:A:1", -1, "[AUTO] Invalid input token 'P1-2/3/4:A:1'"},
        GrammarCase{"P0-18446744073709551615/3:A:1", -1, "[AUTO] Invalid input token 'P0-18446744073709551615/3:A:1'"},
        GrammarCase{"F1:A:1, F2:Q:1 ,F3:Z:1", -1, "[AUTO] Invalid input token ' F2:Q:1 '"}));

// The first entry plus 2047 cycle entries make exactly 2048, which is accepted; one more token
// goes over the limit.
TEST_F(InputTest, ScriptOfMaximumLength) {
    std::string script = "F0:A:1";
    for (int i = 1; i < 2048; ++i) script += ",C" + std::to_string(i) + ":B:1";
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(gb_platform_set_input_script(script.c_str()));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[AUTO] Installed 2048 input entries\n");
    script += ",F1:A:1";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(gb_platform_set_input_script(script.c_str()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[AUTO] Invalid input script: exceeds 2048 entries\n");
}

TEST_F(InputTest, ARejectedScriptLeavesNoScript) {
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(gb_platform_set_input_script("C0:A:100"));
    ::testing::internal::GetCapturedStdout();
    evaluate_input_script(ctx);
    update_effective_joypad_state();
    ASSERT_EQ(joypad_pressed(), kA);
    ::testing::internal::CaptureStderr();
    // A script that fails to parse also removes the one installed before it.
    EXPECT_FALSE(gb_platform_set_input_script("C0:Q:1"));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(joypad_pressed(), 0) << "the old script's input is gone at once";
    // Evaluating again confirms that nothing of the old script remains to bring A back.
    evaluate_input_script(ctx);
    update_effective_joypad_state();
    EXPECT_EQ(joypad_pressed(), 0);
}

// frames is the number of frames rendered before the single poll; pressed is the mask
// joypad_pressed() must give.
struct EvalCase {
    const char* script;
    uint64_t cycles;
    int frames;
    int pressed;
};

void PrintTo(const EvalCase& c, std::ostream* os) {
    *os << c.script << " at c" << c.cycles << " f" << c.frames;
}

class ScriptEvaluation : public InputTest, public ::testing::WithParamInterface<EvalCase> {};

TEST_P(ScriptEvaluation, HoldsInputsInsideTheirRanges) {
    const EvalCase& c = GetParam();
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(gb_platform_set_input_script(c.script));
    ::testing::internal::GetCapturedStdout();
    // Cycle tokens read the context's total cycles and frame tokens count rendered frames, so each
    // case sets both before one poll evaluates the script.
    ctx->total_cycles = c.cycles;
    const std::vector<uint32_t> frame(GB_SCREEN_PIXELS);
    for (int i = 0; i < c.frames; ++i) gb_platform_render_frame(frame.data());  // headless: only counted
    ASSERT_TRUE(gb_platform_poll_events(ctx));
    EXPECT_EQ(joypad_pressed(), c.pressed);
}

// Ranges are half open: F3:T:2 holds Select during frames 3 and 4 only, and C0:RA:70224 ends at
// cycle 70224. Frame tokens ignore cycles, so F0:A:1 still shows at cycle 5000000. For
// P100-1000/50:B:10 each press starts at 100 plus a multiple of 50, up to 1000 inclusive, and
// lasts 10 cycles, so 1009 is held but 1010 and 1050 are not. Overlapping tokens add their
// buttons, and a press starting at 2^64-2 still shows at that cycle.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptEvaluation,
    ::testing::Values(EvalCase{"F0:A:1", 5000000, 0, kA}, EvalCase{"F0:A:1", 0, 1, 0},
                      EvalCase{"F3:T:2", 0, 2, 0}, EvalCase{"F3:T:2", 0, 4, kSelect}, EvalCase{"F3:T:2", 0, 5, 0},
                      EvalCase{"C0:RA:70224", 0, 9, kRight | kA}, EvalCase{"C0:RA:70224", 70223, 0, kRight | kA},
                      EvalCase{"C0:RA:70224", 70224, 0, 0}, EvalCase{"c10:S:1", 9, 0, 0},
                      EvalCase{"c10:S:1", 10, 0, kStart},
                      EvalCase{"P100-1000/50:B:10", 99, 0, 0}, EvalCase{"P100-1000/50:B:10", 100, 0, kB},
                      EvalCase{"P100-1000/50:B:10", 109, 0, kB}, EvalCase{"P100-1000/50:B:10", 110, 0, 0},
                      EvalCase{"P100-1000/50:B:10", 150, 0, kB}, EvalCase{"P100-1000/50:B:10", 1009, 0, kB},
                      EvalCase{"P100-1000/50:B:10", 1010, 0, 0}, EvalCase{"P100-1000/50:B:10", 1050, 0, 0},
                      EvalCase{"P7-7/3:U:2", 8, 0, kUp}, EvalCase{"P7-7/3:U:2", 10, 0, 0},
                      EvalCase{"C0:A:100,C50:R:100", 60, 0, kA | kRight},
                      EvalCase{"C0:A:100,C50:R:100", 120, 0, kRight},
                      EvalCase{"F0:UD:1,C0:LA:1", 0, 0, kUp | kDown | kLeft | kA},
                      EvalCase{"C18446744073709551614:D:1", 18446744073709551614ull, 0, kDown}));

TEST_F(InputTest, ScriptAndLiveInputAddUp) {
    ::testing::internal::CaptureStdout();
    // The script holds Right for cycles 0 to 9, and the key Z, bound to A by default, adds A.
    ASSERT_TRUE(gb_platform_set_input_script("C0:R:10"));
    ::testing::internal::GetCapturedStdout();
    handle_runtime_event(key_event(SDL_SCANCODE_Z, true), ctx);
    ASSERT_TRUE(gb_platform_poll_events(ctx));
    EXPECT_EQ(joypad_pressed(), kRight | kA);
    // Each source keeps to its own input: the script alone holds Right, the key alone A.
    handle_runtime_event(key_event(SDL_SCANCODE_Z, false), ctx);
    // No poll is needed: releasing the key updates the effective joypad at once.
    EXPECT_EQ(joypad_pressed(), kRight);
    handle_runtime_event(key_event(SDL_SCANCODE_Z, true), ctx);
    ASSERT_TRUE(gb_platform_set_input_script(nullptr));
    // Removing the script likewise leaves the held key's A in place.
    EXPECT_EQ(joypad_pressed(), kA);
}

struct ScriptInterruptCase {
    const char* name;
    const char* script;
    uint8_t p1;
    uint64_t previous_poll, poll;
    bool raised;
};

void PrintTo(const ScriptInterruptCase& c, std::ostream* os) { *os << c.name; }

class ScriptInterrupt : public InputTest, public ::testing::WithParamInterface<ScriptInterruptCase> {};

TEST_P(ScriptInterrupt, RaisedForNewScriptedPressesOfASelectedGroup) {
    const ScriptInterruptCase& c = GetParam();
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(gb_platform_set_input_script(c.script));
    ::testing::internal::GetCapturedStdout();
    // io[0x00] picks the groups: a low bit 4 selects the d-pad and a low bit 5 the buttons, so
    // 0x10 selects buttons, 0x20 directions and 0x00 both.
    ctx->io[0x00] = c.p1;
    ctx->total_cycles = c.previous_poll;
    // The first poll fixes which inputs were already held, so the second poll can tell new presses
    // from held ones.
    gb_platform_poll_events(ctx);
    // Clearing the interrupt flags and setting halted lets the check see the 0x10 request and the
    // wake-up that come from the second poll alone.
    ctx->io[0x0F] = 0x00;
    ctx->halted = 1;
    ctx->total_cycles = c.poll;
    gb_platform_poll_events(ctx);
    EXPECT_EQ(ctx->io[0x0F], c.raised ? 0x10 : 0x00);
    EXPECT_EQ(ctx->halted, c.raised ? 0 : 1);
}

// StillHeld and Released select both groups yet raise nothing, because A went down before the
// previous poll; B joining a held A, and the Start of a new period at cycle 100, count as new.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptInterrupt,
    ::testing::Values(ScriptInterruptCase{"ButtonPressed", "C100:A:50", 0x10, 0, 100, true},
                      ScriptInterruptCase{"ButtonWithDirectionsSelected", "C100:A:50", 0x20, 0, 100, false},
                      ScriptInterruptCase{"DirectionPressed", "C100:L:50", 0x20, 0, 100, true},
                      ScriptInterruptCase{"DirectionWithButtonsSelected", "C100:L:50", 0x10, 0, 100, false},
                      ScriptInterruptCase{"StillHeld", "C100:A:50", 0x00, 100, 120, false},
                      ScriptInterruptCase{"Released", "C100:A:50", 0x00, 120, 150, false},
                      ScriptInterruptCase{"SecondInputJoinsAHeldOne", "C100:A:50,C120:B:10", 0x10, 110, 120, true},
                      ScriptInterruptCase{"NextPeriod", "P0-1000/100:S:10", 0x10, 50, 100, true}));

TEST_F(InputTest, ScriptWithoutAContextUsesCycleZero) {
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(gb_platform_set_input_script("C0:D:1,C1:U:5"));
    ::testing::internal::GetCapturedStdout();
    // With no context the script is evaluated at cycle 0: C0:D is held and C1:U has not begun.
    ASSERT_TRUE(gb_platform_poll_events(nullptr));
    EXPECT_EQ(joypad_pressed(), kDown);
}

// Recording: the live input of each poll, anchored to the poll's cycle count.
struct Poll {
    uint64_t cycles;
    std::vector<SDL_Scancode> held;  // keys held from this poll on
};

class Recording : public InputTest {
protected:
    // Plays the polls: the keys change before each poll.
    void play(const std::vector<Poll>& polls, std::vector<int>* live = nullptr) {
        // Keys held at the previous poll are released before the new ones go down, so a key listed
        // in two polls is released and pressed again between them.
        std::vector<SDL_Scancode> held;
        for (const Poll& poll : polls) {
            for (SDL_Scancode key : held) handle_runtime_event(key_event(key, false), ctx);
            held = poll.held;
            for (SDL_Scancode key : held) handle_runtime_event(key_event(key, true), ctx);
            ctx->total_cycles = poll.cycles;
            ASSERT_TRUE(gb_platform_poll_events(ctx));
            // Callers that collect the live input run no script, so the effective bytes are the live ones.
            if (live) live->push_back(joypad_pressed());
        }
        // Releases what is left so that the next play, or the next test, starts with no key held.
        for (SDL_Scancode key : held) handle_runtime_event(key_event(key, false), ctx);
    }
    std::string record(const std::vector<Poll>& polls, std::vector<int>* live = nullptr) {
        const std::string path = temp_path("record.txt");
        ::testing::internal::CaptureStderr();
        // Recording starts before the first poll and is announced on standard error.
        gb_platform_set_input_record_file(path.c_str());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "[AUTO] Recording live input to " + path + " (cycle anchored)\n");
        play(polls, live);
        // Closing writes the pending token and the line end, so the file is read only after it.
        gb_platform_set_input_record_file(nullptr);
        return read_text(path);
    }
};

TEST_F(Recording, WritesOneTokenPerHeldStretch) {
    // A script running alongside is never recorded.
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(gb_platform_set_input_script("C0:B:100000"));
    ::testing::internal::GetCapturedStdout();
    const std::string text = record({{0, {}},
                                     {1000, {SDL_SCANCODE_RIGHT}},
                                     {3000, {SDL_SCANCODE_RIGHT}},
                                     {5000, {SDL_SCANCODE_RIGHT, SDL_SCANCODE_Z}},
                                     {6000, {}},
                                     {7000, {}}});
    // Z gives A; the repeated Right at 3000 extends one stretch to 5000, Right with Z runs from
    // 5000 to 6000, and the script's B is absent.
    EXPECT_EQ(text, "c1000:R:4000,c5000:RA:1000\n");
}

TEST_F(Recording, NothingPressedGivesAnEmptyLine) {
    EXPECT_EQ(record({{0, {}}, {500, {}}, {900, {}}}), "\n");
    // Even without a single poll the file holds a line end.
    EXPECT_EQ(record({}), "\n");
}

TEST_F(Recording, OpenSegmentIsWrittenOnClose) {
    // Backspace, Return and Up come out as U, S and T: letters follow the order U, D, L, R, A, B,
    // S, T, as RA does in the test above.
    EXPECT_EQ(record({{10, {SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_RETURN, SDL_SCANCODE_UP}}, {70, {SDL_SCANCODE_UP}}}),
              "c10:UST:60\n");
}

TEST_F(Recording, ReplayGivesTheSameJoypadBytesAtEveryPoll) {
    // The polls include one-cycle stretches at 210672 and 351120, opposing directions held
    // together, and stretches that begin on multiples of 70224.
    const std::vector<Poll> polls = {
        {0, {}},
        {70224, {SDL_SCANCODE_UP}},
        {140448, {SDL_SCANCODE_UP, SDL_SCANCODE_X}},
        {150000, {SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT}},
        {210672, {SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_RETURN, SDL_SCANCODE_Z}},
        {210673, {}},
        {280896, {}},
        {351120, {SDL_SCANCODE_D, SDL_SCANCODE_J}},
        {351121, {SDL_SCANCODE_J}},
        {421344, {}},
    };
    std::vector<int> live;
    // The trailing line end is blank space that the grammar accepts, as in the tab and newline
    // case above.
    const std::string script = record(polls, &live);  // taken as it stands, line end included
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(gb_platform_set_input_script(script.c_str()));
    ::testing::internal::GetCapturedStdout();
    for (size_t i = 0; i < polls.size(); ++i) {
        ctx->total_cycles = polls[i].cycles;
        ASSERT_TRUE(gb_platform_poll_events(ctx));
        EXPECT_EQ(joypad_pressed(), live[i]) << "poll at cycle " << polls[i].cycles << " of " << script;
    }
}

TEST_F(Recording, AFileThatCannotBeCreatedOnlySaysSo) {
    // The folder is never created, so opening fails; the message shows the path with /./ folded
    // away, and playing afterwards must still work.
    const std::string path = temp_path("missing") + "/./rec.txt";
    const std::string normal = temp_path("missing") + "/rec.txt";
    ::testing::internal::CaptureStderr();
    gb_platform_set_input_record_file(path.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[AUTO] Failed to open input record file '" + normal + "'\n");
    play({{0, {SDL_SCANCODE_Z}}, {10, {}}});
}

}  // namespace
