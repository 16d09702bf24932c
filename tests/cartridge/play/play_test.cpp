// The game played as a player meets it: headless runs with scripted buttons, from prepared clock and save files.
// What the screen holds is read from the savestate written at the end of a run (tile maps) or from the picture
// unit's trace (palette registers, line by line).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "persist/battery.h"
#include "persist/savestate.h"
#include "support/process.h"
#include "support/temp_files.h"

namespace {

constexpr const char* kTitleStart = "F100:S:5";  // Start on the title: a new game, or Continue with a save
constexpr uint16_t kBgMap = 0x9800;
constexpr uint16_t kWindowMap = 0x9C00;  // the status bar is the window's first row

ProcessResult run_game(const ScratchDir& dir, std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> child_env = current_environment();
    unset_environment(&child_env, {"DISPLAY", "WAYLAND_DISPLAY", "CORVALUX_BENCHMARK", "VEXA_PPU_TRACE",
                                   "VEXA_PPU_TRACE_FRAMES"});
    override_environment(&child_env, {"HOME=" + dir.path(), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
    override_environment(&child_env, env);
    args.insert(args.begin(), {"--headless", "--no-audio", "--save-dir", dir.path()});
    return run_process(ORLENVALE_GAME, args, child_env, dir.path());
}

// The video RAM of a savestate file, found through the sizes its header gives.
class Savestate {
public:
    explicit Savestate(const std::string& path) : bytes_(read_file(path)) {
        if (bytes_.size() < GB_SAVESTATE_HEADER_SIZE) return;
        std::memcpy(&header_, bytes_.data(), sizeof(header_));
        wram_ = GB_SAVESTATE_HEADER_SIZE + GB_CORE_STATE_SIZE + header_.eram_size;
        vram_ = wram_ + header_.wram_size;
        valid_ = header_.magic == GB_SAVESTATE_MAGIC && bytes_.size() >= vram_ + header_.vram_size;
    }
    bool valid() const { return valid_; }
    // The 20 columns of a tile-map row that the screen shows at scroll 0, as text: the game's font holds ASCII
    // 0x20-0x5F from tile 0.
    std::string map_row(uint16_t map, int row) const {
        std::string text;
        for (int x = 0; x < 20; x++)
            text += static_cast<char>(bytes_[vram_ + map - 0x8000 + row * 32 + x] + 0x20);
        return text;
    }

private:
    std::vector<uint8_t> bytes_;
    GBSavestateHeader header_{};
    size_t wram_ = 0, vram_ = 0;
    bool valid_ = false;
};

// Runs the game for `frames` frames and reads the savestate of its last one.
Savestate play(const ScratchDir& dir, const std::string& input, int frames) {
    const std::string state = dir.file("end.state");
    const ProcessResult r = run_game(dir, {"--input", input, "--limit-frames", std::to_string(frames),
                                           "--save-state-file", state});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    Savestate s(state);
    EXPECT_TRUE(s.valid()) << r.out << r.err;
    return s;
}

// The game's battery save as save.c lays it out at the start of cartridge RAM, in a whole 8 KiB RAM file.
struct SaveBlock {
    uint8_t stones = 0, room = 0, x = 48, y = 48, dir = 0, hearts = 6;
    uint16_t clock_offset = 8 * 60, day_base = 0;
};

void write_save(const ScratchDir& dir, const SaveBlock& b) {
    std::vector<uint8_t> ram(0x2000, 0);
    const uint8_t fields[15] = {'O', 'R', 'L', 'V', 1, b.stones, b.room, b.x, b.y, b.dir, b.hearts,
                                static_cast<uint8_t>(b.clock_offset), static_cast<uint8_t>(b.clock_offset >> 8),
                                static_cast<uint8_t>(b.day_base), static_cast<uint8_t>(b.day_base >> 8)};
    uint8_t sum = 0, x = 0x5A;
    for (size_t i = 0; i < sizeof(fields); i++) {
        ram[i] = fields[i];
        sum = static_cast<uint8_t>(sum + fields[i]);
        x ^= fields[i];
    }
    ram[15] = sum;
    ram[16] = x;
    write_file(dir.file("Orlenvale.sav"), ram);
}

// A clock file that sets the cartridge clock and, with no save time, is not moved on by the host clock.
void write_clock(const ScratchDir& dir, uint16_t day, uint8_t h, uint8_t m, uint8_t s) {
    GBRealTimeClockRecord rec{};
    rec.magic = GB_RTC_RECORD_MAGIC;
    rec.version = GB_RTC_RECORD_VERSION;
    rec.s = rec.latched_s = s;
    rec.m = rec.latched_m = m;
    rec.h = rec.latched_h = h;
    rec.dl = rec.latched_dl = static_cast<uint8_t>(day);
    rec.dh = rec.latched_dh = static_cast<uint8_t>(day >> 8 & 1);
    std::vector<uint8_t> bytes(sizeof(rec));
    std::memcpy(bytes.data(), &rec, sizeof(rec));
    write_file(dir.file("Orlenvale.rtc"), bytes);
}

// --- a new game starts on day 1 at 08:00, wherever the cartridge clock stands ---

struct ClockCase {
    const char* name;
    uint16_t day;
    uint8_t h, m, s;
};
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class NewGame : public ::testing::TestWithParam<ClockCase> {};

TEST_P(NewGame, StartsOnDayOneAtEight) {
    const ClockCase& c = GetParam();
    ScratchDir dir;
    write_clock(dir, c.day, c.h, c.m, c.s);
    const Savestate s = play(dir, kTitleStart, 160);
    ASSERT_TRUE(s.valid());
    EXPECT_EQ(s.map_row(kWindowMap, 0).substr(9, 8), "D001 08:") << s.map_row(kWindowMap, 0);
}

// The game's day is 1440 clock seconds, one in-game minute a second, counted from each even hour.
INSTANTIATE_TEST_SUITE_P(CartridgeClock, NewGame,
                         ::testing::Values(ClockCase{"cycle_start", 0, 0, 0, 0},
                                           ClockCase{"before_eight", 0, 0, 7, 50},
                                           ClockCase{"late_in_cycle", 0, 0, 20, 0},
                                           ClockCase{"last_seconds_of_odd_hour", 300, 13, 59, 50}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the status bar shows the day of an old save, saturating where three digits end ---

struct DayCase {
    uint16_t day;
    const char* shown;
};
void PrintTo(const DayCase& c, std::ostream* os) { *os << "day " << c.day; }

class StatusBar : public ::testing::TestWithParam<DayCase> {};

TEST_P(StatusBar, ShowsTheDayOfASave) {
    const DayCase& c = GetParam();
    ScratchDir dir;
    // The clock starts at day 0, 00:00 without a clock file, so the save's day base alone sets the day.
    SaveBlock save;
    save.day_base = static_cast<uint16_t>(1 - c.day);
    write_save(dir, save);
    const Savestate s = play(dir, kTitleStart, 160);
    ASSERT_TRUE(s.valid());
    EXPECT_EQ(s.map_row(kWindowMap, 0).substr(9, 4), c.shown) << s.map_row(kWindowMap, 0);
}

INSTANTIATE_TEST_SUITE_P(Days, StatusBar,
                         ::testing::Values(DayCase{42, "D042"}, DayCase{999, "D999"}, DayCase{1000, "D999"},
                                           DayCase{1201, "D999"}),
                         [](const auto& info) { return "day_" + std::to_string(info.param.day); });

// --- the ending, reached with all four stones from a save in front of the shrine ---

TEST(Ending, EveryLineFitsTheScreen) {
    ScratchDir dir;
    SaveBlock save;
    save.stones = 0x0F;
    save.x = 128;  // below the shrine, facing it
    save.y = 24;
    save.dir = 1;
    write_save(dir, save);
    const Savestate s = play(dir, std::string(kTitleStart) + ",F160:A:5", 220);
    ASSERT_TRUE(s.valid());
    const std::vector<std::string> screen = {
        "  THE FOUR STONES   ", "  BURN ON THE SHRINE", "                    ", "  LIGHT RETURNS TO  ",
        "  ORLENVALE.        ", "                    ", "                    ", "      THE END       ",
    };
    for (size_t i = 0; i < screen.size(); i++)
        EXPECT_EQ(s.map_row(kBgMap, static_cast<int>(3 + i)), screen[i]) << "row " << 3 + i;
}

// --- a room fade takes the objects with the background ---

// The darkest shade a palette register gives; for objects colour 0 is transparent and does not count.
int darkest(unsigned palette, bool objects) {
    int d = 0;
    for (int colour = objects ? 1 : 0; colour < 4; colour++)
        d = std::max(d, static_cast<int>(palette >> (2 * colour) & 3));
    return d;
}

class RoomFade : public ::testing::TestWithParam<const char*> {};

TEST_P(RoomFade, ObjectsFadeWithTheBackground) {
    ScratchDir dir;
    // Start on the title: it fades out with its fireflies, and the meadow fades in with the hero.
    const std::string trace = dir.file("ppu.trace");
    const ProcessResult r = run_game(dir, {"--model", GetParam(), "--input", kTitleStart, "--limit-frames", "160"},
                                     {"VEXA_PPU_TRACE=" + trace, "VEXA_PPU_TRACE_FRAMES=95-135"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::regex line_format(
        R"(^\[PPU-LINE\] .* sprites=(\d+) .* bgp=([0-9A-F]{2}) obp0=([0-9A-F]{2}) obp1=([0-9A-F]{2}) )");
    int faded[3] = {0, 0, 0};  // lines with objects, by the background's darkest shade while it fades
    int wrong = 0;
    for (const std::string& line : lines_of(read_text(trace))) {
        std::smatch m;
        if (!std::regex_search(line, m, line_format) || std::stoi(m[1]) == 0) continue;
        const int bg = darkest(std::stoul(m[2], nullptr, 16), false);
        const int obj = std::max(darkest(std::stoul(m[3], nullptr, 16), true),
                                 darkest(std::stoul(m[4], nullptr, 16), true));
        if (bg < 3) faded[bg]++;
        if (obj > bg && wrong++ < 5) ADD_FAILURE() << "objects darker than the background: " << line;
    }
    // The trace window has to hold every step of the fade.
    for (int shade = 0; shade < 3; shade++)
        EXPECT_GT(faded[shade], 0) << "no line with objects while the background's darkest shade is " << shade;
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Models, RoomFade, ::testing::Values("dmg", "cgb"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
