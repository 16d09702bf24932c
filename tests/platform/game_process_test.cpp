// The translated game run headless as a child process: frame dumps, and a battery save made in play that the
// next run finds.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "game_run.h"
#include "support/temp_files.h"

namespace {

const char* const kGame = game_executable();

constexpr int kWidth = 160, kHeight = 144;
const std::string kPpmHeader = "P6\n160 144\n255\n";

// Pixels of a dumped frame as 0xFFRRGGBB, the form the picture unit hands over; empty when not a frame dump.
std::vector<uint32_t> read_ppm(const std::string& path) {
    const std::vector<uint8_t> bytes = read_file(path);
    if (bytes.size() != kPpmHeader.size() + kWidth * kHeight * 3 ||
        std::string(bytes.begin(), bytes.begin() + kPpmHeader.size()) != kPpmHeader) {
        return {};
    }
    std::vector<uint32_t> pixels(kWidth * kHeight);
    const uint8_t* p = bytes.data() + kPpmHeader.size();
    for (uint32_t& px : pixels) {
        px = 0xFF000000u | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
        p += 3;
    }
    return pixels;
}

std::string hash_line(int frame, const std::vector<uint32_t>& pixels) {
    uint32_t hash = 0;
    for (uint32_t px : pixels) hash = (hash * 33) ^ px;
    char line[64];
    std::snprintf(line, sizeof(line), "[AUTO] Frame %d hash: %08X", frame, hash);
    return line;
}

class GameProcess : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kGame) GTEST_SKIP() << "the translated game is not built in this configuration";
    }
};

TEST_F(GameProcess, FrameDumpsNameTheirFilesAndHashTheirPixels) {
    ScratchDir dir;
    const ProcessResult r = run_game(dir, {"--limit-frames", "3", "--dump-frames", "1,3", "--dump-present-frames", "2",
                                           "--screenshot-prefix", "out/../shot"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Each dump is a hash line followed by the file's line; the hash is over the pixels the file holds.
    const std::string saved = "[AUTO] Saved screenshot: ";
    std::vector<std::string> lines;
    for (const std::string& line : lines_of(r.out)) {
        if (line.rfind("[AUTO] ", 0) == 0) lines.push_back(line);
    }
    std::vector<std::string> names;
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        ASSERT_EQ(lines[i + 1].rfind(saved, 0), 0u) << lines[i + 1];
        const std::string name = lines[i + 1].substr(saved.size());
        const std::vector<uint32_t> pixels = read_ppm(dir.file(name));
        ASSERT_FALSE(pixels.empty()) << name;
        int frame = 0;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "[AUTO] Frame %d hash:", &frame), 1) << lines[i];
        EXPECT_EQ(lines[i], hash_line(frame, pixels)) << name;
        names.push_back(name);
    }
    ASSERT_GE(names.size(), 3u) << r.out;
    EXPECT_EQ(names.front(), "shot_00001.ppm");
    EXPECT_EQ(names.back(), "shot_00003.ppm");
    // Frame 2 is dumped at every presentation made while it is the last guest frame, each with its number.
    unsigned long long last = 0;
    for (size_t i = 1; i + 1 < names.size(); ++i) {
        unsigned long long present = 0;
        EXPECT_EQ(std::sscanf(names[i].c_str(), "shot_guest_00002_present_%06llu.ppm", &present), 1) << names[i];
        EXPECT_EQ(names[i].size(), std::string("shot_guest_00002_present_000000.ppm").size()) << names[i];
        EXPECT_GT(present, last) << names[i];
        last = present;
    }
    EXPECT_FALSE(file_exists(dir.file("shot_00002.ppm")));
}

// The title's second menu line, "CONTINUE", shows only with a valid save.
size_t continue_line_ink(const std::vector<uint32_t>& title) {
    const uint32_t background = title[72 * kWidth + 56];
    size_t ink = 0;
    for (int y = 72; y < 80; ++y) {
        for (int x = 56; x < 120; ++x) ink += title[y * kWidth + x] != background;
    }
    return ink;
}

TEST_F(GameProcess, BatterySaveMadeInPlaySurvivesARestart) {
    ScratchDir dir;
    // Start a new game, walk right to the crystal in the first room and press A in front of it.
    const ProcessResult play = run_game(dir, {"--limit-frames", "320", "--input", "F120:S:2,F200:R:90,F300:A:2",
                                              "--dump-frames", "110", "--screenshot-prefix", "fresh"});
    ASSERT_EQ(play.exit_code, 0) << play.err;
    EXPECT_EQ(play.out.find("Failed to save"), std::string::npos) << play.out;
    EXPECT_NE(play.out.find("[VEXA] Saved battery RAM for 'Orlenvale'\n"), std::string::npos) << play.out;
    const std::vector<uint8_t> save = read_file(dir.file("Orlenvale.sav"));
    ASSERT_EQ(save.size(), 8192u);
    EXPECT_EQ(std::string(save.begin(), save.begin() + 4), "ORLV");
    EXPECT_FALSE(file_exists(dir.file("Orlenvale.sav.tmp-v1")));
    const std::vector<uint32_t> fresh_title = read_ppm(dir.file("fresh_00110.ppm"));
    ASSERT_FALSE(fresh_title.empty());
    EXPECT_EQ(continue_line_ink(fresh_title), 0u);

    const ProcessResult again =
        run_game(dir, {"--limit-frames", "110", "--dump-frames", "110", "--screenshot-prefix", "again"});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_NE(again.out.find("[VEXA] Loaded battery RAM for 'Orlenvale'\n"), std::string::npos) << again.out;
    const std::vector<uint32_t> title = read_ppm(dir.file("again_00110.ppm"));
    ASSERT_FALSE(title.empty());
    EXPECT_GT(continue_line_ink(title), 64u);
    EXPECT_EQ(read_file(dir.file("Orlenvale.sav")).size(), 8192u);
}

TEST_F(GameProcess, BatteryFileOfTheWrongSizeIsKept) {
    ScratchDir dir;
    const std::vector<uint8_t> odd(8193, 0x5A);
    write_file(dir.file("Orlenvale.sav"), odd);
    const ProcessResult r = run_game(dir, {"--limit-frames", "5"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("[VEXA] Rejected battery RAM '" + dir.file("Orlenvale.sav") +
                         "': expected exactly 8192 bytes; automatic persistence overwrite suppressed\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("Saved battery RAM"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir.file("Orlenvale.sav")), odd);
}

// --- a file the game reads, planted as a fifo or a directory: refused at once, with that file's usual message ---

struct InputCase {
    const char* name;
    const char* file;               // in the scratch directory
    std::vector<std::string> args;  // the options that name it, "%s" for its path
    int exit_code;                  // the run ends at its frame limit (0) or fails to start (1)
    const char* message;            // on standard error, "%s" for its path; null: none
};
void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

const InputCase kInputs[] = {
    {"battery", "Orlenvale.sav", {}, 0,
     "[VEXA] Rejected battery RAM '%s': expected exactly 8192 bytes; automatic persistence overwrite suppressed\n"},
    {"clock", "Orlenvale.rtc", {}, 0,
     "[VEXA] Rejected RTC data '%s': expected exactly 40 bytes; automatic persistence overwrite suppressed\n"},
    {"preferences", "xdg-data/corvalux/runtime/runtime_prefs.ini", {}, 0, nullptr},
    {"savestate", "planted.state", {"--load-state-file", "%s"}, 1,
     "[VEXA] Failed to open savestate for reading: %s\nFailed to load execution state\n"},
    {"data_mod", "planted.mod", {"--data-mod", "%s"}, 1, "Data-mod activation failed: I/O error\n"},
};

class PlantedInput : public ::testing::TestWithParam<std::tuple<InputCase, bool>> {
protected:
    void SetUp() override {
        if (!kGame) GTEST_SKIP() << "the translated game is not built in this configuration";
    }
};

TEST_P(PlantedInput, IsRefusedWithoutBlocking) {
    const auto& [c, fifo] = GetParam();
    ScratchDir dir;
    const std::string path = dir.file(c.file);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_EQ(fifo ? mkfifo(path.c_str(), 0644) : mkdir(path.c_str(), 0755), 0);
    std::vector<std::string> args = {"--limit-frames", "5"};
    for (const std::string& a : c.args) args.push_back(substitute(a, path));
    const ProcessResult r = run_game(dir, args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    if (c.exit_code == 0) {
        EXPECT_NE(r.err.find("[LIMIT] Reached frame limit 5\n"), std::string::npos) << r.err;
    }
    if (c.message) {
        EXPECT_NE(r.err.find(substitute(c.message, path)), std::string::npos) << r.err;
    }
    // Nothing was written through it or put in its place.
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(fifo ? S_ISFIFO(st.st_mode) : S_ISDIR(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(Game, PlantedInput, ::testing::Combine(::testing::ValuesIn(kInputs), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_fifo" : "_directory");
                         });

}  // namespace
