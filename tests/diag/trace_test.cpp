/*
 * Checks the trace writers in diag/trace.h through their output text. PpuTraceTest sets the
 * process-wide PPU trace configuration before creating its context, because the context opens its
 * trace stream at creation. It then pins the values the lines print: frame 42, cycle 1234, pc 4ABC
 * in ROM bank 3, LY 0x45 and STAT mode 2. written() flushes the stream and reads the file back, so
 * each test compares exact lines. The frame filter, bus-side tracing and the separate entry-point
 * trace opened through vexa_set_trace_file are covered too.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/context.h"
#include "diag/trace.h"
#include "ppu/ppu.h"
#include "support/rom_builder.h"
#include "support/temp_files.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// A context with the picture-unit trace open on a scratch file; the process-wide settings are restored after.
class PpuTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The four globals are saved here and restored in TearDown; the strdup copy belongs to the
        // test and is freed there.
        saved_loaded = vexa_ppu_trace_config_loaded;
        saved_name = vexa_ppu_trace_filename;
        saved_start = vexa_ppu_trace_start_frame;
        saved_end = vexa_ppu_trace_end_frame;
        path = temp_path("ppu.trace");
        vexa_ppu_trace_config_loaded = 1;
        vexa_ppu_trace_filename = strdup(path.c_str());
        // Start and end both 0 trace every frame, as the opening message's "frames 0-0" and the
        // FrameFilter cases show.
        vexa_ppu_trace_start_frame = vexa_ppu_trace_end_frame = 0;
        CaptureStderr();
        ctx = make_context_with_rom(make_test_rom(0x19, 8));  // MBC5
        opened_message = GetCapturedStderr();
        ASSERT_NE(ctx->ppu_trace_file, nullptr);
        // On this MBC5 cartridge the write maps bank 3, so lines taken at pc 4ABC print bank=3.
        gb_write8(ctx, 0x2000, 3);  // bank 3 at 4000-7FFF
        ctx->pc = 0x4ABC;
        ctx->frame_cycles = 1234;
        ctx->completed_frames = 41;  // trace frame 42
        ctx->io[0x44] = 0x45;
        ctx->io[0x41] = 0x86;  // mode 2
        ctx->io[0x0F] = 0xE1;
        ctx->io[GB_IO_IE] = 0x1F;
    }
    void TearDown() override {
        gb_context_destroy(ctx);
        std::free(vexa_ppu_trace_filename);
        vexa_ppu_trace_config_loaded = saved_loaded;
        vexa_ppu_trace_filename = saved_name;
        vexa_ppu_trace_start_frame = saved_start;
        vexa_ppu_trace_end_frame = saved_end;
    }

    // Everything written to the context's stream so far.
    std::string written() {
        std::fflush(ctx->ppu_trace_file);
        return read_text(path);
    }

    GBContext* ctx = nullptr;
    std::string path, opened_message;
    uint8_t saved_loaded;
    char* saved_name;
    uint64_t saved_start, saved_end;
};

TEST_F(PpuTraceTest, LineFormats) {
    EXPECT_EQ(opened_message, substitute("[VEXA] Tracing PPU state to %s (frames 0-0)\n", path));
    ctx->ppu->visible_mode = 3, ctx->ppu->irq_mode = 2, ctx->ppu->mode3_dots = 174;
    ctx->ppu->hblank_dots = 202, ctx->ppu->sprites = 4;
    struct Case {
        std::function<void()> write;
        std::string line;
    };
    // Lines that take ly and mode as arguments print those values, while the VRAM, OAM and DMA
    // lines read LY (in decimal, 69) and the STAT mode from the context. The IRQ line prints the
    // pc passed in, with bank=0 for it. A null reason prints "-", and the DMA source is the
    // written byte times 0x100, so C1 gives C100.
    const std::vector<Case> cases = {
        {[&] { vexa_log_ppu_scanline(ctx, 17, 3, 0x91, 0x83, 5, 6, 7, 8, 0xE4, 0xD2, 0x1B, 9, 1); },
         "[PPU-LINE] frame=42 cyc=1234 ly=17 mode=3 visible_mode=3 irq_mode=2 mode3_dots=174 hblank_dots=202 "
         "sprites=4 lcdc=91 stat=83 scx=5 scy=6 wx=7 wy=8 bgp=E4 obp0=D2 obp1=1B window_line=9 window_triggered=1"},
        {[&] { vexa_log_ppu_register_write(ctx, 0xFF47, 0xFC, 0xE4, 10, 0); },
         "[PPU-WRITE] frame=42 cyc=1234 ly=10 mode=0 addr=FF47 old=FC new=E4"},
        {[&] { vexa_log_stat_irq_check(ctx, "lyc", 10, 0, 0xC4, 0x9, 0xC, 0x8, 0, 1); },
         "[STAT-CHECK] frame=42 cyc=1234 pc=4ABC bank=3 ly=10 mode=0 stat=C4 if=E1 ie=1F reason=lyc state=9 "
         "enable=C active=8 prev=0 line=1"},
        {[&] { vexa_log_stat_irq_request(ctx, nullptr, 10, 0, 0xC4, 0x8, 0xE0, 0xE2); },
         "[STAT-REQ] frame=42 cyc=1234 pc=4ABC bank=3 ly=10 mode=0 stat=C4 reason=- active=8 if_before=E0 "
         "if_after=E2"},
        {[&] { vexa_log_interrupt_service(ctx, "TIMER", 0x50, 0xE4, 0x05, 0x04, 0x0150, 0xDFF0); },
         "[IRQ-SVC] frame=42 cyc=1234 pc=0150 bank=0 sp=DFF0 vec=0050 name=TIMER bit=04 if_before=E4 ie=05"},
        {[&] { vexa_log_vram_write(ctx, 0x8010, 0xAB, true, "cpu"); },
         "[VRAM-WRITE] frame=42 cyc=1234 pc=4ABC bank=3 ly=69 mode=2 addr=8010 val=AB accepted=1 reason=cpu"},
        {[&] { vexa_log_oam_write(ctx, 0xFE04, 0x12, false, "mode-blocked"); },
         "[OAM-WRITE] frame=42 cyc=1234 pc=4ABC bank=3 ly=69 mode=2 addr=FE04 val=12 accepted=0 "
         "reason=mode-blocked"},
        {[&] { vexa_log_dma_start(ctx, 0xC1); },
         "[DMA-START] frame=42 cyc=1234 pc=4ABC bank=3 ly=69 mode=2 src=C100"},
    };
    std::string expected;
    for (const Case& c : cases) {
        c.write();
        expected += c.line + "\n";
    }
    EXPECT_EQ(written(), expected);
}

TEST_F(PpuTraceTest, ScanlineWithoutPictureUnitUsesModeArgument) {
    GBPPU* ppu = ctx->ppu;
    ctx->ppu = nullptr;
    // Without a picture unit, visible_mode and irq_mode repeat the mode argument, and the dot and
    // sprite counts print as 0.
    vexa_log_ppu_scanline(ctx, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    ctx->ppu = ppu;
    EXPECT_NE(written().find("mode=2 visible_mode=2 irq_mode=2 mode3_dots=0 hblank_dots=0 sprites=0 "),
              std::string::npos);
}

TEST_F(PpuTraceTest, OamSnapshotListsAllFortyEntries) {
    // Each OAM entry is four bytes, so 0xA0 bytes make the forty [OAM] lines; idx is decimal while
    // the bytes are hex, so entry 39 shows y=9C.
    for (int i = 0; i < 0xA0; ++i) ctx->oam[i] = static_cast<uint8_t>(i);
    vexa_log_oam_snapshot(ctx, "scanline-0");
    const std::vector<std::string> lines = lines_of(written());
    ASSERT_EQ(lines.size(), 41u);
    EXPECT_EQ(lines[0], "[OAM-SNAPSHOT] frame=42 cyc=1234 pc=4ABC bank=3 ly=69 mode=2 reason=scanline-0");
    EXPECT_EQ(lines[1], "[OAM] frame=42 idx=00 y=00 x=01 tile=02 flags=03");
    EXPECT_EQ(lines[40], "[OAM] frame=42 idx=39 y=9C x=9D tile=9E flags=9F");
}

TEST_F(PpuTraceTest, FrameFilter) {
    struct Case {
        uint64_t start, end, completed_frames;
        bool traced;
    };
    // The traced frame is completed_frames + 1, and a range includes both ends: 120-120 traces
    // only frame 120, and 100-200 traces frames 100 and 200 but not 201. Only 0-0 means every
    // frame; 5-0 traces nothing at frame 5.
    const std::vector<Case> cases = {
        {0, 0, 0, true},        {0, 0, 5000, true},    {120, 120, 119, true}, {120, 120, 120, false},
        {120, 120, 118, false}, {100, 200, 99, true},  {100, 200, 199, true}, {100, 200, 200, false},
        {0, 50, 0, true},       {0, 50, 50, false},    {5, 0, 4, false},
    };
    for (const Case& c : cases) {
        vexa_ppu_trace_start_frame = c.start;
        vexa_ppu_trace_end_frame = c.end;
        ctx->completed_frames = c.completed_frames;
        const size_t before = written().size();
        vexa_log_dma_start(ctx, 0x80);
        EXPECT_EQ(written().size() > before, c.traced) << c.start << "-" << c.end << " frame " << c.completed_frames + 1;
    }
    // An open stream alone is not enough: the trace must be configured.
    vexa_ppu_trace_start_frame = vexa_ppu_trace_end_frame = 0;
    char* name = vexa_ppu_trace_filename;
    vexa_ppu_trace_filename = nullptr;
    const size_t before = written().size();
    vexa_log_dma_start(ctx, 0x80);
    vexa_ppu_trace_filename = name;
    EXPECT_EQ(written().size(), before);
}

TEST_F(PpuTraceTest, BusWritesAreTraced) {
    ctx->io[0x41] = 0x83;  // STAT shows mode 3: VRAM writes are dropped
    ctx->vram[0x10] = 0x00;
    // The dropped write is still traced, with accepted=0 and reason mode-blocked.
    gb_write8(ctx, 0x8010, 0x5A);
    EXPECT_EQ(ctx->vram[0x10], 0x00);
    ctx->io[0x41] = 0x80;
    gb_write8(ctx, 0x8011, 0x5B);
    // Writing 0xC0 to FF46 starts a DMA from C000, which adds the DMA-START line.
    gb_write8(ctx, 0xFF46, 0xC0);
    const std::vector<std::string> lines = lines_of(written());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              "[VRAM-WRITE] frame=42 cyc=1234 pc=4ABC bank=3 ly=69 mode=3 addr=8010 val=5A accepted=0 "
              "reason=mode-blocked");
    EXPECT_EQ(lines[1],
              "[VRAM-WRITE] frame=42 cyc=1234 pc=4ABC bank=3 ly=69 mode=0 addr=8011 val=5B accepted=1 reason=cpu");
    EXPECT_EQ(lines[2].rfind("[DMA-START] ", 0), 0u);
    EXPECT_NE(lines[2].find(" src=C000"), std::string::npos);
}

TEST(EntryTrace, OpenedAtCreationAndWrittenPerEntry) {
    const std::string path = temp_path("entries.trace");
    // The file name is read when a context is created, so clearing it afterwards leaves this
    // context tracing, while contexts created later get no stream.
    vexa_set_trace_file(path.c_str());
    CaptureStderr();
    GBContext* ctx = gb_context_create(nullptr);
    vexa_set_trace_file(nullptr);
    EXPECT_EQ(GetCapturedStderr(), substitute("[VEXA] Tracing entry points to %s\n", path));
    ASSERT_EQ(ctx->entry_trace_enabled, 1);
    vexa_log_trace(ctx, 0, 0x0100);
    vexa_log_trace(ctx, 7, 0x4ABC);
    vexa_log_trace(ctx, 300, 0xFF80);
    ctx->entry_trace_enabled = 0;
    vexa_log_trace(ctx, 1, 0x1111);
    gb_context_destroy(ctx);
    // Each entry line is the bank in decimal and the address as four lowercase hex digits; the
    // call made after entry_trace_enabled was cleared left no line.
    EXPECT_EQ(read_text(path), "0:0100\n7:4abc\n300:ff80\n");

    GBContext* untraced = gb_context_create(nullptr);
    EXPECT_EQ(untraced->entry_trace_file, nullptr);
    vexa_log_trace(untraced, 1, 0x1111);
    // Calls on a context without a stream, or on a null context, write nothing and return.
    vexa_log_trace(nullptr, 1, 0x1111);
    vexa_log_dma_start(nullptr, 0);
    gb_context_destroy(untraced);
}

}  // namespace
