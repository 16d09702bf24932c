// The picture unit driven by the machine clock, by a small program through the scheduler, and with its trace open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/clock.h"
#include "core/scheduler.h"
#include "ppu_machine.h"
#include "support/machine.h"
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

// A machine running a small program from ROM: `main` at 0x150, entered through a jump at 0x100, and the VBlank
// and STAT handlers at their vectors.
ContextPtr program_machine(Machine machine, const std::vector<uint8_t>& main, const std::vector<uint8_t>& vblank,
                           const std::vector<uint8_t>& stat) {
    std::vector<uint8_t> rom = make_test_rom(0x00, 2);
    const std::vector<uint8_t> entry = {0x00, 0xC3, 0x50, 0x01};  // NOP; JP 0x0150
    std::copy(vblank.begin(), vblank.end(), rom.begin() + 0x40);
    std::copy(stat.begin(), stat.end(), rom.begin() + 0x48);
    std::copy(entry.begin(), entry.end(), rom.begin() + 0x100);
    std::copy(main.begin(), main.end(), rom.begin() + 0x150);
    fix_header_checksum(rom);
    GBConfig config = machine_config(machine);
    config.audio_enabled = 0;
    return ContextPtr(make_context_with_rom(rom, &config));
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
        const std::vector<uint8_t> vblank = {0xAF, 0xE0, 0x43, 0xD9};       // XOR A; LDH (SCX),A; RETI
        const std::vector<uint8_t> stat = {0x3E, 0x04, 0xE0, 0x43, 0xD9};   // LD A,4; LDH (SCX),A; RETI
        // LD A,0x40; LDH (STAT),A; LD A,60; LDH (LYC),A; LD A,3; LDH (IE),A; XOR A; LDH (IF),A; EI; then the loop
        std::vector<uint8_t> main = {0x3E, 0x40, 0xE0, 0x41, 0x3E, kLycLine, 0xE0, 0x45, 0x3E, 0x03,
                                     0xE0, 0xFF, 0xAF, 0xE0, 0x0F, 0xFB};
        main.insert(main.end(), loop.code.begin(), loop.code.end());
        ContextPtr machine = program_machine(Machine::Dmg, main, vblank, stat);
        GBContext* ctx = machine.get();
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
    }
}

// All four STAT sources on; on every line the program writes the coming line's number to LYC during HBlank, waits
// for the coincidence and then for that line's HBlank. HBlank hands the line to the OAM source, the coincidence
// rises while the OAM source still holds it and keeps it through mode 3, and HBlank takes over again: the line never
// falls, so the handler runs once, when the STAT write raises the line in VBlank, and never on lines 0-143.
TEST(PpuThroughTheClock, StatLineHeldByEachSourceInTurnRequestsOnce) {
    // PUSH AF; LDH A,(LY); LD (0xC002),A; LD HL,0xC000; INC (HL); POP AF; RETI
    const std::vector<uint8_t> stat = {0xF5, 0xF0, 0x44, 0xEA, 0x02, 0xC0, 0x21, 0x00, 0xC0, 0x34, 0xF1, 0xD9};
    const std::vector<uint8_t> main = {
        0xF3,                    // DI
        0xAF,                    // XOR A
        0xEA, 0x00, 0xC0,        // LD (0xC000),A      handler runs
        0xEA, 0x01, 0xC0,        // LD (0xC001),A      done
        0xE0, 0x45,              // LDH (LYC),A
        0x3E, 0x02, 0xE0, 0xFF,  // LD A,2; LDH (IE),A
        0xAF, 0xE0, 0x0F,        // XOR A; LDH (IF),A
        0x3E, 0x78, 0xE0, 0x41,  // LD A,0x78; LDH (STAT),A
        0xFB,                    // EI
        0xF0, 0x44, 0xA7, 0x20, 0xFB,  // wait for LY 0: LDH A,(LY); AND A; JR NZ
        0xF0, 0x41, 0xE6, 0x03, 0x20, 0xFA,  // and for its HBlank: LDH A,(STAT); AND 3; JR NZ
        0x06, 0x01,              // LD B,1
        0x78, 0xE0, 0x45,        // next: LD A,B; LDH (LYC),A
        0xF0, 0x41, 0xCB, 0x57, 0x28, 0xFA,  // LDH A,(STAT); BIT 2,A; JR Z
        0xF0, 0x41, 0xE6, 0x03, 0x20, 0xFA,  // LDH A,(STAT); AND 3; JR NZ
        0x04, 0x78, 0xFE, 0x90, 0x20, 0xEB,  // INC B; LD A,B; CP 144; JR NZ,next
        0xF3, 0x3E, 0x01, 0xEA, 0x01, 0xC0,  // DI; LD A,1; LD (0xC001),A
        0x18, 0xFE,              // JR -2
    };
    for (const Machine kind : {Machine::Dmg, Machine::CgbNative}) {
        SCOPED_TRACE(machine_name(kind));
        ContextPtr ctx = program_machine(kind, main, {0xD9}, stat);
        ASSERT_NE(ctx, nullptr);
        for (int frame = 0; frame < 3 && gb_read8(ctx.get(), 0xC001) == 0; ++frame) {
            gb_reset_frame(ctx.get());
            gb_run_cycles(ctx.get(), 0);
        }
        ASSERT_EQ(gb_read8(ctx.get(), 0xC001), 1) << "the program reached line 143";
        EXPECT_EQ(gb_read8(ctx.get(), 0xC000), 1) << "last run on line " << int(gb_read8(ctx.get(), 0xC002));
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
