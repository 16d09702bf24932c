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
#include "generated/exports.h"
#include "support/file_chooser.h"
#include "support/rom_builder.h"
#include "support/temp_files.h"

namespace {

std::vector<uint8_t> image(size_t size, const char* title, uint8_t type) {
    std::vector<uint8_t> rom = make_test_rom(type, 2);
    rom.resize(size, 0);
    if (size >= 0x144) {
        std::fill(rom.begin() + 0x134, rom.begin() + 0x144, 0);
        std::copy(title, title + std::strlen(title), rom.begin() + 0x134);
    }
    return rom;
}

// The compiled-in image with one byte changed: in its code (the jump at 0x100) or in its data.
std::vector<uint8_t> compiled_in_with(size_t offset, uint8_t value) {
    std::vector<uint8_t> rom(rom_data, rom_data + rom_size);
    rom[offset] = value;
    return rom;
}

// A file of `size` bytes that takes no room: the header, then a hole.
void sparse(const std::string& path, uint64_t size) {
    write_file(path, image(0x150, "FAKEGAME", 0x01));
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

enum class Chooser { Zenity, Kdialog, None };

struct DialogCase {
    const char* name;
    std::function<std::string(const ScratchDir&)> pick;  // prepares the file and returns the path, or "" to cancel
    Chooser chooser;
    const char* serial;  // what the running image says about itself
    const char* error;   // the message shown, or null for none
    bool interpreted;    // the picked image's code is not the one the translated code was made from
    std::vector<std::string> env = {};
};

// Names the case in test listings.
void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

const char* kCompiledIn = "T=00 FAKEGAME";
const char* kOtherGame = "ROM file is not an Orlenvale image (header title differs).";

const std::vector<DialogCase>& cases() {
    static const std::vector<DialogCase> table = {
        {"picked_image",
         [](const ScratchDir& d) {
             write_file(d.file("picked.gb"), image(0x8000, "FAKEGAME", 0x13));
             return d.file("picked.gb");
         },
         Chooser::Zenity, "T=13 FAKEGAME", nullptr, true},
        {"picked_through_kdialog",
         [](const ScratchDir& d) {
             write_file(d.file("k.gb"), image(0x8000, "FAKEGAME", 0x01));
             return d.file("k.gb");
         },
         Chooser::Kdialog, "T=01 FAKEGAME", nullptr, true},
        // Data the translated code reads at run time may differ; its own bytes may not.
        {"other_data_keeps_the_translated_code",
         [](const ScratchDir& d) {
             write_file(d.file("data.gb"), compiled_in_with(0x4000, 0x5A));
             return d.file("data.gb");
         },
         Chooser::Zenity, kCompiledIn, nullptr, false},
        {"other_code_runs_in_the_interpreter",
         [](const ScratchDir& d) {
             write_file(d.file("code.gb"), compiled_in_with(0x102, 0x60));
             return d.file("code.gb");
         },
         Chooser::Zenity, kCompiledIn, nullptr, true},
        // Another cartridge is refused before it is loaded.
        {"other_title_is_refused",
         [](const ScratchDir& d) {
             write_file(d.file("other.gb"), image(0x8000, "PICKED", 0x13));
             return d.file("other.gb");
         },
         Chooser::Zenity, kCompiledIn, kOtherGame, false},
        {"image_without_a_title_is_refused",
         [](const ScratchDir& d) {
             write_file(d.file("short.gb"), image(0x100, "", 0x13));
             return d.file("short.gb");
         },
         Chooser::Zenity, kCompiledIn, kOtherGame, false},
        // Too short for the cartridge type: loaded, but the type stays the compiled-in one.
        {"short_image_keeps_the_type",
         [](const ScratchDir& d) {
             write_file(d.file("short.gb"), image(0x146, "FAKEGAME", 0x13));
             return d.file("short.gb");
         },
         Chooser::Zenity, kCompiledIn, nullptr, true},
        {"largest_size",
         [](const ScratchDir& d) {
             sparse(d.file("big.gb"), 0x2000000);
             return d.file("big.gb");
         },
         Chooser::Zenity, "T=01 FAKEGAME", nullptr, true},
        {"one_byte_too_large",
         [](const ScratchDir& d) {
             sparse(d.file("big.gb"), 0x2000001);
             return d.file("big.gb");
         },
         Chooser::Zenity, kCompiledIn, "Invalid ROM file size.", false},
        // 4 GiB + 0x100 must not pass as 0x100 bytes.
        {"four_gib_and_a_little",
         [](const ScratchDir& d) {
             sparse(d.file("huge.gb"), 0x100000100ull);
             return d.file("huge.gb");
         },
         Chooser::Zenity, kCompiledIn, "Invalid ROM file size.", false},
        {"empty_file",
         [](const ScratchDir& d) {
             write_file(d.file("empty.gb"), {});
             return d.file("empty.gb");
         },
         Chooser::Zenity, kCompiledIn, "Invalid ROM file size.", false},
        {"directory", [](const ScratchDir& d) { return d.path(); }, Chooser::Zenity, kCompiledIn,
         "Invalid ROM file size.", false},
        {"fifo",
         [](const ScratchDir& d) {
             mkfifo(d.file("pipe.gb").c_str(), 0644);
             return d.file("pipe.gb");
         },
         Chooser::Zenity, kCompiledIn, "Invalid ROM file size.", false},
        {"missing_file", [](const ScratchDir& d) { return d.file("nowhere.gb"); }, Chooser::Zenity, kCompiledIn,
         "Failed to open ROM file.", false},
        {"cancelled", [](const ScratchDir&) { return std::string(); }, Chooser::Zenity, kCompiledIn, nullptr,
         false},
        {"no_chooser_installed", [](const ScratchDir& d) { return d.file("x.gb"); }, Chooser::None, kCompiledIn,
         nullptr, false},
        // The picked image cannot be installed: the compiled-in image runs instead of an empty one.
        {"failed_load_falls_back",
         [](const ScratchDir& d) {
             write_file(d.file("odd.gb"), image(0x12345, "FAKEGAME", 0x01));
             return d.file("odd.gb");
         },
         Chooser::Zenity, kCompiledIn, "Failed to allocate memory for ROM.", false, {"FAKE_GAME_FAIL_ALLOC=0x12345"}},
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
    if (c.chooser == Chooser::Zenity) install_file_chooser(bin, "zenity");
    if (c.chooser == Chooser::Kdialog) install_file_chooser(bin, "kdialog");
    RunOptions options;
    options.path = bin;
    options.env = file_chooser_answer(c.pick(dir));
    options.env.insert(options.env.end(), c.env.begin(), c.env.end());
    const ProcessResult r =
        run_game(dir, {"--save-dir", dir.path(), "--serial-stdout", "--limit-frames", "2"}, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string interpreted =
        c.interpreted ? "[VEXA] The picked ROM's code differs from the translated code: it runs in the interpreter\n"
                      : "";
    EXPECT_EQ(r.out, "Frame limit: 2\n" + interpreted + c.serial);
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
    install_file_chooser(dir.file("bin"), "zenity");
    RunOptions options;
    options.path = dir.file("bin");
    options.env = file_chooser_answer("");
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
    install_file_chooser(dir.file("bin"), "zenity");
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
