/*
 * Tests cartridge loading and the controllers behind 0000-7FFF and A000-BFFF: ROM bank and offset
 * resolution, external RAM sizing, enable and banking, MBC2 nibble RAM, MBC3 clock registers and
 * latch, and loads of short, tiny or unallocatable images. Images from make_test_rom hold their
 * bank number in every byte outside the header, so one read shows which bank is mapped. The final
 * test loads random images, sends random bus traffic, and compares each ROM read with
 * ControllerModel, a separate model of the bank registers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "core/bus.h"
#include "core/cartridge.h"
#include "core/context.h"
#include "support/machine.h"
#include "support/rom_builder.h"

namespace {

// Copied to image offset 0x40104 (bank 0x10, offset 0x104) in multicart rows, after which the
// loader must set mbc1_multicart.
constexpr uint8_t kLogo[48] = {
    0xCE, 0xED, 0x66, 0x66, 0xCC, 0x0D, 0x00, 0x0B, 0x03, 0x73, 0x00, 0x83, 0x00, 0x0C, 0x00, 0x0D,
    0x00, 0x08, 0x11, 0x1F, 0x88, 0x89, 0x00, 0x0E, 0xDC, 0xCC, 0x6E, 0xE6, 0xDD, 0xDD, 0xD9, 0x99,
    0xBB, 0xBB, 0x67, 0x63, 0x6E, 0x0E, 0xEC, 0xCC, 0xDD, 0xDC, 0x99, 0x9F, 0xBB, 0xB9, 0x33, 0x3E,
};

// type is the header controller byte and banks counts 16 KiB banks; writes are applied in order
// before any bank is checked.
struct BankCase {
    const char* name;
    uint8_t type;
    size_t banks;
    bool multicart;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    uint16_t bank_low;   // bank mapped at 0000-3FFF
    uint16_t bank_high;  // bank mapped at 4000-7FFF
};

// With MBC1 upper=1 and lower=0 the high bank is (1<<5)|1=0x21, and mode 1 also maps 0x20 low.
// Bank 0x0A on eight banks wraps to 2. In multicart rows the upper bits shift by four above the
// low nibble, so 0x13 with upper 2 gives 0x23, but the zero test sees five bits, so 0x10 stays
// 0x10. MBC5 bank 0x101 on three banks gives 257 mod 3 = 2.
TEST(Cartridge, BankMapping) {
    const BankCase cases[] = {
        {"MBC1 power-on", 0x01, 8, false, {}, 0, 1},
        {"MBC1 bank 0 reads as 1", 0x01, 8, false, {{0x2000, 0x00}}, 0, 1},
        {"MBC1 bank 0x20 keeps five bits, reads as 1", 0x01, 128, false, {{0x2000, 0x20}}, 0, 1},
        {"MBC1 upper bits", 0x01, 128, false, {{0x4000, 0x01}, {0x2000, 0x00}}, 0, 0x21},
        {"MBC1 mode 1 maps upper bits low", 0x01, 128, false, {{0x4000, 0x01}, {0x6000, 0x01}}, 0x20, 0x21},
        {"MBC1 bank wraps modulo the image", 0x01, 8, false, {{0x2000, 0x0A}}, 0, 2},
        {"MBC1 multicart five-bit zero test", 0x01, 64, true, {{0x2000, 0x10}, {0x4000, 0x01}}, 0, 0x10},
        {"MBC1 multicart low nibble", 0x01, 64, true, {{0x2000, 0x13}, {0x4000, 0x02}}, 0, 0x23},
        {"MBC2 bank register needs address bit 8", 0x05, 16, false, {{0x2100, 0x03}, {0x2000, 0x07}}, 0, 3},
        {"MBC2 bank 0 reads as 1", 0x06, 16, false, {{0x0100, 0x00}}, 0, 1},
        {"MBC2 ignores 4000-7FFF", 0x05, 16, false, {{0x2100, 0x02}, {0x4100, 0x05}}, 0, 2},
        {"MBC3 bank 0 reads as 1", 0x13, 128, false, {{0x2000, 0x00}}, 0, 1},
        {"MBC3 seven bits", 0x10, 128, false, {{0x2000, 0xC5}}, 0, 0x45},
        {"MBC5 bank 0 stays 0", 0x19, 8, false, {{0x2000, 0x00}}, 0, 0},
        {"MBC5 ninth bit before the modulo", 0x1B, 3, false, {{0x2000, 0x01}, {0x3000, 0x01}}, 0, 2},
        {"MBC5 all eight low bits", 0x1A, 256, false, {{0x2000, 0xFF}}, 0, 0xFF},
        {"no controller, 32 KiB", 0x00, 2, false, {{0x2000, 0x05}}, 0, 1},
        {"no controller, 16 KiB", 0x00, 1, false, {}, 0, 0},
        {"other type uses rom_bank", 0x20, 8, false, {{0x2000, 0x03}}, 0, 3},
        {"other type stores bank 0 as 1", 0x20, 8, false, {{0x2000, 0x00}}, 0, 1},
    };
    for (const BankCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> rom = make_test_rom(c.type, c.banks, 0);
        if (c.multicart) std::memcpy(rom.data() + 0x40104, kLogo, sizeof(kLogo));
        ContextPtr ctx(make_context_with_rom(rom));
        EXPECT_EQ(ctx->mbc1_multicart, c.multicart ? 1 : 0);
        for (auto [addr, value] : c.writes) gb_write8(ctx.get(), addr, value);
        EXPECT_EQ(gb_resolve_rom_bank(ctx.get(), 0x1234), c.bank_low);
        EXPECT_EQ(gb_resolve_rom_bank(ctx.get(), 0x4321), c.bank_high);
        uint64_t offset = 0;
        ASSERT_TRUE(gb_resolve_rom_offset(ctx.get(), 0x4321, &offset));
        // The offset is bank × 0x4000 plus the low 14 address bits; bank 2 gives 0x8321.
        EXPECT_EQ(offset, uint64_t{c.bank_high} * 0x4000 + 0x0321);
        // The test image holds its bank number in every byte outside the header.
        EXPECT_EQ(gb_read8(ctx.get(), 0x7FF0), static_cast<uint8_t>(c.bank_high));
        // Without a controller rom_bank keeps the written value while the bus maps bank 1.
        if (c.type != 0x00) {
            EXPECT_EQ(ctx->rom_bank, gb_resolve_rom_bank(ctx.get(), 0x4000));
        }
    }
}

// A 0x2000-byte image holds no whole bank, so reads past it give 0xFF and offsets past it are
// rejected without touching *offset. A null context or an address from 0x8000 resolves to bank 0.
TEST(Cartridge, ResolveRejectsAddressesOutsideTheImage) {
    std::vector<uint8_t> rom(0x2000, 0x11);  // smaller than one bank
    ContextPtr ctx(gb_context_create(nullptr));
    ASSERT_TRUE(gb_context_load_rom(ctx.get(), rom.data(), rom.size()));
    uint64_t offset = 77;
    EXPECT_FALSE(gb_resolve_rom_offset(ctx.get(), 0x3000, &offset));
    EXPECT_EQ(offset, 77u);
    EXPECT_TRUE(gb_resolve_rom_offset(ctx.get(), 0x1FFF, &offset));
    EXPECT_EQ(gb_read8(ctx.get(), 0x1FFF), 0x11);
    EXPECT_EQ(gb_read8(ctx.get(), 0x2000), 0xFF);
    EXPECT_EQ(gb_read8(ctx.get(), 0x7000), 0xFF);
    EXPECT_FALSE(gb_resolve_rom_offset(ctx.get(), 0x8000, &offset));
    EXPECT_EQ(gb_resolve_rom_bank(nullptr, 0x4000), 0);
    EXPECT_EQ(gb_resolve_rom_bank(ctx.get(), 0x8000), 0);
}

// In these rows codes 1-5 give 0x800, 0x2000, 0x8000, 0x20000 and 0x10000 bytes while codes 0 and
// 6 give none; MBC2 types get 512 bytes whatever the code, and type 0x00 still honours its code.
// eram is allocated exactly when the size is non-zero.
TEST(Cartridge, ExternalRamSizing) {
    struct SizeCase {
        uint8_t type, code;
        uint64_t size;
    };
    const SizeCase cases[] = {
        {0x03, 0, 0},       {0x03, 1, 0x800},   {0x03, 2, 0x2000}, {0x1B, 3, 0x8000},
        {0x1B, 4, 0x20000}, {0x1B, 5, 0x10000}, {0x03, 6, 0},      {0x05, 0, 512},
        {0x06, 3, 512},     {0x0F, 0, 0},       {0x00, 2, 0x2000},
    };
    for (const SizeCase& c : cases) {
        std::vector<uint8_t> rom = make_test_rom(c.type, 4, c.code);
        ContextPtr ctx(make_context_with_rom(rom));
        EXPECT_EQ(ctx->eram_size, c.size) << std::hex << int(c.type) << " code " << int(c.code);
        EXPECT_EQ(ctx->eram != nullptr, c.size != 0);
    }
}

// 0x149 bytes is shorter than the 0x14A the model below requires, so the controller type and RAM
// from the previous load remain while rom_image_size takes the new length.
TEST(Cartridge, ShortImagesKeepThePreviousControllerAndRam) {
    std::vector<uint8_t> rom = make_test_rom(0x03, 4, 2);
    ContextPtr ctx(make_context_with_rom(rom));
    uint8_t* eram = ctx->eram;
    std::vector<uint8_t> short_image(0x149, 0x00);
    ASSERT_TRUE(gb_context_load_rom(ctx.get(), short_image.data(), short_image.size()));
    EXPECT_EQ(ctx->mbc_type, 0x03);
    EXPECT_EQ(ctx->eram, eram);
    EXPECT_EQ(ctx->eram_size, 0x2000u);
    EXPECT_EQ(ctx->rom_image_size, 0x149u);
}

TEST(Cartridge, LoadZeroesTheClockChip) {
    std::vector<uint8_t> rom = make_test_rom(0x10, 4, 2);
    ContextPtr ctx(make_context_with_rom(rom));
    ctx->rtc.s = 30;
    ctx->rtc.active = 0;
    ASSERT_TRUE(gb_context_load_rom(ctx.get(), rom.data(), rom.size()));
    EXPECT_EQ(ctx->rtc.s, 0);
    EXPECT_EQ(ctx->rtc.active, 1);
}

// A failed copy must not leave a size that readers would trust with a null image.
TEST(Cartridge, FailedImageAllocationLeavesNoImage) {
    std::vector<uint8_t> rom = make_test_rom(0x01, 4, 0);
    ContextPtr ctx(make_context_with_rom(rom));
    // The load must fail at this size; afterwards ROM reads give 0xFF and no offset resolves.
    const size_t huge = std::numeric_limits<size_t>::max() / 2;
    EXPECT_FALSE(gb_context_load_rom(ctx.get(), rom.data(), huge));
    EXPECT_EQ(ctx->rom_image, nullptr);
    EXPECT_EQ(ctx->rom_image_size, 0u);
    EXPECT_EQ(gb_read8(ctx.get(), 0x0150), 0xFF);
    EXPECT_EQ(gb_read8(ctx.get(), 0x4000), 0xFF);
    uint64_t offset;
    EXPECT_FALSE(gb_resolve_rom_offset(ctx.get(), 0x0000, &offset));
}

// RAM code 3 gives 32 KiB, four 8 KiB banks, and before enabling, writes are dropped and reads
// give 0xFF. Bank 3 maps to eram offset 0x6000, while bank 15 would start at 0x1E000, so its write
// is dropped. Disabling closes the window even for bank 3.
TEST(Cartridge, RamWindowNeedsEnableAndStaysInsideRam) {
    std::vector<uint8_t> rom = make_test_rom(0x1B, 4, 3);  // MBC5, 32 KiB RAM
    ContextPtr ctx(make_context_with_rom(rom));
    GBContext* c = ctx.get();
    gb_write8(c, 0xA000, 0x12);
    EXPECT_EQ(ctx->eram[0], 0);
    EXPECT_EQ(gb_read8(c, 0xA000), 0xFF);
    gb_write8(c, 0x0000, 0x1A);  // low nibble 0xA enables
    gb_write8(c, 0x4000, 0x03);
    gb_write8(c, 0xA001, 0x34);
    EXPECT_EQ(ctx->eram[3 * 0x2000 + 1], 0x34);
    EXPECT_EQ(gb_read8(c, 0xA001), 0x34);
    gb_write8(c, 0x4000, 0x0F);  // bank 15 lies past 32 KiB
    gb_write8(c, 0xA001, 0x56);
    EXPECT_EQ(gb_read8(c, 0xA001), 0xFF);
    gb_write8(c, 0x0000, 0x00);
    gb_write8(c, 0x4000, 0x03);
    EXPECT_EQ(gb_read8(c, 0xA001), 0xFF);
}

// Only the low nibble is stored (0xAB becomes 0x0B), and reads set the upper nibble. The 512 bytes
// repeat across A000-BFFF: A205 and BE05 both reduce to offset 5 under a 0x1FF mask. An unwritten
// byte reads 0xF0.
TEST(Cartridge, Mbc2RamHoldsNibblesAndRepeats) {
    std::vector<uint8_t> rom = make_test_rom(0x06, 4, 0);
    ContextPtr ctx(make_context_with_rom(rom));
    GBContext* c = ctx.get();
    gb_write8(c, 0x0000, 0x0A);
    gb_write8(c, 0xA005, 0xAB);
    EXPECT_EQ(ctx->eram[5], 0x0B);
    EXPECT_EQ(gb_read8(c, 0xA005), 0xFB);
    EXPECT_EQ(gb_read8(c, 0xA205), 0xFB);
    EXPECT_EQ(gb_read8(c, 0xBE05), 0xFB);
    EXPECT_EQ(gb_read8(c, 0xA006), 0xF0);
}

TEST(Cartridge, Mbc3ClockRegistersAndLatch) {
    std::vector<uint8_t> rom = make_test_rom(0x10, 4, 2);
    ContextPtr ctx(make_context_with_rom(rom));
    GBContext* c = ctx.get();
    gb_write8(c, 0x0000, 0x0A);

    struct StoreCase {
        uint8_t reg, value, stored;
    };
    // Each register is selected at 4000 and then written at A000. In these rows the stored
    // seconds, minutes and hours equal the written value modulo 60, 60 and 24; the day bytes keep
    // what was written.
    const StoreCase stores[] = {{0x08, 75, 15}, {0x09, 130, 10}, {0x0A, 30, 6}, {0x0B, 0xFE, 0xFE}, {0x0C, 0x01, 0x01}};
    for (const StoreCase& s : stores) {
        gb_write8(c, 0x4000, s.reg);
        gb_write8(c, 0xA000, s.value);
    }
    EXPECT_EQ(ctx->rtc.s, 15);
    EXPECT_EQ(ctx->rtc.m, 10);
    EXPECT_EQ(ctx->rtc.h, 6);
    EXPECT_EQ(ctx->rtc.dl, 0xFE);
    EXPECT_EQ(ctx->rtc.dh, 0x01);
    gb_write8(c, 0x4000, 0x08);
    EXPECT_EQ(gb_read8(c, 0xA000), 0);  // reads show the latched copy

    // A second 0 disarms; only a 1 directly after a 0 latches.
    for (uint8_t v : {0, 0, 1}) gb_write8(c, 0x6000, v);
    EXPECT_EQ(gb_read8(c, 0xA000), 0);
    // After the 0, 1 pair the latched copy holds the stored values: 15 seconds, 6 hours, day high
    // 0x01.
    for (uint8_t v : {0, 1}) gb_write8(c, 0x6000, v);
    EXPECT_EQ(gb_read8(c, 0xA000), 15);
    gb_write8(c, 0x4000, 0x0A);
    EXPECT_EQ(gb_read8(c, 0xA000), 6);
    gb_write8(c, 0x4000, 0x0C);
    EXPECT_EQ(gb_read8(c, 0xA000), 0x01);

    gb_write8(c, 0x4000, 0x05);  // neither a RAM bank nor a clock register: ignored
    EXPECT_EQ(ctx->rtc_mode, 1);
    EXPECT_EQ(ctx->rtc_reg, 0x0C);

    gb_write8(c, 0xA000, 0x40);  // the halt bit stops the clock
    EXPECT_EQ(ctx->rtc.active, 0);
    gb_write8(c, 0xA000, 0x00);
    EXPECT_EQ(ctx->rtc.active, 1);

    gb_write8(c, 0x4000, 0x02);  // back to RAM bank 2
    EXPECT_EQ(ctx->rtc_mode, 0);
    gb_write8(c, 0xA010, 0x77);
    EXPECT_EQ(ctx->eram[0x10], 0);  // 8 KiB of RAM: bank 2 lies outside
    gb_write8(c, 0x4000, 0x00);
    gb_write8(c, 0xA010, 0x77);
    EXPECT_EQ(ctx->eram[0x10], 0x77);
}

// The upper register reaches ram_bank only while mode 1 is set; returning to mode 0 maps bank 0
// again.
TEST(Cartridge, Mbc1RamBankFollowsModeOne) {
    std::vector<uint8_t> rom = make_test_rom(0x03, 8, 3);
    ContextPtr ctx(make_context_with_rom(rom));
    GBContext* c = ctx.get();
    gb_write8(c, 0x4000, 0x02);
    EXPECT_EQ(ctx->ram_bank, 0);
    gb_write8(c, 0x6000, 0x01);
    EXPECT_EQ(ctx->ram_bank, 2);
    gb_write8(c, 0x4000, 0x03);
    EXPECT_EQ(ctx->ram_bank, 3);
    gb_write8(c, 0x6000, 0x00);
    EXPECT_EQ(ctx->ram_bank, 0);
}

// The bank each half of 0000-7FFF maps, worked out from the values last written to the controller's registers:
// a model of the controllers apart from the code the bus uses.
struct ControllerModel {
    uint8_t type = 0;
    uint8_t lower = 1, upper = 0, mode = 0, ninth = 0;  // power-on values

    // Restores power-on register values while keeping type.
    void reset() { *this = ControllerModel{type}; }

    // Routes a write to the bank register it reaches for the controller family and drops writes
    // that cannot change ROM mapping. MBC5 splits 2000-3FFF into the low byte at 2000-2FFF and the
    // ninth bit at 3000-3FFF.
    void write(uint16_t addr, uint8_t v) {
        if (addr >= 0x8000) return;
        if (type >= 0x01 && type <= 0x03) {  // MBC1
            if (addr >= 0x6000) mode = v;
            else if (addr >= 0x4000) upper = v;
            else if (addr >= 0x2000) lower = v;
        } else if (type == 0x05 || type == 0x06) {  // MBC2: address bit 8 picks the bank register
            if (addr < 0x4000 && (addr & 0x0100)) lower = v;
        } else if (type >= 0x19 && type <= 0x1E) {  // MBC5
            if (addr >= 0x3000 && addr < 0x4000) ninth = v;
            else if (addr >= 0x2000 && addr < 0x3000) lower = v;
        } else if (addr >= 0x2000 && addr < 0x4000) {  // MBC3, no controller and the others
            lower = v;
        }
    }

    // For MBC1, two upper bits shifted five places join five lower bits, with a zero lower field
    // read as 1; the low half gets the upper bits only in mode 1. Upper 1 and lower 0 give 0x21.
    // Other families keep the low half at 0 and mask lower to 4 bits for MBC2, 7 for types
    // 0x0F-0x13, and 9 with the ninth bit for MBC5. Types 0x00, 0x08 and 0x09 fix bank 1. The
    // model has no multicart layout, so the test asserts mbc1_multicart is 0.
    uint32_t bank(uint16_t addr) const {
        const bool high = addr >= 0x4000;
        if (type >= 0x01 && type <= 0x03) {
            const uint32_t upper_bits = (upper & 3u) << 5;
            if (!high) return (mode & 1) ? upper_bits : 0;
            return upper_bits | ((lower & 0x1F) ? (lower & 0x1F) : 1);
        }
        if (!high) return 0;
        if (type == 0x05 || type == 0x06) return (lower & 0x0F) ? (lower & 0x0F) : 1;
        if (type >= 0x0F && type <= 0x13) return (lower & 0x7F) ? (lower & 0x7F) : 1;
        if (type >= 0x19 && type <= 0x1E) return ((ninth & 1u) << 8) | lower;  // bank 0 stays 0
        if (type == 0x00 || type == 0x08 || type == 0x09) return 1;
        return (lower & 0x1F) ? (lower & 0x1F) : 1;
    }

    // The byte a read of `addr` must see: the image wraps by whole banks; past its end reads give 0xFF.
    uint8_t read(const std::vector<uint8_t>& image, uint16_t addr) const {
        // Only whole banks count, and with none every read uses bank 0. A 0x6000 image has one
        // bank, so both halves show bytes 0x0000-0x3FFF and its tail is never visible.
        const uint64_t banks = image.size() / 0x4000;
        const uint64_t off = (banks ? bank(addr) % banks : 0) * 0x4000 + (addr & 0x3FFF);
        return off < image.size() ? image[off] : 0xFF;
    }
};

// Any image, of any size and content, loads, survives arbitrary bus traffic, and reads through the bus as the
// image's bytes in the banks its controller's registers select.
TEST(Cartridge, ArbitraryImagesLoadAndMapTheBanksTheirRegistersSelect) {
    // Every second image names one of these controllers; the others keep their random type byte.
    constexpr uint8_t kControllers[] = {0x00, 0x01, 0x03, 0x05, 0x06, 0x0F, 0x11, 0x13, 0x19, 0x1B, 0x1E};
    // A fixed seed makes every image and operation sequence reproducible.
    std::mt19937 rng(1234);
    ContextPtr ctx(gb_context_create(nullptr));
    GBContext* c = ctx.get();
    std::vector<size_t> sizes;
    // Sizes 0 to 0x160 cover empty images, images shorter than the header, and lengths on each
    // side of 0x147 and 0x14A.
    for (size_t s = 0; s <= 0x160; ++s) sizes.push_back(s);
    for (int i = 0; i < 60; ++i) sizes.push_back(rng() % 0x48000);
    // 0x40134 is 0x40104 + 48, the end of the region multicart rows fill with kLogo.
    sizes.push_back(0x40134);
    ControllerModel model;
    int checked_banked = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        std::vector<uint8_t> image(sizes[i]);
        for (uint8_t& b : image) b = static_cast<uint8_t>(rng());
        // Odd-numbered images long enough to hold byte 0x147 get a listed controller, cycling
        // through the list.
        if (image.size() > 0x147 && (i & 1)) image[0x147] = kControllers[(i / 2) % std::size(kControllers)];
        SCOPED_TRACE(testing::Message() << "size 0x" << std::hex << image.size() << " type 0x"
                                        << (image.size() > 0x147 ? int(image[0x147]) : -1));
        // Loading must succeed for every size, zero included.
        ASSERT_TRUE(gb_context_load_rom(c, image.data(), image.size()));
        gb_context_reset(c, true);
        if (image.size() >= 0x14A) model.type = image[0x147];  // a shorter image keeps the controller
        // The model returns to power-on values to match the freshly reset context.
        model.reset();
        ASSERT_EQ(c->mbc1_multicart, 0);  // random images carry no second logo
        for (int op = 0; op < 300; ++op) {
            const uint16_t addr = static_cast<uint16_t>(rng());
            if (addr >= 0xFF00 && addr < 0xFF80) continue;  // I/O side effects are covered elsewhere
            if (rng() & 1) {
                const uint8_t value = static_cast<uint8_t>(rng());
                gb_write8(c, addr, value);
                model.write(addr, value);
                // Writes from 0x8000 up leave ROM mapping alone, so no read pair follows them.
                if (addr >= 0x8000) continue;
                // After each register write, one read in each half of the cartridge window.
                const uint16_t low = static_cast<uint16_t>(rng() & 0x3FFF), high = static_cast<uint16_t>(low | 0x4000);
                for (uint16_t read : {low, high}) {
                    ASSERT_EQ(gb_read8(c, read), model.read(image, read))
                        << std::hex << "read of " << read << " after writing " << int(value) << " to " << addr;
                }
                // Counts only images with at least two banks, where a register write can change
                // what is read.
                if (image.size() >= 0x8000) ++checked_banked;
            } else {
                const uint8_t got = gb_read8(c, addr);
                // Reads above 0x7FFF only have to complete; their values are not checked.
                if (addr < 0x8000) {
                    ASSERT_EQ(got, model.read(image, addr)) << std::hex << "read of " << addr;
                }
            }
        }
    }
    // Fails if the random sequence rarely reached a banked image.
    EXPECT_GT(checked_banked, 1000);
}

}  // namespace
