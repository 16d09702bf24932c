/*
 * Checks the picture unit's dot timing against figures worked out in the tests themselves: mode-3
 * length under fine scroll, window and objects, the dots at which the STAT interrupt line rises,
 * when LY and the STAT mode bits change, frame length, and the ARGB conversion of finished frames.
 * Each test builds a PpuMachine, writes registers through it, advances it with tick,
 * run_to_line_start or run_until, and then reads registers, IF or fields of the ppu state. Case
 * tables feed parameterised suites named after each case's name field. Several tests check that
 * one long tick and dot-by-dot stepping reach the same result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/switches.h"
#include "ppu_machine.h"

namespace {

constexpr uint32_t kVBlankStart = 144 * kLine;

// ---- Mode-3 length ---------------------------------------------------------------------------------------

struct Mode3Case {
    // Becomes the test name, so it may hold only letters, digits and underscores.
    const char* name;
    Machine machine;
    // Written to LCDC as is; expected_mode3_dots reads bit 0 as the background, bit 1 as objects
    // and bit 5 as the window.
    uint8_t lcdc;
    uint8_t scx;
    uint8_t wx;                      // WY is 0; the window is on when LCDC bit 5 is
    std::vector<uint8_t> object_x;   // objects on the measured lines, in OAM order
    // Lets gtest print a failing case by its name instead of its raw bytes.
    friend void PrintTo(const Mode3Case& c, std::ostream* os) { *os << c.name; }
};

// The drawing time: 12 dots of discard and the fine scroll, 160 pixels, 6 dots to start the window (5 when WX 0
// meets a fine scroll) and per fetched object 6 dots plus, for the first object of a tile, 5 - (offset in tile).
uint32_t expected_mode3_dots(const Mode3Case& c) {
    const bool native = c.machine == Machine::CgbNative;
    // Base time: 12 dots, the discarded fine-scroll pixels and 160 pixels; SCX 3 with nothing else
    // gives 175.
    uint32_t dots = 12 + (c.scx & 7) + 160;
    // The window counts only when enabled, with the background on unless in native CGB mode, and
    // WX at most 166, so WX 167 never starts it.
    const bool window = (c.lcdc & 0x20) && (native || (c.lcdc & 1)) && c.wx <= 166;
    // 1000 lies past every pixel, so with no window no object is ever treated as inside it.
    const int window_start = window ? std::max(c.wx - 7, 0) : 1000;
    if (window) dots += (c.wx == 0 && (c.scx & 7)) ? 5 : 6;
    // Outside native CGB mode, clearing LCDC bit 1 makes objects cost nothing; native mode still
    // fetches them.
    if (!native && !(c.lcdc & 2)) return dots;

    std::vector<std::pair<int, int>> fetches;  // (pixel where the object is met, its order)
    // Only the first ten objects in OAM order are fetched, none at X 168 or more, and one with X
    // below 8 is met at pixel 0.
    for (size_t i = 0; i < c.object_x.size() && i < 10; ++i) {
        if (c.object_x[i] < 168) fetches.emplace_back(std::max(c.object_x[i] - 8, 0), static_cast<int>(i));
    }
    // The stable sort keeps OAM order among objects met at the same pixel, so the first of them
    // pays the tile wait.
    std::stable_sort(fetches.begin(), fetches.end(), [](auto a, auto b) { return a.first < b.first; });
    // Tiles that have already paid their wait; window tiles are shifted by 1000 so they never
    // match a background tile number.
    std::set<int> tiles_waited_for;
    for (const auto& [pixel, order] : fetches) {
        const bool in_window = pixel >= window_start;
        // In the window the offset counts from its first pixel plus the columns hidden when WX is
        // below 7; in the background it is the scrolled position wrapped to 256, so an object at X
        // 0 gives (0 - 8) & 0xFF = 248, a tile start that waits the full 5 dots.
        const int offset = in_window ? (c.wx < 7 ? 7 - c.wx : 0) + pixel - window_start
                                     : (c.object_x[order] - 8 + c.scx) & 0xFF;
        const int tile = offset / 8 + (in_window ? 1000 : 0);
        dots += 6;
        // Example: objects at X 13 then 9 are met at pixels 5 and 1; after sorting, X 9 comes
        // first with offset 1 and pays 6 + 4, and X 13 shares its tile and pays only 6, so 172 +
        // 16 = 188.
        if (tiles_waited_for.insert(tile).second) dots += std::max(0, 5 - offset % 8);
    }
    return dots;
}

// Eight fine-scroll cases with nothing else on the line, then hand-picked cases for objects, the
// window and machine modes.
std::vector<Mode3Case> mode3_cases() {
    std::vector<Mode3Case> cases;
    static const char* const kScrollNames[] = {"scx0", "scx1", "scx2", "scx3", "scx4", "scx5", "scx6", "scx7"};
    for (uint8_t scx = 0; scx < 8; ++scx) cases.push_back({kScrollNames[scx], Machine::Dmg, 0x91, scx, 0, {}});
    const std::vector<Mode3Case> more = {
        {"scx_coarse_only", Machine::Dmg, 0x91, 0xF8, 0, {}},
        {"object_at_x8", Machine::Dmg, 0x93, 0, 0, {8}},
        {"object_at_x0_off_screen", Machine::Dmg, 0x93, 0, 0, {0}},
        {"object_at_x4", Machine::Dmg, 0x93, 0, 0, {4}},
        {"object_at_x167", Machine::Dmg, 0x93, 0, 0, {167}},
        {"object_at_x168_never_fetched", Machine::Dmg, 0x93, 0, 0, {168}},
        {"two_objects_one_tile", Machine::Dmg, 0x93, 0, 0, {8, 12}},
        {"second_object_earlier_in_tile", Machine::Dmg, 0x93, 0, 0, {13, 9}},
        {"two_objects_same_x", Machine::Dmg, 0x93, 0, 0, {50, 50}},
        {"fine_scroll_moves_the_tile", Machine::Dmg, 0x93, 3, 0, {8}},
        {"eleven_objects", Machine::Dmg, 0x93, 0, 0, {8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88}},
        {"dmg_objects_off_cost_nothing", Machine::Dmg, 0x91, 0, 0, {8, 20}},
        {"compat_objects_off_cost_nothing", Machine::CgbCompat, 0x91, 0, 0, {8}},
        {"native_objects_off_still_fetched", Machine::CgbNative, 0x91, 0, 0, {8}},
        {"window_wx7", Machine::Dmg, 0xB1, 0, 7, {}},
        {"window_wx0", Machine::Dmg, 0xB1, 0, 0, {}},
        {"window_wx0_fine_scroll", Machine::Dmg, 0xB1, 3, 0, {}},
        {"window_wx3", Machine::Dmg, 0xB1, 5, 3, {}},
        {"window_wx166", Machine::Dmg, 0xB1, 0, 166, {}},
        {"window_wx167_never_starts", Machine::Dmg, 0xB1, 0, 167, {}},
        {"dmg_bg_off_keeps_window_shut", Machine::Dmg, 0xB0, 0, 7, {}},
        {"native_bg_off_window_still_opens", Machine::CgbNative, 0xB0, 0, 7, {}},
        {"object_at_window_start", Machine::Dmg, 0xB3, 0, 50, {51}},
        {"object_before_window", Machine::Dmg, 0xB3, 0, 50, {20}},
        {"objects_inside_window", Machine::CgbNative, 0xB3, 2, 20, {40, 44, 60}},
        {"busy_line", Machine::Dmg, 0xB3, 5, 90, {0, 9, 30, 31, 88, 100, 120, 150, 166, 170, 40}},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

class Mode3Length : public ::testing::TestWithParam<Mode3Case> {};

TEST_P(Mode3Length, MatchesTheDrawingTimeFormula) {
    const Mode3Case& c = GetParam();
    PpuMachine m(c.machine);
    m.write(0xFF40, c.lcdc);
    m.write(0xFF43, c.scx);
    m.write(0xFF4B, c.wx);
    for (size_t i = 0; i < c.object_x.size(); ++i) m.set_object(static_cast<int>(i), 10 + 16, c.object_x[i], 1);
    const uint32_t expected = expected_mode3_dots(c);

    m.run_to_line_start(10);
    m.tick(kLine - 1);
    EXPECT_EQ(m.ppu->mode3_dots, expected) << "caught up in one call";
    // After its 80 dots of OAM scan a visible line has 376 dots left, shared between drawing and
    // HBlank.
    EXPECT_EQ(m.ppu->hblank_dots, 376 - expected);
    m.tick(1);
    EXPECT_TRUE(m.at_line_start(11)) << "a visible line is 456 dots";
    EXPECT_EQ(m.measure_mode3(), expected) << "walked one dot at a time";
}

INSTANTIATE_TEST_SUITE_P(Lines, Mode3Length, ::testing::ValuesIn(mode3_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- STAT interrupt line ---------------------------------------------------------------------------------

struct StatCase {
    const char* name;
    Machine machine;
    uint8_t enables;  // STAT bits 3-6
    uint8_t lyc;
    std::function<std::vector<uint32_t>()> expected;  // frame dots at which IF bit 1 rises
    friend void PrintTo(const StatCase& c, std::ostream* os) { *os << c.name; }
};

// dot may be negative: -1 names the last dot of the previous line, which the unsigned sum still
// gives for any line from 1 on.
std::vector<uint32_t> every_line(uint32_t first, uint32_t last, int32_t dot) {
    std::vector<uint32_t> v;
    for (uint32_t line = first; line <= last; ++line) v.push_back(line * kLine + dot);
    return v;
}

// Sorted so the expected list matches the order in which rises are recorded.
std::vector<uint32_t> join(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    return a;
}

// Lines 1-143 see the OAM source one dot before the previous line ends; line 0 sees it as the frame wraps.
std::vector<uint32_t> oam_sources() { return join(every_line(1, 143, -1), {kFrameDots}); }

const StatCase kStatCases[] = {
    {"hblank_source", Machine::Dmg, 0x08, 0xFF, [] { return every_line(0, 143, 80 + 172); }},
    {"vblank_source_once_per_frame", Machine::Dmg, 0x10, 0xFF, [] { return std::vector<uint32_t>{kVBlankStart}; }},
    {"oam_source_dmg_fires_as_vblank_begins", Machine::Dmg, 0x20, 0xFF,
     [] { return join(oam_sources(), {kVBlankStart}); }},
    {"oam_source_cgb_fires_four_dots_early", Machine::CgbNative, 0x20, 0xFF,
     [] { return join(oam_sources(), {kVBlankStart - 4}); }},
    {"oam_source_compat_like_cgb", Machine::CgbCompat, 0x20, 0xFF,
     [] { return join(oam_sources(), {kVBlankStart - 4}); }},
    {"hblank_and_oam_merge_into_one_per_line", Machine::Dmg, 0x28, 0xFF,
     [] { return join(every_line(0, 143, 80 + 172), {kFrameDots}); }},
    {"lyc_reaches_the_line_at_dot_4", Machine::Dmg, 0x40, 10, [] { return std::vector<uint32_t>{10 * kLine + 4}; }},
    {"lyc_on_cgb_at_dot_4", Machine::CgbNative, 0x40, 143, [] { return std::vector<uint32_t>{143 * kLine + 4}; }},
    {"lyc_zero_at_line_153_dot_4", Machine::Dmg, 0x40, 0, [] { return std::vector<uint32_t>{153 * kLine + 4}; }},
    {"lyc_and_vblank_at_line_144", Machine::Dmg, 0x50, 144, [] { return std::vector<uint32_t>{kVBlankStart}; }},
};

class StatLine : public ::testing::TestWithParam<StatCase> {};

TEST_P(StatLine, RequestsOnRisingEdgesOnly) {
    const StatCase& c = GetParam();
    PpuMachine m(c.machine);
    m.run_to_line_start(0);
    m.write(0xFF45, c.lyc);
    m.write(0xFF41, c.enables);
    // Clears requests made by the writes above, so only rises during the frame are recorded.
    m.if_reg() = 0;
    std::vector<uint32_t> seen;
    for (uint32_t t = 1; t <= kFrameDots; ++t) {
        m.tick(1);
        if (m.if_reg() & GB_INT_STAT) seen.push_back(t);
        // Clearing IF after every dot makes each set flag a new request.
        m.if_reg() = 0;
    }
    EXPECT_EQ(seen, c.expected());
}

INSTANTIATE_TEST_SUITE_P(Sources, StatLine, ::testing::ValuesIn(kStatCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StatLine, EnablingASourceWhileTheLineIsHighRequestsNothing) {
    PpuMachine m;
    m.run_to_line_start(20);
    m.tick(300);  // HBlank
    // Enabling HBlank while already in HBlank takes the line from low to high, so a request
    // follows.
    m.write(0xFF41, 0x08);
    EXPECT_EQ(m.if_reg() & GB_INT_STAT, GB_INT_STAT);
    m.if_reg() = 0;
    m.write(0xFF41, 0x28);
    m.write(0xFF45, 20);  // LY == LYC, yet the line is high already
    m.write(0xFF41, 0x68);
    EXPECT_EQ(m.if_reg() & GB_INT_STAT, 0);
    // Dropping every source lets the line fall, so the LYC source alone can raise it again.
    m.write(0xFF41, 0x00);
    m.write(0xFF41, 0x40);
    EXPECT_EQ(m.if_reg() & GB_INT_STAT, GB_INT_STAT) << "low, then high again";
}

// The clock may let the picture unit trail by its quiet dots (benchmark runs): they must hide every change the CPU
// could see, the LYC interrupt at dot 4 included.
TEST(StatLine, QuietDotsEndBeforeEveryVisibleChange) {
    for (const Machine machine : {Machine::Dmg, Machine::CgbNative}) {
        for (const uint8_t enables : {0x40, 0x28}) {
            SCOPED_TRACE(std::string(machine_name(machine)) + " enables " + std::to_string(enables));
            PpuMachine m(machine);
            m.run_to_line_start(0);
            m.write(0xFF45, 10);
            m.write(0xFF41, enables);
            m.if_reg() = 0;
            std::vector<uint32_t> quiet, changes;
            for (uint32_t t = 1; t <= kFrameDots; ++t) {
                // Read before each tick; every change the loop below finds must come more than
                // quiet[t] dots after t.
                quiet.push_back(ppu_quiet_dots(m.ppu, m.ctx));
                const uint8_t stat = m.ctx->io[0x41], ly = m.ctx->io[0x44];
                m.tick(1);
                // A change is any IF request or a new STAT or LY value.
                if (m.if_reg() || m.ctx->io[0x41] != stat || m.ctx->io[0x44] != ly) changes.push_back(t);
                m.if_reg() = 0;
            }
            ASSERT_TRUE(std::count(changes.begin(), changes.end(), 10 * kLine + 4));
            for (uint32_t t = 0, next = 0; t < kFrameDots; ++t) {
                while (next < changes.size() && changes[next] <= t) ++next;
                // With no change left, later quiet counts are not constrained.
                if (next == changes.size()) break;
                ASSERT_GT(changes[next], t + quiet[t]) << "dot " << t;
            }
        }
    }
}

// ---- LY and STAT mode bits -------------------------------------------------------------------------------

TEST(LcdTiming, LyMovesOnAtTheLastHBlankDotAndTheCoincidenceShowsFromDotFour) {
    PpuMachine m;
    m.write(0xFF45, 31);
    m.run_to_line_start(30);
    m.tick(454);
    EXPECT_EQ(m.read(0xFF44), 30);
    m.tick(1);
    EXPECT_EQ(m.read(0xFF44), 31);
    // On the last dot LY already reads 31 while internal_ly is still 30, and the coincidence bit
    // waits.
    EXPECT_EQ(m.ppu->internal_ly, 30);
    EXPECT_EQ(m.read(0xFF41) & 7, 0) << "coincidence deferred";
    m.tick(1);
    ASSERT_TRUE(m.at_line_start(31));
    EXPECT_EQ(m.read(0xFF41) & 7, 0) << "mode 0 shown for the first dots of the scan";
    m.tick(3);
    EXPECT_EQ(m.read(0xFF41) & 7, 0);
    m.tick(1);
    // From dot 4 the coincidence bit (4) and mode 2 show.
    EXPECT_EQ(m.read(0xFF41) & 7, 4 | 2);
}

TEST(LcdTiming, Line153ReadsZeroFromDotFour) {
    PpuMachine m;
    m.run_to_line_start(0);
    m.run_until([&] { return m.ppu->internal_ly == 153; });
    EXPECT_EQ(m.ppu->mode_cycles, 0u);
    m.tick(3);
    EXPECT_EQ(m.read(0xFF44), 153);
    m.tick(1);
    // From dot 4 LY reads 0 while the internal line stays 153.
    EXPECT_EQ(m.read(0xFF44), 0);
    EXPECT_EQ(m.ppu->internal_ly, 153);
    m.tick(kLine - 4);
    EXPECT_TRUE(m.at_line_start(0));
    EXPECT_EQ(m.read(0xFF41) & 3, 2) << "line 0 shows mode 2 at once";
}

TEST(LcdTiming, StatShowsModeThreeForOneMoreDotOnlyWithoutObjects) {
    for (const bool objects : {false, true}) {
        PpuMachine m;
        m.write(0xFF40, 0x93);
        if (objects) m.set_object(0, 40 + 16, 200, 0);  // selected, never fetched
        m.run_to_line_start(40);
        // 80 + 172 = 252 is the first internal HBlank dot.
        m.tick(80 + 172);
        ASSERT_EQ(m.ppu->mode, GB_PPU_MODE_HBLANK);
        EXPECT_EQ(m.read(0xFF41) & 3, objects ? 0 : 3) << objects;
        m.tick(1);
        EXPECT_EQ(m.read(0xFF41) & 3, 0);
    }
}

TEST(LcdTiming, StartupLineAfterTheLcdIsSwitchedOn) {
    PpuMachine m;
    m.run_to_line_start(50);
    m.tick(100);
    m.write(0xFF40, 0x11);
    m.write(0xFF40, 0x91);
    // The start-up line has no mode 2: mode 0 shows for 78 dots and mode 3 begins at dot 79.
    m.tick(78);
    EXPECT_EQ(m.read(0xFF41) & 3, 0);
    EXPECT_EQ(m.read(0xFF44), 0);
    m.tick(1);
    EXPECT_EQ(m.read(0xFF41) & 3, 3);
    m.tick(172);
    // 373 = 452 - 79: the start-up line is 452 dots long, 4 fewer than a normal line.
    EXPECT_EQ(m.ppu->hblank_dots, 373 - 172);
    // Ends on dot 451 (78 + 1 + 172 + 200), the last of the start-up line.
    m.tick(452 - 79 - 172 - 1);
    EXPECT_EQ(m.read(0xFF44), 0) << "no early LY on the start-up line";
    m.tick(1);
    EXPECT_TRUE(m.at_line_start(1));
    EXPECT_EQ(m.read(0xFF44), 1);
}

// ---- Frames ----------------------------------------------------------------------------------------------

TEST(LcdTiming, FrameIs70224DotsWithOneVBlankAtLine144) {
    PpuMachine m;
    m.run_to_line_start(0);
    // Starts with frame_done, frame_ready and IF clear so the first rise in the frame is counted.
    m.ctx->frame_done = 0;
    ppu_clear_frame_ready(m.ppu);
    m.if_reg() = 0;
    uint32_t vblanks = 0, done_at = 0;
    for (uint32_t t = 1; t <= kFrameDots; ++t) {
        m.tick(1);
        if (m.if_reg() & GB_INT_VBLANK) ++vblanks;
        m.if_reg() = 0;
        // Keeps the first dot at which frame_done is set.
        if (m.ctx->frame_done && !done_at) done_at = t;
    }
    EXPECT_TRUE(m.at_line_start(0));
    EXPECT_EQ(vblanks, 1u);
    EXPECT_EQ(done_at, kVBlankStart);
    EXPECT_EQ(m.ppu->frame_ready, 1);

    m.tick(kFrameDots);
    EXPECT_TRUE(m.at_line_start(0)) << "the same in one call";
}

TEST(LcdTiming, NothingHappensForZeroDots) {
    PpuMachine m;
    // A copy of the whole state so memcmp can compare it byte for byte.
    const GBPPU before = *m.ppu;
    m.tick(0);
    EXPECT_EQ(std::memcmp(&before, m.ppu, sizeof(GBPPU)), 0);
}

TEST(LcdTiming, AnUnconsumedFrameIsNotConvertedAgain) {
    PpuMachine m;
    m.write(0xFF47, 0xE4);
    m.render_frame();
    // 0xFFE6F6CD is the conversion of 0x67DC listed in the table below.
    EXPECT_EQ(m.ppu->rgb_framebuffer[0], 0xFFE6F6CDu);
    // Reversing BGP while frame_ready is still set changes the shade buffer but leaves the ARGB
    // buffer as it was.
    m.write(0xFF47, 0x1B);
    m.if_reg() = 0;
    m.render_frame();
    EXPECT_EQ(m.color_at(0, 0), dmg_palette_rgb555[3]);
    EXPECT_EQ(m.ppu->rgb_framebuffer[0], 0xFFE6F6CDu);
    EXPECT_EQ(m.if_reg() & GB_INT_VBLANK, GB_INT_VBLANK) << "VBlank is requested all the same";
    ppu_clear_frame_ready(m.ppu);
    m.render_frame();
    // Once frame_ready is cleared the next frame is converted; 0xFF081010 is the conversion of
    // 0x0841.
    EXPECT_EQ(m.ppu->rgb_framebuffer[0], 0xFF081010u);
}

TEST(LcdTiming, WithoutRgbConversionThePictureKeepsItsResetFill) {
    PpuMachine m;
    // A global flag, restored before the checks so a failing expectation cannot leave it off for
    // later tests.
    vexa_rgb_framebuffer_enabled = 0;
    m.write(0xFF47, 0x1B);
    m.render_frame();
    vexa_rgb_framebuffer_enabled = 1;
    EXPECT_EQ(m.color_at(5, 5), dmg_palette_rgb555[3]);
    EXPECT_EQ(m.ppu->frame_ready, 1);
    // The reset fill stays even though frame_ready is set.
    EXPECT_EQ(m.ppu->rgb_framebuffer[5 * 160 + 5], 0xFFE0F8D0u);
}

TEST(LcdTiming, Rgb555ConversionScalesEachChannel) {
    // Each 5-bit channel v becomes v * 255 / 31 rounded down, red from bits 0-4 into bits 16-23
    // and blue from bits 10-14 into bits 0-7, with alpha 0xFF: 0x0841 has red 1, green 2 and blue
    // 2, giving 8, 16 and 16, so 0xFF081010.
    const std::pair<uint16_t, uint32_t> cases[] = {
        {0x67DC, 0xFFE6F6CD}, {0x32EE, 0xFF73BD62}, {0x2A66, 0xFF319C52},
        {0x0841, 0xFF081010}, {0x7FFF, 0xFFFFFFFF}, {0x001F, 0xFFFF0000},
    };
    for (const auto& [rgb555, argb] : cases) EXPECT_EQ(ppu_rgb555_to_argb(rgb555), argb) << std::hex << rgb555;
}

}  // namespace
