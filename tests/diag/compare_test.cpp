/*
 * Tests the checker that compares two contexts, gen and interp, and the printers that report a
 * mismatch. gb_diff_compare_contexts walks CPU and cartridge fields, then picture-unit fields,
 * then the sound unit's last samples, then the external RAM size. Buffers and memories follow,
 * only when memory comparison is on. It stops at the first difference with a single message. Many
 * tests change items from the last to the first, so that only the item just changed can be the
 * earliest difference, then check the exact text; the print tests capture output through
 * open_memstream.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio/apu.h"
#include "core/context.h"
#include "diag/diff_compare.h"
#include "ppu/ppu.h"
#include "support/rom_builder.h"
#include "support/temp_files.h"

namespace {

// A field under test: how to change it on one context and how to read it back.
struct Field {
    std::string label;
    // bump adds 1 in the member's own type, so narrow members wrap, and get widens the member to
    // unsigned long long for the expected message.
    std::function<void(GBContext*)> bump;
    std::function<unsigned long long(const GBContext*)> get;
};

// CTX takes the label the checker prints, which can differ from the member (rtc.cycle_remainder is
// reported as rtc.last_time); PPU labels each field "PPU field " plus the member name.
#define CTX(label, member)                                                                     \
    Field {                                                                                    \
        label, [](GBContext* c) { c->member = static_cast<decltype(c->member)>(c->member + 1); }, \
            [](const GBContext* c) { return static_cast<unsigned long long>(c->member); }      \
    }
#define PPU(member)                                                                                          \
    Field {                                                                                                  \
        "PPU field " #member,                                                                                \
            [](GBContext* c) { c->ppu->member = static_cast<decltype(c->ppu->member)>(c->ppu->member + 1); }, \
            [](const GBContext* c) { return static_cast<unsigned long long>(c->ppu->member); }               \
    }

// Every compared field, in the order of the comparison.
const std::vector<Field>& compared_fields() {
    // The order must match the checker's, since FieldsAreComparedInOrder depends on it; that test
    // also requires 62 context and 21 picture-unit fields.
    static const std::vector<Field> fields = {
        CTX("a", a), CTX("b", b), CTX("c", c), CTX("d", d), CTX("e", e), CTX("h", h), CTX("l", l),
        CTX("sp", sp), CTX("pc", pc), CTX("f_z", f_z), CTX("f_n", f_n), CTX("f_h", f_h), CTX("f_c", f_c),
        CTX("ime", ime), CTX("ime_pending", ime_pending), CTX("halted", halted), CTX("stopped", stopped),
        CTX("stop_mode_active", stop_mode_active), CTX("halt_bug", halt_bug),
        CTX("cgb_double_speed", cgb_double_speed), CTX("cgb_system_cycle_remainder", cgb_system_cycle_remainder),
        CTX("rom_bank", rom_bank), CTX("ram_bank", ram_bank), CTX("wram_bank", wram_bank),
        CTX("vram_bank", vram_bank), CTX("config.model", config.model),
        CTX("config.cgb_compatibility_mode", config.cgb_compatibility_mode), CTX("mbc_type", mbc_type),
        CTX("ram_enabled", ram_enabled), CTX("mbc_mode", mbc_mode), CTX("rom_bank_upper", rom_bank_upper),
        CTX("rtc_mode", rtc_mode), CTX("rtc_reg", rtc_reg), CTX("cycles", cycles),
        CTX("frame_cycles", frame_cycles), CTX("last_sync_cycles", last_sync_cycles),
        CTX("frame_done", frame_done), CTX("div_counter", div_counter), CTX("last_joypad", last_joypad),
        CTX("dma.active", dma.active), CTX("dma.source_high", dma.source_high),
        CTX("dma.active_source_high", dma.active_source_high), CTX("dma.progress", dma.progress),
        CTX("dma.cycles_remaining", dma.cycles_remaining), CTX("hdma.source", hdma.source),
        CTX("hdma.dest", hdma.dest), CTX("hdma.blocks_remaining", hdma.blocks_remaining),
        CTX("hdma.active", hdma.active), CTX("hdma.hblank_mode", hdma.hblank_mode), CTX("rtc.s", rtc.s),
        CTX("rtc.m", rtc.m), CTX("rtc.h", rtc.h), CTX("rtc.dl", rtc.dl), CTX("rtc.dh", rtc.dh),
        CTX("rtc.latched_s", rtc.latched_s), CTX("rtc.latched_m", rtc.latched_m),
        CTX("rtc.latched_h", rtc.latched_h), CTX("rtc.latched_dl", rtc.latched_dl),
        CTX("rtc.latched_dh", rtc.latched_dh), CTX("rtc.latch_state", rtc.latch_state),
        CTX("rtc.last_time", rtc.cycle_remainder), CTX("rtc.active", rtc.active),
        PPU(lcdc), PPU(stat), PPU(scy), PPU(scx), PPU(ly), PPU(lyc), PPU(dma), PPU(bgp), PPU(obp0), PPU(obp1),
        PPU(wy), PPU(wx), PPU(bgpi), PPU(obpi), PPU(opri), PPU(stat_irq_state), PPU(mode), PPU(mode_cycles),
        PPU(window_line), PPU(window_triggered), PPU(frame_ready),
    };
    return fields;
}
#undef CTX
#undef PPU

// Two contexts built the same way, with external RAM, a picture unit and a sound unit.
class DiffCompare : public ::testing::Test {
protected:
    // Both contexts come from the same image, so they start equal. The checks make sure the parts
    // the tests touch exist and that external RAM is 32 KiB, the ERAM length used below.
    void SetUp() override {
        const auto rom = make_test_rom(0x13, 4, 0x03);  // MBC3 with clock, 32 KiB RAM
        gen = make_context_with_rom(rom);
        interp = make_context_with_rom(rom);
        ASSERT_TRUE(gen && interp);
        ASSERT_TRUE(gen->ppu && gen->apu && gen->eram);
        ASSERT_EQ(gen->eram_size, 0x8000u);
    }
    void TearDown() override {
        gb_context_destroy(gen);
        gb_context_destroy(interp);
    }
    // The message of a failing comparison, or "" when the two agree.
    std::string compare(bool memory = true) {
        char message[GB_DIFF_MESSAGE_SIZE];
        // Filling with '#' first lets the memchr check catch a message written without a
        // terminator.
        std::memset(message, '#', sizeof(message));
        if (gb_diff_compare_contexts(gen, interp, memory, message)) return "";
        EXPECT_NE(std::memchr(message, '\0', sizeof(message)), nullptr);
        return message;
    }
    GBContext* gen = nullptr;
    GBContext* interp = nullptr;
};

TEST_F(DiffCompare, FieldsAreComparedInOrder) {
    ASSERT_EQ(compare(), "");
    const auto& fields = compared_fields();
    ASSERT_EQ(fields.size(), 62u + 21u);
    // Changing the fields from the last to the first, each change must be the one reported.
    for (size_t k = fields.size(); k-- > 0;) {
        const Field& f = fields[k];
        // Earlier bumps stay in place, so every field after k already differs. The message still
        // must name field k, which holds only if fields are checked in this order and the first
        // difference wins; compare(false) keeps memories out.
        f.bump(gen);
        const std::string expected =
            f.label + " mismatch: " + std::to_string(f.get(gen)) + " != " + std::to_string(f.get(interp));
        EXPECT_EQ(compare(false), expected);
    }
}

TEST_F(DiffCompare, UncomparedStateNeverDiffers) {
    gen->total_cycles += 12345;
    gen->completed_frames += 7;
    gen->tima_reload_state = 3;
    gen->serial.active = 1;
    gen->rom_bank_lower ^= 0x1F;
    gen->mbc1_multicart = 1;
    gen->interpreter_instructions = 99;
    gen->ppu->internal_ly = 77;
    gen->ppu->visible_mode ^= 1;
    gen->ppu->irq_mode ^= 1;
    gen->ppu->mode3_dots = 200;
    gen->ppu->hblank_dots = 100;
    gen->ppu->sprites = 5;
    EXPECT_EQ(compare(), "");
}

TEST_F(DiffCompare, WideValuesPrintWhole) {
    gen->cycles = 0xFFFFFFFFu;
    EXPECT_EQ(compare(), "cycles mismatch: 4294967295 != " + std::to_string(interp->cycles));
    // Making cycles equal lets the next mismatch be the later rtc field.
    interp->cycles = gen->cycles;
    // 0x123456789ABC needs more than 32 bits; the message must show it whole, 20015998343868.
    gen->rtc.cycle_remainder = 0x123456789ABCull;
    interp->rtc.cycle_remainder = 1;
    EXPECT_EQ(compare(), "rtc.last_time mismatch: 20015998343868 != 1");
}

TEST_F(DiffCompare, BuffersAndMemoriesInOrderWithByteOffsets) {
    struct Region {
        std::string name;
        uint8_t* gen;
        size_t length;
    };
    // GBPPU's arrays are reached by byte offset so each is scanned as plain bytes, like the
    // memories.
    uint8_t* ppu = reinterpret_cast<uint8_t*>(gen->ppu);
    const std::vector<Region> regions = {
        {"PPU framebuffer", ppu + offsetof(GBPPU, framebuffer), GB_SCREEN_PIXELS},
        {"PPU color framebuffer", ppu + offsetof(GBPPU, color_framebuffer), GB_SCREEN_PIXELS * 2},
        {"PPU BG palette RAM", ppu + offsetof(GBPPU, bg_palette_ram), 64},
        {"PPU OBJ palette RAM", ppu + offsetof(GBPPU, obj_palette_ram), 64},
        {"PPU RGB framebuffer", ppu + offsetof(GBPPU, rgb_framebuffer), GB_SCREEN_PIXELS * 4},
        {"WRAM", gen->wram, GB_WRAM_SIZE},
        {"VRAM", gen->vram, GB_VRAM_SIZE},
        {"OAM", gen->oam, GB_OAM_SIZE},
        {"HRAM", gen->hram, GB_HRAM_SIZE},
        {"IO", gen->io, GB_IO_SIZE},
        {"ERAM", gen->eram, 0x8000},
    };
    // Differences at the last byte of each region, and one earlier in it, from the last region to the first.
    for (size_t k = regions.size(); k-- > 0;) {
        const Region& r = regions[k];
        // The last byte changes too, but the report must name the earlier offset length/3, so each
        // region is scanned from its start. Regions later in the list already differ from earlier
        // passes, so the report also proves the list order.
        r.gen[r.length - 1] ^= 0x5A;
        const size_t at = r.length / 3;
        const uint8_t old = r.gen[at];
        r.gen[at] = static_cast<uint8_t>(old + 1);
        char expected[GB_DIFF_MESSAGE_SIZE];
        // old is also interp's byte there, since both contexts started equal. Offsets print as
        // unpadded uppercase hex, bytes as two hex digits.
        std::snprintf(expected, sizeof(expected), "%s mismatch at offset 0x%zX: %02X != %02X", r.name.c_str(), at,
                      r.gen[at], old);
        EXPECT_EQ(compare(), expected);
    }
    // Without the memory comparison none of it is seen.
    EXPECT_EQ(compare(false), "");
}

TEST_F(DiffCompare, ColorFramebufferPixelsGiveTwoByteOffsets) {
    for (const int pixel : {0, 1, 7, GB_SCREEN_PIXELS - 1}) {
        for (const int high : {0, 1}) {
            const uint16_t saved = gen->ppu->color_framebuffer[pixel];
            // Pixels are 16-bit but compared as bytes. 0x001F changes only the low byte, reported
            // at pixel * 2, and 0x7C00 only the high byte, at pixel * 2 + 1; pixel 7 high gives
            // offset 0xF.
            gen->ppu->color_framebuffer[pixel] ^= high ? 0x7C00 : 0x001F;
            char expected[GB_DIFF_MESSAGE_SIZE];
            std::snprintf(expected, sizeof(expected), "PPU color framebuffer mismatch at offset 0x%X: %02X != %02X",
                          pixel * 2 + high, (gen->ppu->color_framebuffer[pixel] >> (8 * high)) & 0xFF,
                          (saved >> (8 * high)) & 0xFF);
            EXPECT_EQ(compare(), expected);
            // Restoring the pixel keeps the next case's change the only difference.
            gen->ppu->color_framebuffer[pixel] = saved;
        }
    }
}

TEST_F(DiffCompare, ExternalRamSizeComesBeforeEveryRegion) {
    gen->wram[0] ^= 1;
    // WRAM differs too, yet the size mismatch is what gets reported.
    gen->eram_size = 0x2000;
    EXPECT_EQ(compare(), "eram_size mismatch: 8192 != 32768");
    // With no external RAM on either side, no ERAM region is compared.
    gen->wram[0] ^= 1;
    gen->eram_size = interp->eram_size = 0;
    gen->eram[5] ^= 1;
    EXPECT_EQ(compare(), "");
    gen->eram_size = interp->eram_size = 0x8000;
}

TEST_F(DiffCompare, AudioSamplesAreSigned) {
    gen->apu->last_left = -3;
    gen->apu->last_right = 12;
    interp->apu->last_left = -3;
    // Printing -32768 with its sign shows the samples are formatted as signed 16-bit values.
    interp->apu->last_right = -32768;
    gen->wram[0] ^= 1;  // memories come after the sound unit
    EXPECT_EQ(compare(), "audio sample mismatch: (-3,12) != (-3,-32768)");
    gen->ppu->frame_ready ^= 1;  // the picture unit comes before it
    EXPECT_EQ(compare(), "PPU field frame_ready mismatch: 1 != 0");
}

TEST_F(DiffCompare, MissingUnitsAndRegions) {
    {
        GBPPU* gen_ppu = gen->ppu;
        GBPPU* interp_ppu = interp->ppu;
        interp->ppu = nullptr;
        EXPECT_EQ(compare(), "PPU presence mismatch");
        gen_ppu->lcdc ^= 1;
        gen->ppu = nullptr;  // neither side having one is no difference
        EXPECT_EQ(compare(), "");
        gen_ppu->lcdc ^= 1;
        // Both pointers go back so each context ends with the unit it was built with.
        gen->ppu = gen_ppu;
        interp->ppu = interp_ppu;
    }
    {
        GBAudio* saved = gen->apu;
        gen->apu = nullptr;
        EXPECT_EQ(compare(), "APU presence mismatch");
        gen->apu = saved;
    }
    {
        uint8_t* saved = interp->hram;
        interp->hram = nullptr;
        EXPECT_EQ(compare(), "HRAM presence mismatch");
        interp->hram = saved;
    }
    char message[GB_DIFF_MESSAGE_SIZE] = {};
    const uint8_t bytes[2] = {1, 2};
    // Two null regions count as equal; one null region fails with the presence message.
    EXPECT_TRUE(gb_diff_compare_region("X", nullptr, nullptr, 2, message));
    EXPECT_FALSE(gb_diff_compare_region("X", bytes, nullptr, 2, message));
    EXPECT_STREQ(message, "X presence mismatch");
}

std::string capture(const std::function<void(FILE*)>& write) {
    char* data = nullptr;
    size_t size = 0;
    // open_memstream collects all output to out in a malloc'd buffer. data and size are final only
    // after fclose, so the text is copied after it and then freed.
    FILE* out = open_memstream(&data, &size);
    write(out);
    std::fclose(out);
    std::string text(data, size);
    std::free(data);
    return text;
}

TEST_F(DiffCompare, StateLine) {
    gen->pc = 0x4123;
    gen->sp = 0xDFF0;
    gen->a = 0x12, gen->b = 0x34, gen->c = 0x56, gen->d = 0x78, gen->e = 0x9A, gen->h = 0xBC, gen->l = 0xDE;
    // F packs z, n, h and c into bits 7 to 4: 1, 0, 1, 1 gives 0xB0.
    gen->f_z = 1, gen->f_n = 0, gen->f_h = 1, gen->f_c = 1;
    gen->ime = 1, gen->ime_pending = 0, gen->halted = 1, gen->stopped = 0, gen->stop_mode_active = 1;
    gen->halt_bug = 0, gen->cgb_double_speed = 1, gen->cgb_system_cycle_remainder = 1;
    gen->rom_bank = 3, gen->ram_bank = 2, gen->wram_bank = 5, gen->vram_bank = 1;
    // rom_bank and rom_bank_lower are both 3, so the 003 before PC and after ROM= holds whichever
    // of them the printer uses.
    gen->rom_bank_lower = 3;
    gen->dma.progress = 40, gen->dma.cycles_remaining = 480;
    gen->hdma.source = 0xC000, gen->hdma.dest = 0x8800, gen->hdma.blocks_remaining = 7;
    gen->cycles = 123456, gen->frame_cycles = 7000, gen->div_counter = 0xABCD;
    // DMA prints progress/cycles_remaining and HDMA prints source->dest/blocks_remaining.
    EXPECT_EQ(capture([&](FILE* out) { gb_diff_print_state(out, "Generated", gen); }),
              "[DIFF] Generated PC=003:4123 SP=DFF0 A=12 B=34 C=56 D=78 E=9A H=BC L=DE F=B0 IME=1 IME_PENDING=0 "
              "HALT=1 STOP=0 STOP_MODE=1 HALT_BUG=0 DS=1 DS_REM=1 ROM=003 RAM=02 WRAM=5 VRAM=1 DMA=40/480 "
              "HDMA=C000->8800/7 CYC=123456 FRAME=7000 DIV=ABCD\n");
}

TEST_F(DiffCompare, CodeBytesWrapAt16Bits) {
    const uint8_t code[] = {0x3E, 0x42, 0xEA, 0x00, 0xC1, 0x18, 0xFE, 0x76};
    std::memcpy(gen->wram, code, sizeof(code));  // C000
    EXPECT_EQ(capture([&](FILE* out) { gb_diff_print_code_bytes(out, "Generated", gen, 0xC000); }),
              "[DIFF] Generated bytes at 000:C000: 3E 42 EA 00 C1 18 FE 76\n");
    // From 0xFFFE the eight bytes run through HRAM's last byte and IE, then wrap to 0x0000.
    gen->hram[0x7E] = 0x99;  // FFFE
    gen->io[GB_IO_IE] = 0x1F;
    // 0000-0005 read bank 0 of the test image, whose bytes hold their bank number.
    EXPECT_EQ(capture([&](FILE* out) { gb_diff_print_code_bytes(out, "Interpreter", gen, 0xFFFE); }),
              "[DIFF] Interpreter bytes at 000:FFFE: 99 1F 00 00 00 00 00 00\n");
}

TEST_F(DiffCompare, MismatchReport) {
    const uint8_t opcode[3] = {0xCD, 0x34, 0x12};
    interp->a ^= 1;
    const std::string high = capture([&](FILE* out) {
        gb_diff_print_mismatch(out, 42, 0, 0xC000, opcode, "a mismatch: 1 != 0", gen, interp);
    });
    const std::vector<std::string> lines = lines_of(high);
    // Six lines: the header with step, bank:address and opcode, then the message, both state
    // lines, and both code-byte lines.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "[DIFF] Mismatch at step 42 before 000:C000 opcode=CD 34 12");
    EXPECT_EQ(lines[1], "[DIFF] a mismatch: 1 != 0");
    EXPECT_EQ(lines[2].rfind("[DIFF] Generated PC=", 0), 0u);
    EXPECT_EQ(lines[3].rfind("[DIFF] Interpreter PC=", 0), 0u);
    EXPECT_EQ(lines[4].rfind("[DIFF] Generated bytes at 000:C000:", 0), 0u);
    EXPECT_EQ(lines[5].rfind("[DIFF] Interpreter bytes at 000:C000:", 0), 0u);
    // Code in the cartridge area gets no code-byte lines.
    const std::string low = capture([&](FILE* out) {
        gb_diff_print_mismatch(out, 42, 1, 0x7FFF, opcode, "a mismatch: 1 != 0", gen, interp);
    });
    // At 0x7FFF only the first four lines appear.
    EXPECT_EQ(std::count(low.begin(), low.end(), '\n'), 4);
}

}  // namespace
