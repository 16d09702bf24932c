// Persistence files: paths, exact-size loads, staged replacement and the savestate slots.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/context.h"
#include "persist/battery.h"
#include "platform/persistence.h"
#include "platform/platform_sdl.h"
#include "platform/presentation.h"
#include "support/rom_builder.h"
#include "support/temp_files.h"

namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Checks where persistence files go and how they are read and written. Names are reduced to one
// file in the chosen folder, loads accept only the exact size and otherwise flag the context, and
// writes are staged in a ".tmp-v1" file beside the target so the previous file survives any
// failure. Savestate slot names and status lines are covered too. A fixture makes a scratch
// folder, points persistence at it, and afterward restores the default folder and clears the
// status line. kEramSize is the 32 KiB of cartridge RAM the battery ROM declares, the size each
// battery load expects.
constexpr size_t kEramSize = 0x8000;

// Byte i is seed + 13*i, truncated to 8 bits, so seed 5 gives 5, 18, 31 and so on. Different seeds
// give different contents, so a load can be told apart from an untouched buffer.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 13);
    return v;
}

// A battery cartridge (MBC1, 32 KiB of RAM) with the given header title.
std::vector<uint8_t> battery_rom(const char* title) {
    // The title is copied without its terminator into the header from 0x134. The checksum is then
    // recomputed to match the changed bytes.
    std::vector<uint8_t> rom = make_test_rom(0x03, 4, 0x03);
    std::memcpy(&rom[0x134], title, std::strlen(title));
    fix_header_checksum(rom);
    return rom;
}

class Persistence : public ::testing::Test {
protected:
    // Every path in these tests is built under this folder, and the assert stops a test whose
    // folder was refused.
    void SetUp() override {
        dir_ = temp_path("saves");
        fs::create_directories(dir_);
        ASSERT_TRUE(gb_platform_set_persistence_dir(dir_.c_str()));
    }
    void TearDown() override {
        // nullptr returns persistence to its default folder, and the status is cleared so neither
        // leaks into the next test.
        gb_platform_set_persistence_dir(nullptr);
        clear_savestate_status();
    }
    std::string in_dir(const std::string& name) const { return (fs::path(dir_) / name).string(); }
    // Marks the test failed if the name cannot be placed in the folder, but still returns whatever
    // the buffer holds.
    std::string path_of(const char* name, const char* ext) const {
        char buf[GB_PERSIST_PATH_SIZE];
        EXPECT_TRUE(sdl_get_persistent_path(buf, name, ext));
        return buf;
    }
    std::string dir_;
};

struct NameCase {
    const char* name;
    const char* extension;
    const char* file;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << (c.name ? c.name : "null") << (c.extension ? c.extension : ""); }

class PersistenceName : public Persistence, public ::testing::WithParamInterface<NameCase> {};

TEST_P(PersistenceName, StaysInThePersistenceFolder) {
    EXPECT_EQ(path_of(GetParam().name, GetParam().extension), in_dir(GetParam().file));
}

// Only the last path component is kept. An empty or null extension gives .sav, and an empty or
// null name gives game. A name ending in separators keeps the component before them, so "../"
// gives ".." and then "...sav". "/" has no component and falls back to game.
INSTANTIATE_TEST_SUITE_P(Persistence, PersistenceName,
                         ::testing::Values(NameCase{"Orlenvale", ".sav", "Orlenvale.sav"},
                                           NameCase{"Orlenvale", ".rtc", "Orlenvale.rtc"},
                                           NameCase{"a/b/name", ".sav", "name.sav"},
                                           NameCase{"x", "", "x.sav"}, NameCase{"x", nullptr, "x.sav"},
                                           NameCase{nullptr, ".rtc", "game.rtc"}, NameCase{"", nullptr, "game.sav"},
                                           // Names ending in separators keep their last component only.
                                           NameCase{"up/", ".sav", "up.sav"}, NameCase{"/", ".sav", "game.sav"},
                                           NameCase{"../", ".sav", "...sav"}));

// A plain file or a missing folder is refused, the missing folder is not created, and the earlier
// folder stays in use.
TEST_F(Persistence, FolderMustExistAndDefaultsBesideTheExecutable) {
    const std::string file = in_dir("plain");
    write_file(file, {1});
    EXPECT_FALSE(gb_platform_set_persistence_dir(file.c_str()));
    EXPECT_FALSE(gb_platform_set_persistence_dir(in_dir("missing").c_str()));
    EXPECT_FALSE(fs::exists(in_dir("missing")));
    EXPECT_EQ(path_of("g", ".sav"), in_dir("g.sav"));  // unchanged

    // Relative folders become absolute and normal.
    const std::string cwd = fs::current_path().string();
    // The working directory is changed only while the relative folder is set and is restored
    // before the check, so the stored folder must already be absolute and normalized.
    fs::current_path(dir_);
    fs::create_directories("sub");
    EXPECT_TRUE(gb_platform_set_persistence_dir("./sub/../sub/"));
    fs::current_path(cwd);
    EXPECT_EQ(path_of("g", ".sav"), in_dir("sub/g.sav"));

    // nullptr selects SDL's base path. The expected path is lexically normalized because it is
    // joined onto the raw base path string.
    ASSERT_TRUE(gb_platform_set_persistence_dir(nullptr));
    char* base = SDL_GetBasePath();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(path_of("g", ".sav"), (fs::path(base) / "g.sav").lexically_normal().string());
    SDL_free(base);
}

TEST_F(Persistence, PathsThatDoNotFitAreRefused) {
    // Two 200-character levels plus a 120-character name does not fit in GB_PERSIST_PATH_SIZE. The
    // refused lookup leaves the buffer empty, and the save fails as well.
    const std::string deep = in_dir(std::string(200, 'd') + "/" + std::string(200, 'e'));
    fs::create_directories(deep);
    ASSERT_TRUE(gb_platform_set_persistence_dir(deep.c_str()));
    char buf[GB_PERSIST_PATH_SIZE];
    EXPECT_FALSE(sdl_get_persistent_path(buf, std::string(120, 'n').c_str(), ".sav"));
    EXPECT_STREQ(buf, "");
    uint8_t byte = 0;
    EXPECT_FALSE(sdl_save_battery_ram(nullptr, std::string(120, 'n').c_str(), &byte, 1));
}

struct LoadCase {
    const char* name;
    long size_delta;  // file size minus the expected size; LONG_MIN: no file
    bool loaded;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class PersistenceLoad : public Persistence, public ::testing::WithParamInterface<LoadCase> {};

// The buffer starts as 0xEE bytes so a refused load is seen to leave it untouched. A file of the
// wrong size is rejected with a message and the context flag; a missing file fails silently
// without the flag.
TEST_P(PersistenceLoad, AcceptsOnlyTheExactSize) {
    const LoadCase& c = GetParam();
    const bool present = c.size_delta != LONG_MIN;
    if (present) write_file(path_of("Game", ".sav"), pattern(static_cast<size_t>(kEramSize + c.size_delta), 5));
    // A bare value-initialized context only records the rejection flag; no ROM is loaded into it.
    auto ctx_record = std::make_unique<GBContext>();
    std::vector<uint8_t> dst(kEramSize, 0xEE);
    CaptureStderr();
    EXPECT_EQ(sdl_load_battery_ram(ctx_record.get(), "Game", dst.data(), kEramSize), c.loaded);
    const std::string err = GetCapturedStderr();
    if (c.loaded) {
        EXPECT_EQ(dst, pattern(kEramSize, 5));
        EXPECT_EQ(err, "");
    } else {
        EXPECT_EQ(dst, std::vector<uint8_t>(kEramSize, 0xEE));
    }
    const bool rejected = present && !c.loaded;
    EXPECT_EQ(ctx_record->persistence_rejected, rejected ? 1 : 0);
    EXPECT_EQ(err, rejected ? "[VEXA] Rejected battery RAM '" + path_of("Game", ".sav") +
                                  "': expected exactly 32768 bytes; automatic persistence overwrite suppressed\n"
                            : "");
}

// empty subtracts the whole size and writes a zero-byte file. missing uses the LONG_MIN sentinel,
// so no file is written.
INSTANTIATE_TEST_SUITE_P(Persistence, PersistenceLoad,
                         ::testing::Values(LoadCase{"exact", 0, true}, LoadCase{"oneShort", -1, false},
                                           LoadCase{"oneLong", 1, false}, LoadCase{"empty", -long{kEramSize}, false},
                                           LoadCase{"missing", LONG_MIN, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The record is written through the stage, which is gone afterward, and reads back byte for byte.
TEST_F(Persistence, ClockRecordRoundTripsAndNamesItsTarget) {
    const std::vector<uint8_t> record = pattern(GB_RTC_RECORD_SIZE, 9);
    ASSERT_TRUE(sdl_save_rtc_data(nullptr, "Game", record.data(), record.size()));
    EXPECT_EQ(read_file(in_dir("Game.rtc")), record);
    EXPECT_FALSE(fs::exists(in_dir("Game.rtc.tmp-v1")));
    std::vector<uint8_t> back(GB_RTC_RECORD_SIZE);
    EXPECT_TRUE(sdl_load_rtc_data(nullptr, "Game", back.data(), back.size()));
    EXPECT_EQ(back, record);

    CaptureStderr();
    // Asking for one byte more than the file holds is a size mismatch. With no context there is
    // nothing to flag, but the message is still printed.
    EXPECT_FALSE(sdl_load_rtc_data(nullptr, "Game", back.data(), back.size() + 1));  // no context: nothing flagged
    EXPECT_EQ(GetCapturedStderr(), "[VEXA] Rejected RTC data '" + in_dir("Game.rtc") +
                                       "': expected exactly 41 bytes; automatic persistence overwrite suppressed\n");
}

// A way to make the staged write fail, and the message that failure must print.
struct StageCase {
    const char* name;
    std::function<void(const std::string& target)> prepare;
    const char* message;  // "%s": the stage path, "%t": the target path
    bool stage_left;      // something the test made stays at the stage path
    long disk_room = -1;  // while the write runs no file grows past this many bytes; -1: no limit
};

void PrintTo(const StageCase& c, std::ostream* os) { *os << c.name; }

class PersistenceStage : public Persistence, public ::testing::WithParamInterface<StageCase> {};

// The target holds pattern 1 before each case. The write of pattern 2 must fail and, wherever the
// target is still a file, leave pattern 1 in it.
TEST_P(PersistenceStage, FailedWriteKeepsThePreviousFile) {
    const StageCase& c = GetParam();
    const std::string target = in_dir("Game.sav");
    const std::string stage = target + ".tmp-v1";
    const std::vector<uint8_t> old = pattern(kEramSize, 1);
    write_file(target, old);
    c.prepare(target);
    const bool target_is_file = fs::is_regular_file(target);

    CaptureStderr();
    {
        // The size limit lives in this block, so it is lifted before the output and files are
        // checked.
        std::optional<FileSizeLimit> full;
        if (c.disk_room >= 0) full.emplace(static_cast<rlim_t>(c.disk_room));
        EXPECT_FALSE(write_persistence_transaction(target.c_str(), pattern(kEramSize, 2).data(), kEramSize,
                                                   GBPersistenceTestTarget::BatteryRam));
    }
    // %s becomes the stage path and %t the target path.
    std::string expected = substitute(c.message, stage);
    const size_t t = expected.find("%t");
    if (t != std::string::npos) expected.replace(t, 2, target);
    EXPECT_EQ(GetCapturedStderr(), expected);
    // targetIsAFolder removes the file, so there is nothing to compare there.
    if (target_is_file) {
        EXPECT_EQ(read_file(target), old);
    }
    // symlink_status checks the entry at the stage path itself, not what a link there points to.
    EXPECT_EQ(fs::exists(fs::symlink_status(stage)), c.stage_left);
}

// In the cases, the stage path is already a folder; a size limit stops the write at 4096 bytes;
// the stage path is a link to the target; or the target is a non-empty folder, so the final
// replace fails and the stage is removed.
INSTANTIATE_TEST_SUITE_P(
    Persistence, PersistenceStage,
    ::testing::Values(
        StageCase{"stageIsAFolder", [](const std::string& t) { fs::create_directory(t + ".tmp-v1"); },
                  "[VEXA] battery RAM transaction v1 could not stage '%s': Is a directory; previous file retained\n",
                  true},
        StageCase{"diskFull", [](const std::string&) {},
                  "[VEXA] battery RAM transaction v1 rejected staged write '%s' (expected 32768 bytes, wrote 4096); "
                  "previous file retained\n",
                  false, 4096},
        StageCase{"stageIsALink", [](const std::string& t) { fs::create_symlink(t, t + ".tmp-v1"); },
                  "[VEXA] battery RAM transaction v1 could not stage '%s': Too many levels of symbolic links; "
                  "previous file retained\n",
                  true},
        StageCase{"targetIsAFolder",
                  [](const std::string& t) {
                      fs::remove(t);
                      fs::create_directories(t + "/inside");
                  },
                  "[VEXA] battery RAM transaction v1 could not atomically replace '%t': Is a directory; previous "
                  "file retained\n",
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// The 64 KiB leftover stage is overwritten, not appended to, and the 100-byte target becomes
// exactly the new 32 KiB. Success prints nothing and removes the stage.
TEST_F(Persistence, StagedWriteReplacesTheTargetWhole) {
    const std::string target = in_dir("Game.sav");
    write_file(target, pattern(100, 1));
    write_file(target + ".tmp-v1", pattern(kEramSize * 2, 3));  // left over from a crash
    CaptureStderr();
    ASSERT_TRUE(write_persistence_transaction(target.c_str(), pattern(kEramSize, 2).data(), kEramSize,
                                              GBPersistenceTestTarget::RtcData));
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(read_file(target), pattern(kEramSize, 2));
    EXPECT_FALSE(fs::exists(target + ".tmp-v1"));
}

// The core's own load and save go through the callbacks: a rejected file survives the end of the run.
TEST_F(Persistence, RejectedBatteryFileIsNeverOverwritten) {
    // The file is one byte too long, so registering the context rejects it and sets the flag
    // instead of loading it.
    const std::vector<uint8_t> stored = pattern(kEramSize + 1, 4);
    write_file(in_dir("Rejected.sav"), stored);
    GBContext* ctx = make_context_with_rom(battery_rom("TITLE"));
    ASSERT_NE(ctx, nullptr);
    gb_context_set_save_id(ctx, "Rejected");
    CaptureStderr();
    gb_platform_register_context(ctx);
    const std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("[VEXA] Rejected battery RAM '" + in_dir("Rejected.sav") + "'"), std::string::npos) << err;
    EXPECT_EQ(ctx->persistence_rejected, 1);
    EXPECT_NE(ctx->eram[0], stored[0]);
    // Destroying the context would save its RAM, but the flag must stop that and leave the file
    // exactly as it was.
    CaptureStderr();
    gb_context_destroy(ctx);
    GetCapturedStderr();
    EXPECT_EQ(read_file(in_dir("Rejected.sav")), stored);
    gb_platform_shutdown();
}

// Destroying a registered battery context writes its RAM to the save id's file. Registering a
// fresh context with the same id reads that RAM back.
TEST_F(Persistence, BatteryRamSurvivesAContext) {
    GBContext* ctx = make_context_with_rom(battery_rom("TITLE"));
    ASSERT_NE(ctx, nullptr);
    gb_context_set_save_id(ctx, "Kept");
    gb_platform_register_context(ctx);
    const std::vector<uint8_t> ram = pattern(kEramSize, 8);
    std::memcpy(ctx->eram, ram.data(), kEramSize);
    gb_context_destroy(ctx);
    EXPECT_EQ(read_file(in_dir("Kept.sav")), ram);

    ctx = make_context_with_rom(battery_rom("TITLE"));
    gb_context_set_save_id(ctx, "Kept");
    gb_platform_register_context(ctx);
    EXPECT_EQ(std::vector<uint8_t>(ctx->eram, ctx->eram + kEramSize), ram);
    gb_context_destroy(ctx);
    gb_platform_shutdown();
}

struct SlotCase {
    const char* title;
    const char* save_id;
    int slot;
    const char* file;
};

void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.file << " slot " << c.slot; }

class PersistenceSlotName : public Persistence, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(PersistenceSlotName, NamesTheSlotFile) {
    const SlotCase& c = GetParam();
    GBContext* ctx = make_context_with_rom(battery_rom(c.title));
    ASSERT_NE(ctx, nullptr);
    gb_context_set_save_id(ctx, c.save_id);
    char buf[GB_PERSIST_PATH_SIZE];
    ASSERT_TRUE(sdl_get_savestate_path(buf, ctx, c.slot));
    EXPECT_EQ(std::string(buf), in_dir(c.file));
    gb_context_destroy(ctx);
}

// The save id wins over the title and loses any folder part. Without an id, the title is used, cut
// at its first control byte, and an empty title gives game. The file number is slot + 1 with the
// slot held to 0..9, so -1 gives state1 and 12 gives state10. The literal is split so \x01 is not
// read as the hex escape \x01CD.
INSTANTIATE_TEST_SUITE_P(Persistence, PersistenceSlotName,
                         ::testing::Values(SlotCase{"TESTROM", "Orlenvale", 0, "Orlenvale.state1"},
                                           SlotCase{"TESTROM", nullptr, 2, "TESTROM.state3"},
                                           SlotCase{"", nullptr, 2, "game.state3"},
                                           SlotCase{"AB\x01" "CD", nullptr, 4, "AB.state5"},
                                           SlotCase{"TESTROM", "Orlenvale", -1, "Orlenvale.state1"},
                                           SlotCase{"TESTROM", "Orlenvale", 12, "Orlenvale.state10"},
                                           SlotCase{"TESTROM", "dir/Id", 9, "Id.state10"}));

// With no context, slot 0 is still named game.state1, and each slot operation reports the
// one-based slot and the missing context.
TEST_F(Persistence, NoContextNamesGameAndFailsEverySlotOperation) {
    char buf[GB_PERSIST_PATH_SIZE];
    ASSERT_TRUE(sdl_get_savestate_path(buf, nullptr, 0));
    EXPECT_EQ(std::string(buf), in_dir("game.state1"));
    const std::pair<void (*)(GBContext*, int), const char*> ops[] = {
        {save_savestate_slot, "Save slot 3 failed: No active game context"},
        {load_savestate_slot, "Load slot 3 failed: No active game context"},
        {delete_savestate_slot, "Delete slot 3 failed: No active game context"}};
    for (const auto& [op, status] : ops) {
        op(nullptr, 2);
        EXPECT_EQ(savestate_status(), status);
    }
}

// Slot 3 is the file Slots.state4. The save records register a and the completed frame count.
// After the presentation counters are reset, loading restores a and sets the present count to the
// saved 77.
TEST_F(Persistence, SlotsSaveLoadAndDelete) {
    GBContext* ctx = make_context_with_rom(battery_rom("TITLE"));
    ASSERT_NE(ctx, nullptr);
    gb_context_set_save_id(ctx, "Slots");
    const std::string file = in_dir("Slots.state4");

    EXPECT_FALSE(savestate_slot_file_present(ctx, 3));
    ctx->a = 0x42;
    ctx->completed_frames = 77;
    save_savestate_slot(ctx, 3);
    EXPECT_EQ(savestate_status(), "Save slot 4 succeeded: " + file);
    EXPECT_TRUE(savestate_slot_file_present(ctx, 3));

    ctx->a = 0;
    ctx->completed_frames = 5;
    presentation_reset_run_state();
    load_savestate_slot(ctx, 3);
    EXPECT_EQ(savestate_status(), "Load slot 4 succeeded: " + file);
    EXPECT_EQ(ctx->a, 0x42);
    EXPECT_EQ(presentation_present_count(), 77u);

    // Loading a slot with no file fails and the status names the missing path; the log output is
    // dropped.
    CaptureStderr();
    load_savestate_slot(ctx, 5);
    GetCapturedStderr();
    EXPECT_EQ(savestate_status(), "Load slot 6 failed: " + in_dir("Slots.state6"));

    delete_savestate_slot(ctx, 3);
    EXPECT_EQ(savestate_status(), "Delete slot 4 succeeded: " + file);
    EXPECT_FALSE(savestate_slot_file_present(ctx, 3));
    // The second delete fails because the first removed the file.
    delete_savestate_slot(ctx, 3);
    EXPECT_EQ(savestate_status(), "Delete slot 4 failed: Slot file does not exist");
    gb_context_destroy(ctx);
}

// With no operation the line starts with Savestate, and an empty detail adds no colon. A
// 600-character detail is cut so the whole line is 511 characters.
TEST_F(Persistence, StatusLineFormats) {
    set_savestate_status(nullptr, 0, true, nullptr);
    EXPECT_EQ(savestate_status(), "Savestate slot 1 succeeded");
    set_savestate_status("Save", 9, false, "");
    EXPECT_EQ(savestate_status(), "Save slot 10 failed");
    set_savestate_status("Load", 1, true, std::string(600, 'x').c_str());
    EXPECT_EQ(savestate_status().size(), 511u);
}

}  // namespace
