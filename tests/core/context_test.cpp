/*
 * Checks context creation, default and per-model configuration, the registers and IO bytes set at
 * power-on, what a reset keeps, how the trace-frame environment variable is read, when destruction
 * saves battery RAM, and where the framebuffer comes from. Most tests build a context from a
 * GBConfig made by config_for or from a test image, then read its fields directly. The trace-frame
 * test resets the process-wide loaded flag and frame values itself and clears them at the end,
 * because they outlive every context.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cartridge.h"
#include "core/context.h"
#include "core/platform_callbacks.h"
#include "support/machine.h"
#include "support/rom_builder.h"

namespace {

// Starts from the defaults so cases differ only in model and compatibility mode.
GBConfig config_for(uint32_t model, uint8_t compat) {
    GBConfig cfg;
    gb_default_config(&cfg);
    cfg.model = model;
    cfg.cgb_compatibility_mode = compat;
    return cfg;
}

TEST(Context, DefaultConfigurationIsDmgWithSoundAndSerial) {
    ContextPtr ctx(gb_context_create(nullptr));
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->config.model, GB_MODEL_DMG);
    EXPECT_EQ(ctx->config.audio_enabled, 1);
    EXPECT_EQ(ctx->config.serial_enabled, 1);
    EXPECT_EQ(ctx->config.reserved_word, 100u);
    // The configuration is checked byte by byte from offset 0x28 to its end, so padding must be
    // zero as well.
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&ctx->config);
    for (size_t i = 0x28; i < sizeof(GBConfig); ++i) ASSERT_EQ(raw[i], 0) << "byte " << i;
}

// A DMG configuration with compatibility mode set is cleared both at creation and on a power-on
// reset.
TEST(Context, CompatibilityModeIsClearedUnlessCgb) {
    GBConfig cfg = config_for(GB_MODEL_DMG, 1);
    ContextPtr ctx(gb_context_create(&cfg));
    EXPECT_EQ(ctx->config.cgb_compatibility_mode, 0);
    ctx->config.cgb_compatibility_mode = 1;
    gb_context_reset(ctx.get(), true);
    EXPECT_EQ(ctx->config.cgb_compatibility_mode, 0);
}

TEST(Context, OnlyAudioEnabledOneCreatesASoundUnit) {
    // Only the exact value 1 creates the sound unit; 2 and 0xFF do not.
    for (uint8_t value : {0, 1, 2, 0xFF}) {
        GBConfig cfg = config_for(GB_MODEL_DMG, 0);
        cfg.audio_enabled = value;
        ContextPtr ctx(gb_context_create(&cfg));
        EXPECT_EQ(ctx->apu != nullptr, value == 1) << int(value);
    }
}

struct PowerOnCase {
    const char* name;
    uint32_t model;
    uint8_t compat;
    // Expected register pairs and divider follow, the flags being checked against bits 5 and 4 of
    // af.
    size_t image_size;  // 0: no image
    uint8_t licensee;
    uint8_t title_sum;
    uint16_t af, bc, de, hl, div;
};

std::vector<uint8_t> image_with_title_sum(size_t size, uint8_t licensee, uint8_t sum) {
    std::vector<uint8_t> rom(size, 0);
    // Writes only when the image reaches those offsets; a 0x148-byte image gets no licensee, so
    // that case ends up like the unlicensed one.
    if (size > 0x14B) rom[0x14B] = licensee;
    if (size > 0x143) rom[0x134] = sum;  // the other title bytes are 0
    return rom;
}

TEST(Context, PowerOnRegistersPerMachineKind) {
    // In compatibility mode with licensee 0x01 the title sum becomes B, and HL is 0x991A for sums
    // 0x43 and 0x58 but 0x007C otherwise; unlicensed or too-short images leave B at 0, and
    // compatibility value 2 falls back to the DMG values.
    const PowerOnCase cases[] = {
        {"dmg", 0, 0, 0, 0, 0, 0x01B0, 0x0013, 0x00D8, 0x014D, 0xABCC},
        {"cgb native", 1, 0, 0, 0, 0, 0x1180, 0x0000, 0xFF56, 0x000D, 0x0000},
        {"compat, licensed, sum 0x43", 1, 1, 0x8000, 0x01, 0x43, 0x1180, 0x4300, 0x0008, 0x991A, 0x0000},
        {"compat, licensed, sum 0x58", 1, 1, 0x8000, 0x01, 0x58, 0x1180, 0x5800, 0x0008, 0x991A, 0x0000},
        {"compat, licensed, sum 0x12", 1, 1, 0x8000, 0x01, 0x12, 0x1180, 0x1200, 0x0008, 0x007C, 0x0000},
        {"compat, unlicensed", 1, 1, 0x8000, 0x02, 0x43, 0x1180, 0x0000, 0x0008, 0x007C, 0x0000},
        {"compat, image too short", 1, 1, 0x148, 0x01, 0x43, 0x1180, 0x0000, 0x0008, 0x007C, 0x0000},
        {"model 1, compat 2 uses dmg", 1, 2, 0, 0, 0, 0x01B0, 0x0013, 0x00D8, 0x014D, 0xABCC},
    };
    for (const PowerOnCase& c : cases) {
        SCOPED_TRACE(c.name);
        GBConfig cfg = config_for(c.model, c.compat);
        ContextPtr ctx(gb_context_create(&cfg));
        if (c.image_size) {
            std::vector<uint8_t> rom = image_with_title_sum(c.image_size, c.licensee, c.title_sum);
            ASSERT_TRUE(gb_context_load_rom(ctx.get(), rom.data(), rom.size()));
            // The image is loaded after creation, so a power-on reset is needed for the registers
            // to reflect its header.
            gb_context_reset(ctx.get(), true);
        }
        EXPECT_EQ(ctx->af, c.af);
        EXPECT_EQ(ctx->bc, c.bc);
        EXPECT_EQ(ctx->de, c.de);
        EXPECT_EQ(ctx->hl, c.hl);
        EXPECT_EQ(ctx->div_counter, c.div);
        EXPECT_EQ(ctx->sp, 0xFFFE);
        EXPECT_EQ(ctx->pc, 0x0100);
        EXPECT_EQ(ctx->f_z, 1);
        EXPECT_EQ(ctx->f_n, 0);
        EXPECT_EQ(ctx->f_h, (c.af >> 5) & 1);
        EXPECT_EQ(ctx->f_c, (c.af >> 4) & 1);
    }
}

TEST(Context, PowerOnIoBytesPerModel) {
    struct IoCase {
        uint8_t index, dmg, cgb;
    };
    // Each pair gives the DMG and CGB value of one IO byte; 0x03 and 0x80 are 0 on both.
    const IoCase cases[] = {
        {0x00, 0xCF, 0xCF}, {0x02, 0x7E, 0x7F}, {0x04, 0xAB, 0x00}, {0x07, 0xF8, 0xF8}, {0x0F, 0xE1, 0xE1},
        {0x10, 0x80, 0x80}, {0x14, 0xBF, 0xBF}, {0x1A, 0x7F, 0x7F}, {0x26, 0xF1, 0xF1}, {0x4D, 0x00, 0x7E},
        {0x4F, 0x00, 0xFE}, {0x55, 0x00, 0xFF}, {0x56, 0x00, 0x3E}, {0x70, 0x00, 0xF8}, {0x03, 0x00, 0x00},
        {0x80, 0x00, 0x00},
    };
    GBConfig dmg_cfg = config_for(GB_MODEL_DMG, 0);
    GBConfig cgb_cfg = config_for(GB_MODEL_CGB, 1);
    ContextPtr dmg(gb_context_create(&dmg_cfg));
    ContextPtr cgb(gb_context_create(&cgb_cfg));
    for (const IoCase& c : cases) {
        EXPECT_EQ(dmg->io[c.index], c.dmg) << std::hex << int(c.index);
        EXPECT_EQ(cgb->io[c.index], c.cgb) << std::hex << int(c.index);
    }
}

TEST(Context, ResetKeepsMemoriesAndClockButClearsFrameStatistics) {
    std::vector<uint8_t> rom = make_test_rom(0x10, 8, 2);
    ContextPtr ctx(make_context_with_rom(rom));
    ctx->wram[0x1234] = 0x5A;
    ctx->eram[0x10] = 0xA5;
    ctx->rtc.s = 42;
    ctx->rtc.dh = 0x81;
    ctx->completed_frames = 9;
    ctx->ram_enabled = 1;
    ctx->rom_bank_lower = 5;
    ctx->wram_bank = 3;
    // A power-on reset keeps work RAM, cartridge RAM and the clock chip, but clears the frame
    // count and mapper state, returning the banks to 1.
    gb_context_reset(ctx.get(), true);
    EXPECT_EQ(ctx->wram[0x1234], 0x5A);
    EXPECT_EQ(ctx->eram[0x10], 0xA5);
    EXPECT_EQ(ctx->rtc.s, 42);
    EXPECT_EQ(ctx->rtc.dh, 0x81);
    EXPECT_EQ(ctx->completed_frames, 0u);
    EXPECT_EQ(ctx->ram_enabled, 0);
    EXPECT_EQ(ctx->rom_bank_lower, 1);
    EXPECT_EQ(ctx->rom_bank, 1);
    EXPECT_EQ(ctx->wram_bank, 1);
    EXPECT_EQ(ctx->last_joypad, 0xFF);
    EXPECT_EQ(ctx->mbc_type, 0x10);
}

TEST(Context, ResetWithoutPowerOnKeepsRegisters) {
    ContextPtr ctx(gb_context_create(nullptr));
    ctx->a = 0x42;
    ctx->pc = 0x1234;
    ctx->div_counter = 0x1111;
    // Without power-on the CPU registers and divider stay as they were.
    gb_context_reset(ctx.get(), false);
    EXPECT_EQ(ctx->a, 0x42);
    EXPECT_EQ(ctx->pc, 0x1234);
    EXPECT_EQ(ctx->div_counter, 0x1111);
}

TEST(Context, TraceFramesAreReadOncePerProcess) {
    struct FramesCase {
        const char* value;
        uint64_t start, end;
    };
    // Parsing as the table expects: a single number gives both ends, a missing start is 0, a
    // leading space is skipped, and text that is not a number gives 0.
    const FramesCase cases[] = {{"5", 5, 5}, {"3-9", 3, 9}, {"-7", 0, 7}, {"x12", 0, 0}, {" 8-x", 8, 0}};
    for (const FramesCase& c : cases) {
        SCOPED_TRACE(c.value);
        // Clearing the loaded flag forces a re-read, and 99 shows whether the values were written
        // at all.
        vexa_ppu_trace_config_loaded = 0;
        vexa_ppu_trace_start_frame = vexa_ppu_trace_end_frame = 99;
        setenv("VEXA_PPU_TRACE_FRAMES", c.value, 1);
        ContextPtr first(gb_context_create(nullptr));
        EXPECT_EQ(vexa_ppu_trace_start_frame, c.start);
        EXPECT_EQ(vexa_ppu_trace_end_frame, c.end);
        // The variable changes, yet the second context leaves the values alone because they were
        // already loaded.
        setenv("VEXA_PPU_TRACE_FRAMES", "1234", 1);
        ContextPtr second(gb_context_create(nullptr));
        EXPECT_EQ(vexa_ppu_trace_start_frame, c.start);
    }
    unsetenv("VEXA_PPU_TRACE_FRAMES");
    vexa_ppu_trace_start_frame = vexa_ppu_trace_end_frame = 0;
}

// Destruction saves battery RAM only for battery types that load it.
int g_save_calls = 0;
// Counts calls and reports success, so a case passes only with exactly the expected number of
// saves.
bool count_save(GBContext*, const char*, const uint8_t*, uint64_t) {
    ++g_save_calls;
    return true;
}

TEST(Context, DestroySavesOnlyBatteryRamThatWasNotRejected) {
    GBPlatformCallbacks callbacks{};
    callbacks.save_battery_ram = count_save;

    struct DestroyCase {
        const char* name;
        uint8_t type;
        uint8_t ram_code;
        bool rejected;
        bool saves;
        bool expect_message;
    };
    const DestroyCase cases[] = {
        {"MBC1 with RAM, no battery", 0x02, 2, false, false, false},
        {"MBC5 with RAM, no battery", 0x1A, 2, false, false, false},
        {"MBC3 clock with RAM and battery, rejected load", 0x10, 2, true, false, true},
        {"no controller, no RAM", 0x00, 0, false, false, false},
        {"MBC3 clock with RAM and battery saves", 0x10, 2, false, true, false},
        {"MBC1 with RAM and battery saves", 0x03, 2, false, true, false},
        {"MBC2 with battery saves its own RAM", 0x06, 0, false, true, false},
        {"MBC3 clock and battery, no RAM", 0x0F, 0, false, false, false},
        {"MBC5 with RAM and battery saves", 0x1B, 2, false, true, false},
    };
    for (const DestroyCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_save_calls = 0;
        std::vector<uint8_t> rom = make_test_rom(c.type, 4, c.ram_code);
        // A raw pointer, destroyed explicitly inside the stderr capture so the suppression message
        // can be checked.
        GBContext* ctx = make_context_with_rom(rom);
        gb_set_platform_callbacks(ctx, &callbacks);
        // A rejected load suppresses the save and prints the message instead.
        ctx->persistence_rejected = c.rejected;
        testing::internal::CaptureStderr();
        gb_context_destroy(ctx);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_save_calls, c.saves ? 1 : 0);
        EXPECT_EQ(err.find("[VEXA] Automatic persistence save suppressed because persisted data was rejected "
                           "during load\n") != std::string::npos,
                  c.expect_message);
    }
}

TEST(Context, FramebufferComesFromThePictureUnit) {
    ContextPtr ctx(gb_context_create(nullptr));
    ASSERT_NE(gb_get_framebuffer(ctx.get()), nullptr);
    GBPPU* ppu = ctx->ppu;
    // Restored afterwards so the context's destruction still frees the picture unit.
    ctx->ppu = nullptr;  // as after a failed picture-unit allocation
    EXPECT_EQ(gb_get_framebuffer(ctx.get()), nullptr);
    ctx->ppu = ppu;
}

}  // namespace
