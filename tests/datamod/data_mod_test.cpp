/*
 * Tests loading data mods, files that replace given ROM bytes in a context that has a ROM image.
 * The fixture builds a 64 KiB image, writes each mod to a temp file, and loads it through
 * vexa_data_mod_load_file. The cases check the status returned for each malformed header or entry,
 * and that a failed load leaves no mod behind, not even one loaded earlier. An accepted mod must
 * change what the bus and DMA source read, while the raw image, the ROM title and the savestate
 * ROM hash keep the original bytes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/cartridge.h"
#include "core/context.h"
#include "datamod/data_mod.h"
#include "persist/battery.h"
#include "persist/savestate.h"
#include "support/data_mod_builder.h"
#include "support/rom_builder.h"
#include "support/temp_files.h"

namespace {

using Status = GBDataModStatus;

class DataModTest : public ::testing::Test {
protected:
    void SetUp() override {
        image = make_test_rom(0x19, 4);  // MBC5, 64 KiB
        ctx = make_context_with_rom(image);
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override { gb_context_destroy(ctx); }

    // Every call rewrites the same temp path, so each load reads only the file written just before
    // it.
    Status load(const std::vector<uint8_t>& file) {
        const std::string path = temp_path("mod.bin");
        write_file(path, file);
        return vexa_data_mod_load_file(ctx, path.c_str());
    }

    // A mod that must disappear whenever a later load fails.
    void load_good_mod() {
        // The patch puts 0x42 at offset 0x200; the rejection tests read 0x200 back to see that the
        // patch is gone.
        ASSERT_EQ(load(build_data_mod(image, {{0x200, {0x42}}})), Status::Ok);
        ASSERT_EQ(vexa_data_mod_entry_count(ctx), 1u);
    }

    std::vector<uint8_t> image;
    GBContext* ctx = nullptr;
};

TEST(DataModStatusString, EveryCodeAndUnknown) {
    const std::vector<std::pair<uint32_t, std::string>> cases = {
        {0, "ok"},           {1, "invalid argument"},  {2, "I/O error"},
        {3, "invalid artifact"}, {4, "ABI mismatch"}, {5, "ROM mismatch"},
        {6, "source byte mismatch"}, {7, "out of memory"}, {8, "unknown"},
        {0xFFFFFFFFu, "unknown"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(vexa_data_mod_status_string(code), text) << code;
}

// Base file: entry 0 at file offset 92 (offset 0x150, 3 bytes), entry 1 at 106 (offset 0x8010, 2 bytes).
TEST_F(DataModTest, RejectedFilesLeaveNoMod) {
    // From the offsets below: version at 8, header size at 12, 64-bit image size at 16, a 32-byte
    // image digest at 24, entry count at 88, and a 92-byte header. Each entry is a 32-bit offset
    // and length, then length source bytes, then length replacement bytes, so entry 0 takes 8 + 3
    // + 3 = 14 bytes and entry 1 starts at 106.
    const std::vector<DataModPatch> patches = {{0x150, {1, 2, 3}}, {0x8010, {0xEE, 0xEF}}};
    const uint32_t size = static_cast<uint32_t>(image.size());
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> corrupt;
        Status expected;
    };
    // Byte 100 is entry 0's first source byte, and 96 is its length. Writing size - 2 at 92 makes
    // the 3-byte range end one past the image. A bad version is reported even though the header
    // size is also wrong. Offset 0x152 for entry 1 overlaps entry 0's 0x150-0x152, and 0x100 puts
    // it below entry 0.
    const std::vector<Case> cases = {
        {"short header", [](auto& f) { f.resize(91); }, Status::InvalidArtifact},
        {"magic", [](auto& f) { f[6] = '2'; }, Status::InvalidArtifact},
        {"version checked before header size",
         [](auto& f) { put_u32(f, 8, 2); put_u32(f, 12, 7); }, Status::AbiMismatch},
        {"header size", [](auto& f) { put_u32(f, 12, 91); }, Status::InvalidArtifact},
        {"image size", [size](auto& f) { put_u64(f, 16, size + 1ull); }, Status::RomMismatch},
        {"image digest", [](auto& f) { f[24 + 31] ^= 1; }, Status::RomMismatch},
        {"no entries", [](auto& f) { put_u32(f, 88, 0); }, Status::InvalidArtifact},
        {"too many entries", [](auto& f) { put_u32(f, 88, 4097); }, Status::InvalidArtifact},
        {"entry missing", [](auto& f) { put_u32(f, 88, 3); }, Status::InvalidArtifact},
        {"zero length", [](auto& f) { put_u32(f, 96, 0); }, Status::InvalidArtifact},
        {"offset past image", [size](auto& f) { put_u32(f, 92, size + 1); }, Status::InvalidArtifact},
        {"offset at image end", [size](auto& f) { put_u32(f, 92, size); }, Status::InvalidArtifact},
        {"range past image end", [size](auto& f) { put_u32(f, 92, size - 2); }, Status::InvalidArtifact},
        {"huge length", [](auto& f) { put_u32(f, 96, 0xFFFFFFFFu); }, Status::InvalidArtifact},
        {"overlapping ranges", [](auto& f) { put_u32(f, 106, 0x152); }, Status::InvalidArtifact},
        {"descending ranges", [](auto& f) { put_u32(f, 106, 0x100); }, Status::InvalidArtifact},
        {"source byte differs", [](auto& f) { f[100] ^= 1; }, Status::SourceByteMismatch},
        {"truncated replacement", [](auto& f) { f.resize(f.size() - 1); }, Status::InvalidArtifact},
        {"trailing byte", [](auto& f) { f.push_back(0); }, Status::InvalidArtifact},
    };
    // load_good_mod runs before every case, so each rejection must also remove that earlier mod
    // and bring back the original byte at 0x200.
    for (const Case& c : cases) {
        load_good_mod();
        std::vector<uint8_t> file = build_data_mod(image, patches);
        c.corrupt(file);
        EXPECT_EQ(load(file), c.expected) << c.name;
        EXPECT_EQ(ctx->data_mod, nullptr) << c.name;
        EXPECT_EQ(gb_read8(ctx, 0x200), image[0x200]) << c.name;
    }
}

TEST_F(DataModTest, InvalidArgumentsAndMissingFile) {
    EXPECT_EQ(vexa_data_mod_load_file(nullptr, "x"), Status::InvalidArgument);
    load_good_mod();
    EXPECT_EQ(vexa_data_mod_load_file(ctx, nullptr), Status::InvalidArgument);
    EXPECT_EQ(ctx->data_mod, nullptr);
    load_good_mod();
    EXPECT_EQ(vexa_data_mod_load_file(ctx, ""), Status::InvalidArgument);
    EXPECT_EQ(ctx->data_mod, nullptr);
    load_good_mod();
    // A missing file gives IoError and still drops the mod loaded before.
    EXPECT_EQ(vexa_data_mod_load_file(ctx, temp_path("absent.bin").c_str()), Status::IoError);
    EXPECT_EQ(ctx->data_mod, nullptr);

    // A context created without a ROM rejects loads with InvalidArgument, counts no entries, and
    // reads 0xFF from the mod's ROM view.
    GBContext* empty = gb_context_create(nullptr);
    EXPECT_EQ(vexa_data_mod_load_file(empty, temp_path("mod.bin").c_str()), Status::InvalidArgument);
    EXPECT_EQ(vexa_data_mod_entry_count(empty), 0u);
    EXPECT_EQ(vexa_data_mod_read_rom(empty, 0, false), 0xFF);
    gb_context_destroy(empty);
}

TEST_F(DataModTest, AdjacentRangesLoad) {
    // Ranges that meet end to end, 0x150-0x151 and 0x152, are accepted.
    ASSERT_EQ(load(build_data_mod(image, {{0x150, {1, 2}}, {0x152, {3}}})), Status::Ok);
    EXPECT_EQ(vexa_data_mod_entry_count(ctx), 2u);
    for (uint16_t a = 0; a < 3; ++a) EXPECT_EQ(gb_read8(ctx, 0x150 + a), a + 1);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(ctx->data_mod->identifier[i], 0xA0 + i);
}

TEST(DataModLimits, PatchedBytesCappedAtOneMebibyte) {
    const std::vector<uint8_t> image = make_test_rom(0x19, 128);  // 2 MiB
    GBContext* ctx = make_context_with_rom(image);
    const std::string path = temp_path("big.bin");
    // The first patch is 0x80000 bytes. A second patch of 0x80000 brings the total to exactly
    // 0x100000 and loads, while 0x80001 goes one byte over and is rejected.
    for (const auto& [second, expected] : {std::pair{0x80000u, Status::Ok}, {0x80001u, Status::InvalidArtifact}}) {
        write_file(path, build_data_mod(image, {{0, std::vector<uint8_t>(0x80000, 1)},
                                                {0x80000, std::vector<uint8_t>(second, 2)}}));
        EXPECT_EQ(vexa_data_mod_load_file(ctx, path.c_str()), expected) << second;
    }
    gb_context_destroy(ctx);
}

TEST_F(DataModTest, OverlayReachesBusAndDmaSourceButNotRawImage) {
    // Bank 0 byte, a byte in bank 2 (offset 0x8010) and one at the very end of the image.
    const uint32_t last = static_cast<uint32_t>(image.size() - 1);
    ASSERT_EQ(load(build_data_mod(image, {{0x150, {0xA1}}, {0x8010, {0xB2, 0xB3}}, {last, {0xC4}}})), Status::Ok);

    gb_write8(ctx, 0x2000, 2);  // map bank 2 at 4000-7FFF
    struct Read {
        uint16_t addr;
        uint8_t expected;
    };
    // Offset 0x8010 is 0x10 into bank 2, so it reads at 0x4010 with bank 2 mapped. Its neighbours
    // 0x400F and 0x4012 keep bank 2's own byte, 2.
    const std::vector<Read> reads = {
        {0x0150, 0xA1}, {0x0151, image[0x151]}, {0x4010, 0xB2}, {0x4011, 0xB3}, {0x4012, 2}, {0x400F, 2},
    };
    for (const Read& r : reads) {
        EXPECT_EQ(gb_read8(ctx, r.addr), r.expected) << std::hex << r.addr;
        EXPECT_EQ(gb_direct_read_dma_source(ctx, r.addr), r.expected) << std::hex << r.addr;
    }
    gb_write8(ctx, 0x2000, 3);
    // The image's last byte, offset 0xFFFF of 64 KiB, ends bank 3 and so reads at 0x7FFF.
    EXPECT_EQ(gb_read8(ctx, 0x7FFF), 0xC4);
    // With the flag true, vexa_data_mod_read_rom gives the unpatched byte; past the image end it
    // gives 0xFF. rom_image itself is never written.
    EXPECT_EQ(vexa_data_mod_read_rom(ctx, 0x150, true), image[0x150]);
    EXPECT_EQ(vexa_data_mod_read_rom(ctx, image.size(), false), 0xFF);
    EXPECT_EQ(ctx->rom_image[0x150], image[0x150]);

    vexa_data_mod_unload(ctx);
    EXPECT_EQ(ctx->data_mod, nullptr);
    EXPECT_EQ(gb_read8(ctx, 0x0150), image[0x150]);
}

TEST_F(DataModTest, TitlePatchLeavesSaveNamesAndStateHashAlone) {
    std::vector<uint8_t> titled = image;
    const char title[] = "ORLENVALE";
    std::copy(title, title + 9, titled.begin() + 0x134);
    // Loading the titled image first gives the header a title before the savestate header, with
    // its hash, is built.
    gb_context_load_rom(ctx, titled.data(), titled.size());
    image = titled;
    GBSavestateHeader before;
    vexa_savestate_build_header(ctx, &before);

    // The patch covers the first five title bytes at 0x134; the bus reads the patch, but the title
    // and rom_hash stay as they were.
    ASSERT_EQ(load(build_data_mod(image, {{0x134, {'P', 'A', 'T', 'C', 'H'}}})), Status::Ok);
    EXPECT_EQ(gb_read8(ctx, 0x134), 'P');
    char name[GB_ROM_TITLE_SIZE];
    gb_context_get_rom_title(ctx, name);
    EXPECT_STREQ(name, "ORLENVALE");
    GBSavestateHeader after;
    vexa_savestate_build_header(ctx, &after);
    EXPECT_EQ(after.rom_hash, before.rom_hash);

    gb_context_load_rom(ctx, image.data(), image.size());  // a new image drops the mod
    EXPECT_EQ(ctx->data_mod, nullptr);
}

}  // namespace
