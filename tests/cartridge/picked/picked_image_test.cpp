// Another image picked in the start-up dialog. In process: the translated game installs a changed copy of its own
// image and runs it beside the same copy run by the interpreter alone and beside the compiled-in image, so that
// what the translated code runs is what the copy holds. As a player meets it: another cartridge is refused, and the
// game keeps its save.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "app/rom_dialog.h"
#include "core/cartridge.h"
#include "core/context.h"
#include "core/scheduler.h"
#include "diag/diff_compare.h"
#include "generated/exports.h"
#include "generated/rom_pages.h"
#include "ppu/ppu.h"
#include "support/file_chooser.h"
#include "support/interpreted_frame.h"
#include "support/process.h"
#include "support/rom_builder.h"
#include "support/temp_files.h"

namespace {

constexpr int kFrames = 120;
constexpr uint64_t kFixedClock = 946684800;  // 2000-01-01: both sides read the same cartridge clock

std::vector<uint8_t> game_with(size_t offset, uint8_t value) {
    std::vector<uint8_t> rom(rom_data, rom_data + rom_size);
    rom[offset] = value;
    return rom;
}

GBContext* new_context() {
    GBConfig config = *Orlenvale_default_config();
    config.rtc_override_enabled = 1;
    config.rtc_override_time = kFixedClock;
    return gb_context_create(&config);
}

void run_frame(GBContext* ctx) {
    gb_reset_frame(ctx);
    ctx->stopped = 0;
    while (!ctx->frame_done) gb_run_cycles(ctx, 0xFFFFFFFFu);
}

bool same_picture(GBContext* a, GBContext* b) {
    return std::memcmp(gb_get_framebuffer(a), gb_get_framebuffer(b),
                       sizeof(uint32_t) * GB_SCREEN_WIDTH * GB_SCREEN_HEIGHT) == 0;
}

struct ChangeCase {
    const char* name;
    size_t offset;
    uint8_t value;
    bool interpreted;
};
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

// The value of the title's first palette store (LD (HL),0xE4 at 1:4175) and the first letter of its "NEW GAME"
// line (1:40FA).
const ChangeCase kChanges[] = {
    {"code_byte", 0x4176, 0x1B, true},
    {"data_byte", 0x40FA, 'M', false},
};

class PickedImage : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(PickedImage, RunsAsTheInterpreterRunsItAndShowsTheChange) {
    const ChangeCase& c = GetParam();
    const std::vector<uint8_t> image = game_with(c.offset, c.value);
    GBContext* picked = new_context();
    GBContext* alone = new_context();
    GBContext* game = new_context();
    ASSERT_TRUE(picked && alone && game);
    Orlenvale_init(picked);
    gb_install_picked_image(picked, image.data(), image.size());
    EXPECT_EQ(vexa_rom_code_interpreted(picked), c.interpreted);
    ASSERT_TRUE(gb_context_load_rom(alone, image.data(), image.size()));
    alone->mbc_type = image[0x147];
    gb_context_reset(alone, true);
    Orlenvale_init(game);

    int changed_frames = 0;
    for (int frame = 1; frame <= kFrames; ++frame) {
        run_frame(picked);
        run_interpreted_frame(alone);
        run_frame(game);
        picked->stopped = alone->stopped = 0;  // says how each side was driven, not what the guest did
        char message[GB_DIFF_MESSAGE_SIZE] = {};
        ASSERT_TRUE(gb_diff_compare_contexts(picked, alone, true, message)) << "frame " << frame << ": " << message;
        changed_frames += !same_picture(picked, game);
    }
    EXPECT_GT(changed_frames, 0);
    for (GBContext* ctx : {picked, alone, game}) gb_context_destroy(ctx);
}

INSTANTIATE_TEST_SUITE_P(Game, PickedImage, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// The game windowed (dummy video and sound), with a stand-in file chooser that answers `pick` ("" cancels).
ProcessResult run_with_dialog(const ScratchDir& dir, const std::string& pick) {
    install_file_chooser(dir.file("bin"), "zenity");
    std::vector<std::string> env = current_environment();
    unset_environment(&env, {"DISPLAY", "WAYLAND_DISPLAY", "CORVALUX_BENCHMARK", "VEXA_PPU_TRACE"});
    override_environment(&env, {"HOME=" + dir.path(), "XDG_DATA_HOME=" + dir.file("xdg-data"),
                                "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "PATH=" + dir.file("bin")});
    override_environment(&env, file_chooser_answer(pick));
    return run_process(ORLENVALE_GAME,
                       {"--save-dir", dir.path(), "--rtc-unix-time", std::to_string(kFixedClock), "--limit-frames",
                        "30", "--dump-frames", "30"},
                       env, dir.path());
}

std::string frame_hash(const ProcessResult& r) {
    for (const std::string& line : lines_of(r.out))
        if (line.rfind("[AUTO] Frame 30 hash: ", 0) == 0) return line;
    return "";
}

TEST(PickedCartridge, AnotherGameIsRefusedAndTheGameKeepsItsSave) {
    ScratchDir dir;
    // A battery cartridge with as much RAM as the game's, which would take the game's save if it were loaded, and
    // whose code stores into that RAM: JP 0150, then LD A,0A; LD (0000),A; LD A,5A; LD (A000),A; JR -2.
    std::vector<uint8_t> other = make_test_rom(0x03, 8, 0x02);
    std::memcpy(other.data() + 0x134, "OTHERCART\0\0\0\0\0\0\0", 16);
    const uint8_t start[] = {0x00, 0xC3, 0x50, 0x01};
    std::memcpy(other.data() + 0x100, start, sizeof start);
    const uint8_t code[] = {0x3E, 0x0A, 0xEA, 0x00, 0x00, 0x3E, 0x5A, 0xEA, 0x00, 0xA0, 0x18, 0xFE};
    std::memcpy(other.data() + 0x150, code, sizeof code);
    fix_header_checksum(other);
    write_file(dir.file("other.gb"), other);
    std::vector<uint8_t> save(0x2000);
    for (size_t i = 0; i < save.size(); ++i) save[i] = static_cast<uint8_t>(i * 7);
    write_file(dir.file("Orlenvale.sav"), save);

    const ProcessResult picked = run_with_dialog(dir, dir.file("other.gb"));
    ASSERT_EQ(picked.exit_code, 0) << picked.err;
    EXPECT_NE(picked.err.find("ROM file is not an Orlenvale image (header title differs).\n"), std::string::npos)
        << picked.err;
    EXPECT_EQ(count_of(picked.out, "[VEXA] Loaded battery RAM for 'Orlenvale'"), 1u) << picked.out;
    EXPECT_TRUE(read_file(dir.file("Orlenvale.sav")) == save) << "Orlenvale.sav changed";

    // What ran is the compiled-in game, frame for frame.
    const ProcessResult cancelled = run_with_dialog(dir, "");
    ASSERT_EQ(cancelled.exit_code, 0) << cancelled.err;
    EXPECT_FALSE(frame_hash(cancelled).empty()) << cancelled.out;
    EXPECT_EQ(frame_hash(picked), frame_hash(cancelled));
}

}  // namespace
