// The stage beside a target: one writer at a time, and never a link or another file's second name.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "persist/staged_file.h"
#include "support/temp_files.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 12));
    return v;
}

// Two programs saving the same file, each its own content again and again, while a third reads it: every read
// sees one writer's whole file and every save succeeds.
TEST(StagedFile, TwoWritersLeaveOneWritersCompleteFile) {
    constexpr size_t kBlocks = 64;
    constexpr size_t kBlockSize = 4096;  // many writes per save, so two saves can interleave
    constexpr int kRounds = 200;
    const std::string target = temp_path("shared.state");
    const std::vector<uint8_t> content[2] = {pattern(kBlocks * kBlockSize, 1), pattern(kBlocks * kBlockSize, 2)};
    write_file(target, content[0]);

    std::atomic<int> running{2};
    std::atomic<int> failed_saves{0};
    auto writer = [&](int w) {
        std::vector<GBStagedBlock> blocks;
        for (size_t i = 0; i < kBlocks; ++i) blocks.push_back({content[w].data() + i * kBlockSize, kBlockSize});
        for (int round = 0; round < kRounds; ++round) {
            if (vexa_write_staged_file(target.c_str(), blocks.data(), blocks.size()).status !=
                GBStagedStatus::Replaced) {
                ++failed_saves;
            }
        }
        --running;
    };
    std::thread first(writer, 0);
    std::thread second(writer, 1);
    size_t reads = 0;
    size_t torn = 0;
    while (running > 0) {
        const std::vector<uint8_t> seen = read_file(target);
        ++reads;
        if (seen != content[0] && seen != content[1]) ++torn;
    }
    first.join();
    second.join();

    EXPECT_EQ(failed_saves, 0);
    EXPECT_EQ(torn, 0u) << "of " << reads << " reads";
    const std::vector<uint8_t> last = read_file(target);
    EXPECT_TRUE(last == content[0] || last == content[1]);
    EXPECT_FALSE(fs::exists(fs::symlink_status(target + GB_STAGE_SUFFIX)));
}

// Whatever is planted at the stage name is never written through: the save fails, and the target, the planted
// entry and whatever it names stay as they were.
TEST(StagedFile, PlantedStageIsNotWrittenThrough) {
    struct Case {
        const char* name;
        std::function<void(const std::string& target, const std::string& stage)> plant;
        int error;
        fs::file_type left;  // what stays at the stage name
    };
    const std::vector<Case> cases = {
        {"link to the target", [](const auto& t, const auto& s) { fs::create_symlink(t, s); }, ELOOP,
         fs::file_type::symlink},
        {"link to another file", [](const auto& t, const auto& s) { fs::create_symlink(t + ".other", s); }, ELOOP,
         fs::file_type::symlink},
        {"link to a missing file", [](const auto& t, const auto& s) { fs::create_symlink(t + ".missing", s); },
         ELOOP, fs::file_type::symlink},
        {"second name of another file", [](const auto& t, const auto& s) { fs::create_hard_link(t + ".other", s); },
         EMLINK, fs::file_type::regular},
        {"fifo", [](const auto&, const auto& s) { ASSERT_EQ(::mkfifo(s.c_str(), 0644), 0); }, ENXIO,
         fs::file_type::fifo},
    };
    const std::vector<uint8_t> old = pattern(1000, 3);
    const std::vector<uint8_t> other = pattern(500, 4);
    const std::vector<uint8_t> fresh = pattern(2000, 5);
    const std::string target = temp_path("planted.sav");
    const std::string stage = target + GB_STAGE_SUFFIX;
    for (const Case& c : cases) {
        fs::remove(stage);
        fs::remove(target + ".missing");
        write_file(target, old);
        write_file(target + ".other", other);
        c.plant(target, stage);

        const GBStagedBlock block{fresh.data(), fresh.size()};
        const GBStagedOutcome out = vexa_write_staged_file(target.c_str(), &block, 1);
        EXPECT_EQ(out.status, GBStagedStatus::StageFailed) << c.name;
        EXPECT_EQ(out.error, c.error) << c.name;
        EXPECT_EQ(out.stage_path, stage) << c.name;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target))) << c.name;
        EXPECT_EQ(read_file(target), old) << c.name;
        EXPECT_EQ(read_file(target + ".other"), other) << c.name;
        EXPECT_FALSE(fs::exists(target + ".missing")) << c.name;
        EXPECT_EQ(fs::symlink_status(stage).type(), c.left) << c.name;
    }
    fs::remove(stage);
}

}  // namespace
