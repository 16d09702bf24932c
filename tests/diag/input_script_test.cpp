/*
 * Checks the joypad input-script code. parse turns a comma-separated script into a heap-allocated
 * GBDiffInputScript, or returns null along with the parser's message. The tests cover trimming,
 * the token grammar, error quoting, empty pieces, and the limits of 2048 entries and 31 letters.
 * The held helper and the DiffJoypad fixture then apply a parsed script, first at chosen frames
 * without a context and then on a live context. There, cycle entries follow total_cycles,
 * last_joypad is updated, and new presses in a selected P1 group raise the joypad interrupt.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/context.h"
#include "diag/diff_input.h"

namespace {

std::unique_ptr<GBDiffInputScript> parse(const std::string& text, std::string* error = nullptr) {
    auto script = std::make_unique<GBDiffInputScript>();
    char message[GB_DIFF_MESSAGE_SIZE] = {};
    const bool ok = gb_diff_parse_input_script(text.c_str(), script.get(), message);
    if (error) *error = ok ? "" : message;
    return ok ? std::move(script) : nullptr;
}

TEST(DiffTrim, CutsAsciiWhiteSpaceAtBothEnds) {
    struct Case {
        const char* text;
        const char* trimmed;
    };
    const Case cases[] = {
        {"", ""}, {" \t\n\v\f\r", ""}, {"ab", "ab"}, {"  a b  ", "a b"}, {"\r\nx\v\f", "x"}, {"\x01 y", "\x01 y"},
    };
    for (const Case& c : cases) {
        // The copy is needed because trimming writes a terminator into the buffer to cut trailing
        // white space.
        std::string buffer = c.text;
        const char* result = gb_diff_trim_ascii(buffer.data());
        EXPECT_STREQ(result, c.trimmed) << '"' << c.text << '"';
    }
    // Nothing but white space: the terminator is returned and nothing is written.
    char blank[] = "  \t";
    EXPECT_EQ(gb_diff_trim_ascii(blank), blank + 3);
    EXPECT_STREQ(blank, "  \t");
}

TEST(DiffScript, ValidTokensBecomeEntries) {
    struct Case {
        const char* token;
        uint32_t kind;
        uint64_t start, duration;
        uint8_t dpad, buttons;
    };
    // A clears bit 0 of the button mask and B clears bit 1, so AB gives 0xFC; R clears bit 0 of
    // the d-pad mask, U bit 2 and D bit 3, so all four directions give 0xF0. Masks are active-low,
    // unknown letters are skipped, a missing prefix means frames, and white space may sit around
    // and inside the fields.
    const Case cases[] = {
        {"F0:A:1", GB_DIFF_INPUT_FRAMES, 0, 1, 0xFF, 0xFE},
        {"C0:R:100", GB_DIFF_INPUT_CYCLES, 0, 100, 0xFE, 0xFF},
        {"10:AB:5", GB_DIFF_INPUT_FRAMES, 10, 5, 0xFF, 0xFC},
        {"f3:UDLR:2", GB_DIFF_INPUT_FRAMES, 3, 2, 0xF0, 0xFF},
        {"c7:TS:9", GB_DIFF_INPUT_CYCLES, 7, 9, 0xFF, 0xF3},
        {"F0::1", GB_DIFF_INPUT_FRAMES, 0, 1, 0xFF, 0xFF},
        {"F0:Q:1", GB_DIFF_INPUT_FRAMES, 0, 1, 0xFF, 0xFF},
        {"F0:a:1", GB_DIFF_INPUT_FRAMES, 0, 1, 0xFF, 0xFF},  // letters are case-sensitive
        {"F0:xAxAUx:1", GB_DIFF_INPUT_FRAMES, 0, 1, 0xFB, 0xFE},
        {" \tF 2 :  A B\n: 3\r ", GB_DIFF_INPUT_FRAMES, 2, 3, 0xFF, 0xFC},
        {"F+4:D:007", GB_DIFF_INPUT_FRAMES, 4, 7, 0xF7, 0xFF},
        {"F0:A:18446744073709551615", GB_DIFF_INPUT_FRAMES, 0, UINT64_MAX, 0xFF, 0xFE},
    };
    for (const Case& c : cases) {
        std::string error;
        auto script = parse(c.token, &error);
        ASSERT_TRUE(script) << c.token << ": " << error;
        ASSERT_EQ(script->entry_count, 1u) << c.token;
        const GBDiffInputEntry& e = script->entries[0];
        EXPECT_EQ(e.kind, c.kind) << c.token;
        EXPECT_EQ(e.start, c.start) << c.token;
        EXPECT_EQ(e.duration, c.duration) << c.token;
        EXPECT_EQ(e.dpad_mask, c.dpad) << c.token;
        EXPECT_EQ(e.button_mask, c.buttons) << c.token;
    }
}

TEST(DiffScript, InvalidTokensAreQuotedUpToTheirFirstCut) {
    struct Case {
        const char* script;
        const char* quoted;
    };
    // Each message quotes the offending comma-separated piece up to its first colon, keeping
    // leading white space but cutting trailing white space, so " bad" keeps its space and "  F5x
    // :A:5 " yields "  F5x"; a piece made only of blanks is quoted whole. A zero duration, a
    // missing field, a fourth field or junk after a number all fail.
    const Case cases[] = {
        {"F5:A:0", "F5"},         {"F:A:5", "F"},          {"F5:A:", "F5"},      {"F5:A", "F5"},
        {"F5x:A:5", "F5x"},       {"   ", "   "},           {"F1:A:2:3", "F1"},   {":A:1", ""},
        {"F1:A:x", "F1"},         {"F1:A:5 x", "F1"},      {"Fx:A:1", "Fx"},     {"Z1:A:1", "Z1"},
        {"  F5x :A:5 ", "  F5x"}, {"abc  ", "abc"},        {"F1:A:1, bad ,F2:B:1", " bad"},
        {"F1:A:1,,F2", "F2"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parse(c.script, &error)) << c.script;
        EXPECT_EQ(error, std::string("invalid input script token: ") + c.quoted) << c.script;
    }
}

TEST(DiffScript, EmptyPiecesAreSkipped) {
    auto commas = parse(",,,");
    ASSERT_TRUE(commas);
    EXPECT_EQ(commas->entry_count, 0u);
    auto script = parse(",F0:A:1,,F1:B:2,");
    ASSERT_TRUE(script);
    ASSERT_EQ(script->entry_count, 2u);
    EXPECT_EQ(script->entries[1].start, 1u);
    EXPECT_EQ(script->entries[1].button_mask, 0xFD);
}

TEST(DiffScript, AtMost2048Tokens) {
    std::string text;
    for (int k = 0; k < 2048; ++k) text += "F" + std::to_string(k) + ":A:1,";
    auto full = parse(text);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->entry_count, 2048u);
    EXPECT_EQ(full->entries[2047].start, 2047u);

    std::string error;
    EXPECT_FALSE(parse(text + "bad", &error));  // the count is checked before the token
    EXPECT_EQ(error, "input script exceeds 2048 entries");
}

TEST(DiffScript, OnlyTheFirst31ButtonCharactersCount) {
    // Only the first 31 characters of the middle field are read: here A is the 31st character and
    // counts, but pushed to the 32nd it has no effect.
    auto within = parse("F0:" + std::string(30, '.') + "A:1");
    auto beyond = parse("F0:" + std::string(31, '.') + "A:1");
    ASSERT_TRUE(within && beyond);
    EXPECT_EQ(within->entries[0].button_mask, 0xFE);
    EXPECT_EQ(beyond->entries[0].button_mask, 0xFF);
}

// The word the script holds at a frame and a cycle count, measured without a context.
uint16_t held(const GBDiffInputScript& script, uint64_t frame) {
    GBDiffInputScript at = script;
    at.current_frame = frame;
    uint16_t word = 0xFFFF;
    gb_diff_apply_input_state(&at, nullptr, &word);
    return word;
}

TEST(DiffScript, EntriesHoldForTheirSpanAndCombine) {
    auto script = parse("F0:A:10,F5:B:10,F12:R:1");
    ASSERT_TRUE(script);
    struct Case {
        uint64_t frame;
        uint16_t word;
    };
    // The high byte is the button mask and the low byte the d-pad mask, and each entry covers
    // frames start to start+duration-1. At frame 12, A (frames 0-9) has ended, B (5-14) clears bit
    // 1 of the high byte and R (12 only) clears bit 0 of the low byte, giving 0xFDFE.
    const Case cases[] = {
        {0, 0xFEFF}, {4, 0xFEFF}, {5, 0xFCFF}, {9, 0xFCFF}, {10, 0xFDFF},
        {12, 0xFDFE}, {14, 0xFDFF}, {15, 0xFFFF}, {1000, 0xFFFF},
    };
    for (const Case& c : cases) EXPECT_EQ(held(*script, c.frame), c.word) << "frame " << c.frame;

    // A span reaching past the end of the counter holds to the end instead of wrapping to nothing.
    auto endless = parse("F5:U:18446744073709551615");
    ASSERT_TRUE(endless);
    EXPECT_EQ(held(*endless, 4), 0xFFFF);
    EXPECT_EQ(held(*endless, 5), 0xFFFB);
    EXPECT_EQ(held(*endless, UINT64_MAX), 0xFFFB);
}

class DiffJoypad : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = gb_context_create(nullptr);
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override { gb_context_destroy(ctx); }
    GBContext* ctx = nullptr;
};

TEST_F(DiffJoypad, CycleEntriesFollowTotalCycles) {
    auto script = parse("C0:R:100");
    ASSERT_TRUE(script);
    uint16_t word = 0xFFFF;
    // The span is half-open: 99 is below 0+100, so Right is held, while at 100 it is released
    // again.
    ctx->total_cycles = 99;
    gb_diff_apply_input_state(script.get(), ctx, &word);
    EXPECT_EQ(word, 0xFFFE);
    EXPECT_EQ(ctx->last_joypad, 0xFE);
    ctx->total_cycles = 100;
    gb_diff_apply_input_state(script.get(), ctx, &word);
    EXPECT_EQ(word, 0xFFFF);
    EXPECT_EQ(ctx->last_joypad, 0xFF);
    // Without a context the cycle count is 0.
    word = 0x1234;
    gb_diff_apply_input_state(script.get(), nullptr, &word);
    EXPECT_EQ(word, 0xFFFE);
}

TEST_F(DiffJoypad, NewPressesOfASelectedGroupRaiseTheInterrupt) {
    struct Case {
        const char* what;
        uint8_t p1;
        uint16_t before;
        const char* script;
        bool raised;
    };
    // P1 bit 4 low selects the d-pad and bit 5 low selects the buttons, so 0x20 selects the d-pad,
    // 0x10 the buttons, 0x00 both and 0x30 neither. A press counts as new only when its bit is set
    // in before and clear after, so Up and A already held in 0xFEFB raise nothing.
    const Case cases[] = {
        {"d-pad press, d-pad selected", 0x20, 0xFFFF, "F0:U:1", true},
        {"d-pad press, buttons selected", 0x10, 0xFFFF, "F0:U:1", false},
        {"button press, buttons selected", 0x10, 0xFFFF, "F0:S:1", true},
        {"button press, d-pad selected", 0x20, 0xFFFF, "F0:S:1", false},
        {"button press, both selected", 0x00, 0xFFFF, "F0:B:1", true},
        {"press, nothing selected", 0x30, 0xFFFF, "F0:UA:1", false},
        {"held on", 0x00, 0xFEFB, "F0:UA:1", false},
        {"release", 0x00, 0xFEFB, "", false},
        {"one new among held", 0x00, 0xFEFF, "F0:AL:1", true},
    };
    for (const Case& c : cases) {
        auto script = parse(c.script);
        ASSERT_TRUE(script) << c.what;
        ctx->io[0x00] = c.p1;
        // IF starts at 0xE0 with the context halted, so a raise shows as bit 4 set and halted
        // cleared, while the other IF bits stay as they were.
        ctx->io[0x0F] = 0xE0;
        ctx->halted = 1;
        uint16_t word = c.before;
        gb_diff_apply_input_state(script.get(), ctx, &word);
        EXPECT_EQ((ctx->io[0x0F] & 0x10) != 0, c.raised) << c.what;
        EXPECT_EQ(ctx->halted == 0, c.raised) << c.what;
        EXPECT_EQ(ctx->io[0x0F] & 0xEF, 0xE0) << c.what;
    }
}

}  // namespace
