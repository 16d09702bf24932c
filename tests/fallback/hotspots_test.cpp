/*
 * Tests the interpreter's hotspot table, the dispatch fallback path and the stderr report built
 * from both. Sessions enter through vexa_note_interpreter_session or
 * vexa_execute_dispatch_fallback, which runs the guest code in the interpreter and, only while the
 * global tracking flag is set, also records fallback sites and per-frame fallback fields. The
 * report reads one armed context through global variables and disarms itself after printing. These
 * globals outlive each test, so TrackingOn and report put them back to their defaults.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/switches.h"
#include "fallback/dispatch_fallback.h"
#include "support/machine.h"

namespace {

// One interpreter session as the test feeds it to the hotspot table; the counts are added to
// whichever slot matches bank and pc.
struct Block {
    uint16_t bank, pc;
    uint32_t instructions, cycles;
};

void note(GBContext* ctx, const Block& b) {
    vexa_note_interpreter_session(ctx, b.bank, b.pc, b.instructions, b.cycles);
}

// Collects the pc of each claimed slot in table order, so the vector shows the sort order; free
// slots are skipped wherever they sit.
std::vector<uint16_t> hotspot_pcs(const GBContext* ctx) {
    std::vector<uint16_t> out;
    for (const GBInterpreterHotspot& h : ctx->interpreter_hotspots) {
        if (h.used) out.push_back(h.pc);
    }
    return out;
}

// Starts value-initialised, so any field not set here is zero and cannot sway the comparison.
GBInterpreterHotspot slot(uint8_t used, uint64_t cycles, uint64_t entries, uint64_t instructions, uint16_t bank,
                          uint16_t pc) {
    GBInterpreterHotspot h{};
    h.used = used;
    h.cycles = cycles;
    h.entries = entries;
    h.instructions = instructions;
    h.bank = bank;
    h.pc = pc;
    return h;
}

// The comparator returns -1 when a belongs ahead of b, so "desc" means hottest first; free slots
// compare equal whatever their counts.
TEST(Hotspots, Order) {
    struct Case {
        GBInterpreterHotspot a, b;
        int want;
    };
    const Case cases[] = {
        {slot(1, 0, 0, 0, 9, 9), slot(0, 99, 9, 9, 0, 0), -1},  // claimed before free
        {slot(0, 5, 1, 1, 0, 1), slot(0, 9, 9, 9, 0, 0), 0},    // two free slots are equal
        {slot(1, 10, 1, 1, 0, 0), slot(1, 20, 1, 1, 0, 0), 1},  // more cycles first
        {slot(1, 10, 2, 1, 0, 0), slot(1, 10, 1, 9, 0, 0), -1}, // then more entries
        {slot(1, 10, 2, 3, 0, 0), slot(1, 10, 2, 4, 0, 0), 1},  // then more instructions
        {slot(1, 10, 2, 3, 1, 0), slot(1, 10, 2, 3, 2, 0), -1}, // then the smaller bank
        {slot(1, 10, 2, 3, 1, 9), slot(1, 10, 2, 3, 1, 8), 1},  // then the smaller pc
        {slot(1, 10, 2, 3, 1, 8), slot(1, 10, 2, 3, 1, 8), 0},
    };
    // Each case is also checked with the arguments swapped, which must negate the result, so the
    // ordering is antisymmetric.
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(vexa_compare_hotspots_desc(&cases[i].a, &cases[i].b), cases[i].want) << i;
        EXPECT_EQ(vexa_compare_hotspots_desc(&cases[i].b, &cases[i].a), -cases[i].want) << i;
    }
}

TEST(Hotspots, AccumulateAndSortHottestFirst) {
    ContextPtr ctx = make_machine();
    note(ctx.get(), {0, 0xC000, 2, 10});
    note(ctx.get(), {0, 0xC100, 1, 30});
    // 0xC000 now has 10 + 25 = 35 cycles against 30 for 0xC100, so the re-sort moves it back to
    // slot 0 with 2 entries and 2 + 3 = 5 instructions.
    note(ctx.get(), {0, 0xC000, 3, 25});  // 35 cycles in all: back on top
    EXPECT_EQ(hotspot_pcs(ctx.get()), (std::vector<uint16_t>{0xC000, 0xC100}));
    const GBInterpreterHotspot& top = ctx->interpreter_hotspots[0];
    EXPECT_EQ(top.entries, 2u);
    EXPECT_EQ(top.instructions, 5u);
    EXPECT_EQ(top.cycles, 35u);
    // completed_frames is still zero here; as in the tests below, the recorded frame is
    // completed_frames plus one.
    EXPECT_EQ(top.last_frame, 1u);
    EXPECT_EQ(ctx->interpreter_entries, 3u);
    EXPECT_EQ(ctx->interpreter_instructions, 6u);
    EXPECT_EQ(ctx->interpreter_cycles, 65u);
    // These two mirror the interpreter totals above.
    EXPECT_EQ(ctx->interp_instr, 6u);
    EXPECT_EQ(ctx->interp_cycles, 65u);

    // Equal counts fall back to bank, then address.
    ContextPtr tie = make_machine();
    // All three have 8 cycles, 1 entry and 1 instruction, so bank 1 sorts ahead of bank 2 and
    // 0x4000 ahead of 0x5000, giving (1,4000), (1,5000), (2,4000).
    for (const Block& b : {Block{2, 0x4000, 1, 8}, Block{1, 0x5000, 1, 8}, Block{1, 0x4000, 1, 8}}) note(tie.get(), b);
    EXPECT_EQ(hotspot_pcs(tie.get()), (std::vector<uint16_t>{0x4000, 0x5000, 0x4000}));
    EXPECT_EQ(tie->interpreter_hotspots[2].bank, 2);
}

TEST(Hotspots, SeventeenthBlockReplacesTheColdest) {
    ContextPtr ctx = make_machine();
    ctx->completed_frames = 6;
    // Fills all 16 slots with cycles 100, 110, ..., 250, so 0xC000 ends up last.
    for (uint16_t i = 0; i < 16; ++i) note(ctx.get(), {0, static_cast<uint16_t>(0xC000 + i), 1, 100u + 10u * i});
    ASSERT_EQ(hotspot_pcs(ctx.get()).back(), 0xC000);  // the coldest, 100 cycles

    // With no free slot, the new block takes the last, coldest slot and keeps none of the evicted
    // counts.
    note(ctx.get(), {3, 0xD000, 4, 105});
    const std::vector<uint16_t> pcs = hotspot_pcs(ctx.get());
    ASSERT_EQ(pcs.size(), 16u);
    EXPECT_EQ(std::count(pcs.begin(), pcs.end(), 0xC000), 0);
    // It starts from zero and takes its place by its own counts: 105 cycles, below the others' 110-250.
    EXPECT_EQ(pcs[15], 0xD000);
    const GBInterpreterHotspot& h = ctx->interpreter_hotspots[15];
    EXPECT_EQ(h.bank, 3);
    EXPECT_EQ(h.entries, 1u);
    EXPECT_EQ(h.instructions, 4u);
    EXPECT_EQ(h.cycles, 105u);
    // completed_frames 6 plus one.
    EXPECT_EQ(h.last_frame, 7u);

    // At 500 cycles the new block sorts first, and 0xD000, now the coldest at 105, is the one
    // evicted.
    note(ctx.get(), {0, 0xE000, 1, 500});
    const std::vector<uint16_t> after = hotspot_pcs(ctx.get());
    EXPECT_EQ(after.front(), 0xE000);
    EXPECT_EQ(std::count(after.begin(), after.end(), 0xD000), 0);
}

// Guest code in VRAM (LCD off), where no stub applies: NOP; NOP; RET.
constexpr uint16_t kCode = 0x8100;
// NOP 4 + NOP 4 + RET 16 = 24 cycles.
constexpr uint32_t kCodeCycles = 4 + 4 + 16;

// The stack holds 0x0100 little-endian, so the RET at the end of kCode lands at 0x0100.
ContextPtr machine_with_code() {
    ContextPtr ctx = make_machine();
    poke(ctx.get(), kCode, {0x00, 0x00, 0xC9});
    ctx->sp = 0xC800;
    poke(ctx.get(), 0xC800, {0x00, 0x01});
    return ctx;
}

// Turns fallback tracking on for one scope; the destructor clears it so later tests run untracked.
struct TrackingOn {
    TrackingOn() { vexa_dispatch_fallback_tracking_enabled = 1; }
    ~TrackingOn() { vexa_dispatch_fallback_tracking_enabled = 0; }
};

// Without tracking, only the interpreter counters and hotspot table change; fallback_taken, the
// fallback count and the site table stay zero.
TEST(DispatchFallback, UntrackedRunsOnlyTheInterpreter) {
    ContextPtr ctx = machine_with_code();
    vexa_execute_dispatch_fallback(ctx.get(), 0, kCode, GB_FALLBACK_PAGE_NOT_COMPILED, 0);
    EXPECT_EQ(ctx->pc, 0x0100);
    EXPECT_EQ(ctx->interpreter_entries, 1u);
    EXPECT_EQ(ctx->interpreter_instructions, 3u);
    EXPECT_EQ(ctx->interpreter_cycles, kCodeCycles);
    EXPECT_EQ(ctx->interpreter_hotspots[0].pc, kCode);
    EXPECT_EQ(ctx->fallback_taken, 0);
    EXPECT_EQ(ctx->dispatch_fallbacks, 0u);
    EXPECT_EQ(ctx->fallback_site_count, 0);
    vexa_execute_dispatch_fallback(nullptr, 0, kCode, 1, 0);  // no context: nothing
}

TEST(DispatchFallback, TrackedSitesAndFrameRecord) {
    TrackingOn on;
    ContextPtr ctx = machine_with_code();
    // Frames are recorded as completed_frames plus one, so this call stores frame 5 and the later
    // calls store frame 10.
    ctx->completed_frames = 4;
    vexa_execute_dispatch_fallback(ctx.get(), 0, kCode, GB_FALLBACK_PAGE_NOT_COMPILED, 0);
    ctx->completed_frames = 9;
    vexa_execute_dispatch_fallback(ctx.get(), 0, kCode, GB_FALLBACK_PAGE_NOT_COMPILED, 0);
    // A site is kept apart by bank and reason as well as pc, and stores the last argument as
    // compiled_bank_variants.
    vexa_execute_dispatch_fallback(ctx.get(), 2, kCode, GB_FALLBACK_BANK_NOT_COMPILED, 3);
    vexa_execute_dispatch_fallback(ctx.get(), 2, kCode, GB_FALLBACK_ADDRESS_NOT_COMPILED, 5);

    EXPECT_EQ(ctx->fallback_taken, 1);
    EXPECT_EQ(ctx->dispatch_fallbacks, 4u);
    EXPECT_EQ(ctx->frame_fallbacks, 4u);
    EXPECT_EQ(ctx->frame_first_fallback_pc, kCode);
    EXPECT_EQ(ctx->frame_first_fallback_bank, 0);
    EXPECT_EQ(ctx->frame_last_fallback_bank, 2);
    EXPECT_EQ(ctx->last_fallback_bank, 2);
    EXPECT_EQ(ctx->last_fallback_pc, kCode);
    // The two bank 0 calls share one site with 2 entries; the bank 2 calls differ in reason and
    // make two more sites.
    ASSERT_EQ(ctx->fallback_site_count, 3);  // one address, two banks, three reasons

    struct Site {
        uint16_t bank;
        uint32_t reason;
        uint16_t variants;
        uint64_t entries, first, last;
    };
    const Site want[] = {
        {0, GB_FALLBACK_PAGE_NOT_COMPILED, 0, 2, 5, 10},
        {2, GB_FALLBACK_BANK_NOT_COMPILED, 3, 1, 10, 10},
        {2, GB_FALLBACK_ADDRESS_NOT_COMPILED, 5, 1, 10, 10},
    };
    for (int i = 0; i < 3; ++i) {
        const GBDispatchFallbackSite& s = ctx->fallback_sites[i];
        EXPECT_EQ(s.used, 1) << i;
        EXPECT_EQ(s.pc, kCode) << i;
        EXPECT_EQ(s.bank, want[i].bank) << i;
        EXPECT_EQ(s.reason, want[i].reason) << i;
        EXPECT_EQ(s.compiled_bank_variants, want[i].variants) << i;
        EXPECT_EQ(s.entries, want[i].entries) << i;
        EXPECT_EQ(s.instructions, 3 * want[i].entries) << i;
        EXPECT_EQ(s.cycles, kCodeCycles * want[i].entries) << i;
        EXPECT_EQ(s.first_frame, want[i].first) << i;
        EXPECT_EQ(s.last_frame, want[i].last) << i;
    }
}

// The clock passes 2^32 during the block: 0xFFFFFFF8 + 24 wraps to 0x10, and the 32-bit difference
// 0x10 - 0xFFFFFFF8 is still 24.
TEST(DispatchFallback, SiteCyclesSurviveTheCounterWrap) {
    TrackingOn on;
    ContextPtr ctx = machine_with_code();
    ctx->cycles = 0xFFFFFFF8u;
    ctx->last_sync_cycles = ctx->cycles;
    vexa_execute_dispatch_fallback(ctx.get(), 0, kCode, GB_FALLBACK_PAGE_NOT_COMPILED, 0);
    EXPECT_EQ(ctx->fallback_sites[0].cycles, kCodeCycles);
    EXPECT_EQ(ctx->interpreter_hotspots[0].cycles, kCodeCycles);
}

// 258 fallbacks after GB_FALLBACK_SITE_SLOTS distinct banks plus two more calls means the table
// holds 256 sites.
TEST(DispatchFallback, FullInventoryDropsNewSitesButStillInterprets) {
    TrackingOn on;
    ContextPtr ctx = machine_with_code();
    for (uint16_t bank = 0; bank < GB_FALLBACK_SITE_SLOTS; ++bank) {
        vexa_execute_dispatch_fallback(ctx.get(), bank, kCode, GB_FALLBACK_BANK_NOT_COMPILED, 0);
    }
    ASSERT_EQ(ctx->fallback_site_count, GB_FALLBACK_SITE_SLOTS);
    ASSERT_EQ(ctx->fallback_sites_dropped, 0u);
    // Bank 0x1FF is new and finds no free slot, so each call counts as dropped but still runs the
    // interpreter and updates the last-fallback fields.
    for (int i = 0; i < 2; ++i) {
        vexa_execute_dispatch_fallback(ctx.get(), 0x1FF, kCode, GB_FALLBACK_BANK_NOT_COMPILED, 0);
    }
    EXPECT_EQ(ctx->fallback_sites_dropped, 2u);
    EXPECT_EQ(ctx->dispatch_fallbacks, 258u);
    EXPECT_EQ(ctx->interpreter_entries, 258u);
    EXPECT_EQ(ctx->last_fallback_bank, 0x1FF);
    // The first sites go on counting.
    vexa_execute_dispatch_fallback(ctx.get(), 0, kCode, GB_FALLBACK_BANK_NOT_COMPILED, 0);
    EXPECT_EQ(ctx->fallback_sites[0].entries, 2u);
}

// Reasons 1 to 4 have names; 0 and anything past 4 give "unknown".
TEST(DispatchFallback, ReasonNames) {
    const std::pair<uint32_t, const char*> names[] = {
        {1, "address_not_compiled"}, {2, "bank_not_compiled"}, {3, "page_not_compiled"},
        {4, "writable_hram"},        {0, "unknown"},           {5, "unknown"},
    };
    for (const auto& [reason, name] : names) EXPECT_STREQ(vexa_dispatch_fallback_reason_name(reason), name);
}

// Arms the report for one context, as the driver does.
std::string report(GBContext* ctx, uint32_t limit = 8) {
    // Arms the report as the flush expects; the limit is put back to 8 afterwards so later tests
    // see the default.
    vexa_interpreter_summary_ctx = ctx;
    vexa_interpreter_summary_enabled = 1;
    vexa_interpreter_summary_limit = limit;
    ::testing::internal::CaptureStderr();
    vexa_flush_interpreter_summary();
    std::string text = ::testing::internal::GetCapturedStderr();
    vexa_interpreter_summary_limit = 8;
    return text;
}

// The inventory line is printed even when nothing was recorded, followed by the line that says so.
TEST(InterpreterReport, NothingRecorded) {
    ContextPtr ctx = make_machine();
    EXPECT_EQ(report(ctx.get()),
              "[INTERP] Fallback inventory: sites=0 dropped=0 complete=yes\n"
              "[INTERP] No interpreter fallback recorded.\n");
}

// Totals: 2 fallbacks plus one noted session make 3 entries, 3 + 3 + 7 = 13 instructions and 24 +
// 24 + 500 = 548 cycles. Both fallbacks fall into one hotspot 000:8100 despite their different
// banks, and each frame is 2 + 1 = 3.
TEST(InterpreterReport, SitesSummaryHotspotsAndGap) {
    TrackingOn on;
    ContextPtr ctx = machine_with_code();
    ctx->completed_frames = 2;
    vexa_execute_dispatch_fallback(ctx.get(), 0x00, kCode, GB_FALLBACK_PAGE_NOT_COMPILED, 0);
    vexa_execute_dispatch_fallback(ctx.get(), 0x1A, kCode, GB_FALLBACK_BANK_NOT_COMPILED, 2);
    note(ctx.get(), {0x003, 0x4ABC, 7, 500});
    ctx->coverage_gap = 1;
    ctx->coverage_gap_opcode = 0xD3;
    ctx->coverage_gap_bank = 0x005;
    ctx->coverage_gap_pc = 0x6001;
    EXPECT_EQ(report(ctx.get()),
              "[INTERP] Fallback inventory: sites=2 dropped=0 complete=yes\n"
              "[INTERP] Fallback site #1 000:8100 reason=page_not_compiled entries=1 instructions=3 cycles=24 "
              "first_frame=3 last_frame=3 compiled_bank_variants=0\n"
              "[INTERP] Fallback site #2 01A:8100 reason=bank_not_compiled entries=1 instructions=3 cycles=24 "
              "first_frame=3 last_frame=3 compiled_bank_variants=2\n"
              "[INTERP] Summary: fallbacks=2 interpreter_entries=3 interpreter_instructions=13 "
              "interpreter_cycles=548\n"
              "[INTERP] Hotspot #1 003:4ABC entries=1 instructions=7 cycles=500 last_frame=3\n"
              "[INTERP] Hotspot #2 000:8100 entries=2 instructions=6 cycles=48 last_frame=3\n"
              "[INTERP] Coverage gap: opcode=D3 at 005:6001\n");
}

// With 5 hotspots, limit 0 prints none, 3 prints three and 20 is capped at 5; the hottest is
// 0x9004 with 14 cycles.
TEST(InterpreterReport, HotspotLimit) {
    for (uint32_t limit : {0u, 3u, 20u}) {
        ContextPtr ctx = make_machine();
        for (uint16_t i = 0; i < 5; ++i) note(ctx.get(), {0, static_cast<uint16_t>(0x9000 + i), 1, 10u + i});
        const std::string text = report(ctx.get(), limit);
        size_t lines = 0;
        // Counts every "Hotspot #" occurrence by searching again from one past the last match.
        for (size_t at = text.find("Hotspot #"); at != std::string::npos; at = text.find("Hotspot #", at + 1)) ++lines;
        EXPECT_EQ(lines, std::min<size_t>(limit, 5)) << limit;
        EXPECT_NE(text.find("[INTERP] Summary: fallbacks=0 interpreter_entries=5"), std::string::npos);
        if (limit) {
            EXPECT_NE(text.find("[INTERP] Hotspot #1 000:9004 entries=1"), std::string::npos);
        }
    }
}

// Any dropped site turns the inventory line to complete=no.
TEST(InterpreterReport, DroppedSitesMarkTheInventoryIncomplete) {
    ContextPtr ctx = make_machine();
    ctx->fallback_sites_dropped = 3;
    const std::string text = report(ctx.get());
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "[INTERP] Fallback inventory: sites=0 dropped=3 complete=no\n");
}

// After printing, the flush clears the armed context, the enabled flag and the limit callback,
// because that callback is the flush itself.
TEST(InterpreterReport, PrintsOncePerArming) {
    ContextPtr ctx = make_machine();
    vexa_instruction_limit_callback = vexa_flush_interpreter_summary;
    EXPECT_FALSE(report(ctx.get()).empty());
    EXPECT_EQ(vexa_interpreter_summary_ctx, nullptr);
    EXPECT_EQ(vexa_interpreter_summary_enabled, 0);
    EXPECT_EQ(vexa_instruction_limit_callback, nullptr);

    // Disarmed: a second flush prints nothing.
    ::testing::internal::CaptureStderr();
    vexa_flush_interpreter_summary();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    // Not enabled: nothing printed and the arming is left alone; another callback is never cleared.
    auto other = [] {};
    vexa_instruction_limit_callback = other;
    vexa_interpreter_summary_ctx = ctx.get();
    vexa_interpreter_summary_enabled = 0;
    ::testing::internal::CaptureStderr();
    vexa_flush_interpreter_summary();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(vexa_interpreter_summary_ctx, ctx.get());
    report(ctx.get());
    // Unary plus turns the captureless lambda into a function pointer so it compares with the
    // stored callback.
    EXPECT_EQ(vexa_instruction_limit_callback, +other);
    // Clears the callback so no later test inherits it.
    vexa_instruction_limit_callback = nullptr;
}

}  // namespace
