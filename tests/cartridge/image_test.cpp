// The built game image: header fields and checksums, the routines the runtime expects to find,
// and the entry list the translator reads.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/cartridge.h"
#include "core/context.h"

namespace {

// Reads the whole file as bytes. If the file cannot be opened, this returns an empty vector, which
// the size assertions in the header and checksum tests then catch.
std::vector<uint8_t> read_file(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

const std::vector<uint8_t>& image() {
  // A function-local static, so the image is read once on first use and shared by every test.
  static const std::vector<uint8_t> rom = read_file(ORLENVALE_ROM_IMAGE_PATH);
  return rom;
}

// The 48 bytes that the header test expects at offsets 0x104 through 0x133.
constexpr std::array<uint8_t, 48> kLogo = {
    0xCE, 0xED, 0x66, 0x66, 0xCC, 0x0D, 0x00, 0x0B, 0x03, 0x73, 0x00, 0x83, 0x00, 0x0C, 0x00, 0x0D,
    0x00, 0x08, 0x11, 0x1F, 0x88, 0x89, 0x00, 0x0E, 0xDC, 0xCC, 0x6E, 0xE6, 0xDD, 0xDD, 0xD9, 0x99,
    0xBB, 0xBB, 0x67, 0x63, 0x6E, 0x0E, 0xEC, 0xCC, 0xDD, 0xDC, 0x99, 0x9F, 0xBB, 0xB9, 0x33, 0x3E};

TEST(CartridgeImage, HeaderDescribesAMonochromeMbc3ClockCartridge) {
  const auto& rom = image();
  ASSERT_EQ(rom.size(), 0x20000u);
  EXPECT_TRUE(std::equal(kLogo.begin(), kLogo.end(), rom.begin() + 0x104));
  EXPECT_EQ(std::string(rom.begin() + 0x134, rom.begin() + 0x13D), "ORLENVALE");
  // The title fills 0x134 to 0x13C with nine letters, and the rest of the title field, 0x13D to
  // 0x142, must be zero.
  for (size_t i = 0x13D; i < 0x143; i++) EXPECT_EQ(rom[i], 0) << "title padding at " << i;
  EXPECT_EQ(rom[0x143], 0x00);  // DMG only
  EXPECT_EQ(rom[0x146], 0x00);  // no SGB
  EXPECT_EQ(rom[0x147], 0x10);  // MBC3 + clock + RAM + battery
  EXPECT_EQ(rom[0x148], 0x02);  // 128 KiB
  // Either RAM code passes here; the runtime test expects 0x8000 bytes for 0x03 and 0x2000
  // otherwise.
  EXPECT_TRUE(rom[0x149] == 0x02 || rom[0x149] == 0x03);
  // entry: NOP; JP into the home bank
  EXPECT_EQ(rom[0x100], 0x00);
  EXPECT_EQ(rom[0x101], 0xC3);
  // The jump target is little-endian, with the low byte at 0x102, and it must fall below 0x4000,
  // in bank 0.
  EXPECT_LT(rom[0x102] | rom[0x103] << 8, 0x4000);
}

TEST(CartridgeImage, ChecksumsMatch) {
  const auto& rom = image();
  ASSERT_EQ(rom.size(), 0x20000u);
  uint8_t header = 0;
  // Start at 0 and subtract each byte plus one over 0x134 to 0x14C, wrapping at 8 bits. For
  // example, a lone byte 0x05 would give 0 - 5 - 1 = 0xFA.
  for (size_t i = 0x134; i <= 0x14C; i++) header = static_cast<uint8_t>(header - rom[i] - 1);
  EXPECT_EQ(rom[0x14D], header);
  uint16_t global = 0;
  // Sum every byte except the two checksum bytes themselves, wrapping at 16 bits; the result is
  // stored high byte first at 0x14E.
  for (size_t i = 0; i < rom.size(); i++)
    if (i != 0x14E && i != 0x14F) global = static_cast<uint16_t>(global + rom[i]);
  EXPECT_EQ(rom[0x14E] << 8 | rom[0x14F], global);
}

TEST(CartridgeImage, RuntimeSeesClockAndBatteryRam) {
  GBContext* ctx = gb_context_create(nullptr);
  ASSERT_NE(ctx, nullptr);
  ASSERT_TRUE(gb_context_load_rom(ctx, image().data(), image().size()));
  EXPECT_EQ(ctx->mbc_type, 0x10);
  EXPECT_TRUE(gb_cart_type_has_rtc(ctx->mbc_type));
  EXPECT_TRUE(gb_cart_type_has_battery(ctx->mbc_type));
  EXPECT_EQ(ctx->eram_size, image()[0x149] == 0x03 ? 0x8000u : 0x2000u);
  gb_context_destroy(ctx);
}

TEST(CartridgeImage, EveryBankHoldsCodeOrDataAndTheDmaRoutineIsThere) {
  const auto& rom = image();
  // Eight 0x4000-byte banks fill the 0x20000-byte image. Banks 1 to 7 must each hold more than 64
  // bytes other than 0xFF.
  for (size_t bank = 1; bank < 8; bank++) {
    size_t used = 0;
    for (size_t i = 0; i < 0x4000; i++) used += rom[bank * 0x4000 + i] != 0xFF;
    EXPECT_GT(used, 64u) << "bank " << bank;
  }
  const std::array<uint8_t, 10> dma = {0x3E, 0xC0, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};
  // std::search returns the range end when the sequence is absent, so this requires it somewhere
  // in bank 0.
  EXPECT_NE(std::search(rom.begin(), rom.begin() + 0x4000, dma.begin(), dma.end()), rom.begin() + 0x4000);
}

TEST(CartridgeImage, EntryListNamesRoutinesInSeveralBanks) {
  std::ifstream f(ORLENVALE_ROM_ENTRIES_PATH);
  ASSERT_TRUE(f.good());
  const std::regex line_format("^([0-7][0-9A-F]):([0-9A-F]{4})$");
  std::set<unsigned> banks;
  std::string line;
  size_t count = 0;
  while (std::getline(f, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, line_format)) << line;
    unsigned bank = std::stoul(m[1], nullptr, 16), addr = std::stoul(m[2], nullptr, 16);
    // The pattern allows banks up to 0x7F, so this narrows them to 0 through 7.
    ASSERT_LT(bank, 8u) << line;
    if (bank == 0)
      EXPECT_LT(addr, 0x4000u) << line;
    else
      EXPECT_TRUE(addr >= 0x4000 && addr < 0x8000) << line;
    // an entry is code: never the erased-ROM filler
    EXPECT_NE(image()[bank * 0x4000 + (addr & 0x3FFF)], 0xFF) << line;
    banks.insert(bank);
    count++;
  }
  EXPECT_GE(count, 17u);
  EXPECT_GE(banks.size(), 3u);  // room handlers in two banks and interrupt hooks in the home bank
}

}  // namespace
