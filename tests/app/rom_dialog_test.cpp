// The start-up dialog as a process: a stand-in file chooser on PATH picks the file, or cancels, or is missing.
#include <gtest/gtest.h>

#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game_process.h"
#include "support/rom_builder.h"
#include "support/temp_files.h"

namespace {

// Writes its arguments into HOME (shell built-ins only: PATH holds nothing else) and answers as the test asks through FAKE_PICK and FAKE_PICK_STATUS.
constexpr const char* kChooser =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$@\" > \"$HOME/${0##*/}.args\"\n"
    "[ -n \"$FAKE_PICK\" ] && printf '%s\\n' \"$FAKE_PICK\"\n"
    "exit ${FAKE_PICK_STATUS:-0}\n";

void install_chooser(const std::string& dir, const char* name) {
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + name;
    write_file(path, std::vector<uint8_t>(kChooser, kChooser + std::strlen(kChooser)));
    chmod(path.c_str(), 0755);
}

std::vector<uint8_t> image(size_t size, const char* title, uint8_t type) {
    std::vector<uint8_t> rom = make_test_rom(type, 2);
    rom.resize(size, 0);
    if (size >= 0x150) {
        std::fill(rom.begin() + 0x134, rom.begin() + 0x144, 0);
        std::copy(title, title + std::strlen(title), rom.begin() + 0x134);
    }
    return rom;
}

// A file of `size` bytes that takes no room: the header, then a hole.
void sparse(const std::string& path, uint64_t size) {
    write_file(path, image(0x150, "BIG", 0x01));
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

enum class Chooser { Zenity, Kdialog, None };

struct DialogCase {
    const char* name;
    std::function<std::string(const ScratchDir&)> pick;  // prepares the file and returns the path to answer
    int status;
    Chooser chooser;
    const char* serial;  // what the running image says about itself
    const char* error;   // the message shown, or null for none
    std::vector<std::string> env = {};
};

// Names the case in test listings.
void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

const char* kCompiledIn = "T=00 FAKEGAME";

const std::vector<DialogCase>& cases() {
    static const std::vector<DialogCase> table = {
        {"picked_image",
         [](const ScratchDir& d) {
             write_file(d.file("picked.gb"), image(0x8000, "PICKED", 0x13));
             return d.file("picked.gb");
         },
         0, Chooser::Zenity, "T=13 PICKED", nullptr},
        {"picked_through_kdialog",
         [](const ScratchDir& d) {
             write_file(d.file("k.gb"), image(0x8000, "KPICK", 0x01));
             return d.file("k.gb");
         },
         0, Chooser::Kdialog, "T=01 KPICK", nullptr},
        // Too short for a header: loaded, but the cartridge type stays the compiled-in one.
        {"short_image_keeps_the_type",
         [](const ScratchDir& d) {
             write_file(d.file("short.gb"), image(0x100, "", 0x13));
             return d.file("short.gb");
         },
         0, Chooser::Zenity, "T=00 ", nullptr},
        {"largest_size",
         [](const ScratchDir& d) {
             sparse(d.file("big.gb"), 0x2000000);
             return d.file("big.gb");
         },
         0, Chooser::Zenity, "T=01 BIG", nullptr},
        {"one_byte_too_large",
         [](const ScratchDir& d) {
             sparse(d.file("big.gb"), 0x2000001);
             return d.file("big.gb");
         },
         0, Chooser::Zenity, kCompiledIn, "Invalid ROM file size."},
        // 4 GiB + 0x100 must not pass as 0x100 bytes.
        {"four_gib_and_a_little",
         [](const ScratchDir& d) {
             sparse(d.file("huge.gb"), 0x100000100ull);
             return d.file("huge.gb");
         },
         0, Chooser::Zenity, kCompiledIn, "Invalid ROM file size."},
        {"empty_file",
         [](const ScratchDir& d) {
             write_file(d.file("empty.gb"), {});
             return d.file("empty.gb");
         },
         0, Chooser::Zenity, kCompiledIn, "Invalid ROM file size."},
        {"directory", [](const ScratchDir& d) { return d.path(); }, 0, Chooser::Zenity, kCompiledIn,
         "Invalid ROM file size."},
        {"missing_file", [](const ScratchDir& d) { return d.file("nowhere.gb"); }, 0, Chooser::Zenity, kCompiledIn,
         "Failed to open ROM file."},
        {"cancelled", [](const ScratchDir&) { return std::string(); }, 1, Chooser::Zenity, kCompiledIn, nullptr},
        {"no_chooser_installed", [](const ScratchDir& d) { return d.file("x.gb"); }, 0, Chooser::None, kCompiledIn,
         nullptr},
        // The picked image cannot be installed: the compiled-in image runs instead of an empty one.
        {"failed_load_falls_back",
         [](const ScratchDir& d) {
             write_file(d.file("odd.gb"), image(0x12345, "ODD", 0x01));
             return d.file("odd.gb");
         },
         0, Chooser::Zenity, kCompiledIn, "Failed to allocate memory for ROM.", {"FAKE_GAME_FAIL_ALLOC=0x12345"}},
    };
    return table;
}

class RomDialog : public ::testing::TestWithParam<DialogCase> {};

TEST_P(RomDialog, InstallsThePickedImageOrKeepsTheCompiledIn) {
    const DialogCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
    if (!c.env.empty()) GTEST_SKIP() << "allocation failures are injected only without the sanitizers";
#endif
    ScratchDir dir;
    // Only the stand-in choosers are reachable: the real ones must never open in a test.
    const std::string bin = dir.file("bin");
    mkdir(bin.c_str(), 0755);
    if (c.chooser == Chooser::Zenity) install_chooser(bin, "zenity");
    if (c.chooser == Chooser::Kdialog) install_chooser(bin, "kdialog");
    RunOptions options;
    options.path = bin;
    options.env = {"DISPLAY=:99", "FAKE_PICK=" + c.pick(dir), "FAKE_PICK_STATUS=" + std::to_string(c.status)};
    options.env.insert(options.env.end(), c.env.begin(), c.env.end());
    const ProcessResult r =
        run_game(dir, {"--save-dir", dir.path(), "--serial-stdout", "--limit-frames", "2"}, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, std::string("Frame limit: 2\n") + c.serial);
    if (c.error) {
        EXPECT_NE(r.err.find(std::string(c.error) + "\n"), std::string::npos) << r.err;
    } else {
        EXPECT_EQ(r.err.find("ROM"), std::string::npos) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Driver, RomDialog, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RomDialogChooser, GetsTheTitleAndFiltersAsArguments) {
    ScratchDir dir;
    install_chooser(dir.file("bin"), "zenity");
    RunOptions options;
    options.path = dir.file("bin");
    options.env = {"DISPLAY=:99", "FAKE_PICK_STATUS=1"};
    ASSERT_EQ(run_game(dir, {"--save-dir", dir.path(), "--limit-frames", "1"}, options).exit_code, 0);
    EXPECT_EQ(read_text(dir.file("zenity.args")),
              "--file-selection\n--title=Select Orlenvale ROM\n"
              "--file-filter=Game Boy ROMs (*.gb;*.gbc;*.bin) | *.gb *.gbc *.bin\n"
              "--file-filter=All Files (*.*) | *\n");
}

// Unattended runs never wait for a person: headless, benchmark, the environment's headless switch and a
// machine without a display all skip the dialog.
struct UnattendedCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
};

// Names the case in test listings.
void PrintTo(const UnattendedCase& c, std::ostream* os) { *os << c.name; }

const UnattendedCase kUnattended[] = {
    {"headless", {"--headless"}, {"DISPLAY=:99"}},
    {"benchmark", {"--benchmark"}, {"DISPLAY=:99"}},
    {"environment", {}, {"DISPLAY=:99", "CORVALUX_BENCHMARK=1"}},
    {"no_display", {}, {}},
};

class RomDialogUnattended : public ::testing::TestWithParam<UnattendedCase> {};

TEST_P(RomDialogUnattended, NeverRunsTheChooser) {
    ScratchDir dir;
    install_chooser(dir.file("bin"), "zenity");
    RunOptions options;
    options.path = dir.file("bin");
    options.env = GetParam().env;
    std::vector<std::string> args = GetParam().args;
    args.insert(args.end(), {"--save-dir", dir.path(), "--limit-frames", "1"});
    EXPECT_EQ(run_game(dir, args, options).exit_code, 0);
    EXPECT_FALSE(file_exists(dir.file("zenity.args")));
}

INSTANTIATE_TEST_SUITE_P(Driver, RomDialogUnattended, ::testing::ValuesIn(kUnattended),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
