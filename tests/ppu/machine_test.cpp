// The picture unit driven by the machine clock, by a small program through the scheduler, and with its trace open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/scheduler.h"
#include "ppu_machine.h"
#include "support/rom_builder.h"
#include "support/temp_files.h"

namespace {

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

TEST(PpuThroughTheClock, FirstFrameEndsAtLine144AndStopsTheCpu) {
    PpuMachine m;
    const uint32_t start = m.ctx->cycles;
    // From the reset position (line 145, dot 4) to the next line 144.
    const uint32_t expected = (kLine - 4) + 8 * kLine + 144 * kLine;
    uint32_t elapsed = 0;
    while (!m.ctx->frame_done && elapsed <= expected) {
        m.ctx->stopped = 0;
        gb_tick(m.ctx, 4);
        elapsed = m.ctx->cycles - start;
    }
    EXPECT_EQ(elapsed, expected);
    EXPECT_EQ(m.ctx->stopped, 1);
    EXPECT_EQ(m.ppu->frame_ready, 1);
    EXPECT_EQ(m.read(0xFF44), 144);
    EXPECT_EQ(m.ctx->io[0x0F] & GB_INT_VBLANK, GB_INT_VBLANK);
}

// A program whose LYC handler on line 60 moves SCX by half a tile; its VBlank handler moves it back. The STAT
// interrupt comes at dot 4, when STAT shows the coincidence: dispatch (20 cycles) and the handler's LD and LDH
// store SCX by about dot 55, before mode 3 starts at dot 80, so line 60 is drawn shifted from its first pixel.
// The main loop spins in a JR or waits in HALT: a halted CPU must not sleep past dot 4 either.
TEST(PpuThroughTheClock, LycHandlerMovesTheLycLineFromItsFirstPixel) {
    constexpr uint8_t kLycLine = 60;
    struct MainLoop {
        const char* name;
        std::vector<uint8_t> code;
    };
    const MainLoop loops[] = {{"spinning", {0x18, 0xFE}}, {"halted", {0x76, 0x18, 0xFD}}};
    for (const MainLoop& loop : loops) {
        SCOPED_TRACE(loop.name);
        std::vector<uint8_t> rom = make_test_rom(0x00, 2);
        const std::vector<uint8_t> vblank = {0xAF, 0xE0, 0x43, 0xD9};       // XOR A; LDH (SCX),A; RETI
        const std::vector<uint8_t> stat = {0x3E, 0x04, 0xE0, 0x43, 0xD9};   // LD A,4; LDH (SCX),A; RETI
        // LD A,0x40; LDH (STAT),A; LD A,60; LDH (LYC),A; LD A,3; LDH (IE),A; XOR A; LDH (IF),A; EI; then the loop
        std::vector<uint8_t> main = {0x3E, 0x40, 0xE0, 0x41, 0x3E, kLycLine, 0xE0, 0x45, 0x3E, 0x03,
                                     0xE0, 0xFF, 0xAF, 0xE0, 0x0F, 0xFB};
        main.insert(main.end(), loop.code.begin(), loop.code.end());
        std::copy(vblank.begin(), vblank.end(), rom.begin() + 0x40);
        std::copy(stat.begin(), stat.end(), rom.begin() + 0x48);
        std::copy(main.begin(), main.end(), rom.begin() + 0x100);
        fix_header_checksum(rom);
        GBContext* ctx = make_context_with_rom(rom);
        ASSERT_NE(ctx, nullptr);
        // Tile 0: four pixels of colour 1, four of colour 0, on every row; the map holds only tile 0.
        for (int row = 0; row < 8; ++row) {
            ctx->vram[row * 2] = 0xF0;
            ctx->vram[row * 2 + 1] = 0x00;
        }
        std::memset(ctx->vram + 0x1800, 0, 0x400);
        for (int frame = 0; frame < 3; ++frame) {
            gb_reset_frame(ctx);
            gb_run_cycles(ctx, 0);
        }
        // Rows as text: '#' for shade 3, '.' for shade 0.
        const auto row_of = [&](int y) {
            std::string row;
            for (int x = 0; x < GB_SCREEN_WIDTH; ++x) row += ctx->ppu->framebuffer[y * GB_SCREEN_WIDTH + x] ? '#' : '.';
            return row;
        };
        std::string plain, shifted;
        for (int x = 0; x < GB_SCREEN_WIDTH; ++x) {
            plain += (x & 4) ? '.' : '#';
            shifted += (x & 4) ? '#' : '.';
        }
        for (int y = 0; y < GB_SCREEN_HEIGHT; ++y) EXPECT_EQ(row_of(y), y < kLycLine ? plain : shifted) << "row " << y;
        gb_context_destroy(ctx);
    }
}

// With the trace open every line is drawn dot by dot: same picture and timing as the span path, and one
// scan-line record per drawn line.
TEST(PpuWithTrace, DrawsDotByDotWithTheSamePictureAndWritesTheLineRecords) {
    PpuMachine traced, plain;
    for (PpuMachine* m : {&traced, &plain}) {
        for (size_t i = 0; i < GB_VRAM_SIZE; ++i) m->ctx->vram[i] = static_cast<uint8_t>(i * 37 + (i >> 7));
        m->set_object(0, 60 + 16, 30, 5);
        m->write(0xFF40, 0xF3);
        m->write(0xFF43, 5);
        m->write(0xFF4A, 60);
        m->write(0xFF4B, 40);
        m->write(0xFF41, 0x08);
        m->run_to_line_start(0);
    }
    // Named only now, so that neither context opened the trace when it was created.
    const std::string path = temp_path("ppu.trace");
    char* saved_name = vexa_ppu_trace_filename;
    vexa_ppu_trace_filename = strdup(path.c_str());
    traced.ctx->ppu_trace_file = std::fopen(path.c_str(), "w");
    ASSERT_NE(traced.ctx->ppu_trace_file, nullptr);
    for (uint32_t line = 0; line < 154; ++line) {
        traced.tick(kLine);
        plain.tick(kLine);
        ASSERT_EQ(std::memcmp(traced.ppu, plain.ppu, sizeof(GBPPU)), 0) << "line " << line;
    }
    std::fclose(traced.ctx->ppu_trace_file);
    traced.ctx->ppu_trace_file = nullptr;
    std::free(vexa_ppu_trace_filename);
    vexa_ppu_trace_filename = saved_name;

    const std::string text = read_text(path);
    EXPECT_EQ(count_of(text, "[PPU-LINE]"), 144u);
    EXPECT_EQ(count_of(text, "[OAM-SNAPSHOT]"), 1u);
    EXPECT_EQ(count_of(text, "[OAM] "), 40u);
    EXPECT_EQ(count_of(text, "reason=draw->hblank"), 2 * 144u) << "one check and one request per line";
    EXPECT_EQ(count_of(text, "[STAT-REQ]"), 144u);
    EXPECT_NE(text.find("ly=60 mode=3 visible_mode=3 irq_mode=3 mode3_dots=191 hblank_dots=185 sprites=1"), std::string::npos)
        << "fine scroll, window start and one object on line 60";
}

}  // namespace
