// The picture unit driven by the machine clock and with its trace open.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/clock.h"
#include "ppu_machine.h"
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
    EXPECT_EQ(m.ctx->io[0x0F] & IF_VBLANK, IF_VBLANK);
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
