/*
 * Records LCD switch-offs and switch-ons on the context, optionally printing a line for each, and
 * prints the performance-counter block. vexa_note_lcd_transition counts every transition and calls
 * gb_end_overlong_frame. On a switch-off it stores the cycle and frame-cycle counters, and the
 * next switch-on subtracts them to get the length of the off span.
 * vexa_report_performance_counters calls vexa_audio_sync before reading the counters.
 */
#include "diag/lcd_log.h"

#include <cstdio>

#include "core/clock.h"
#include "core/clock_inline.h"
#include "core/context.h"
#include "core/switches.h"

namespace {

// Names for STAT mode values 0 to 3; any other value prints UNKNOWN.
const char* mode_name(uint8_t mode) {
    switch (mode) {
        case 0: return "HBLANK";
        case 1: return "VBLANK";
        case 2: return "OAM";
        case 3: return "DRAW";
        default: return "UNKNOWN";
    }
}

}  // namespace

void vexa_note_lcd_transition(GBContext* ctx, bool lcd_on, uint8_t old_lcdc, uint8_t new_lcdc, uint8_t ly,
                              uint8_t mode) {
    if (!ctx) return;
    ctx->lcd_transitions++;
    ctx->total_lcd_transitions++;
    gb_end_overlong_frame(ctx);
    // Lines print only when the switch is exactly 1; other nonzero values keep it quiet.
    const bool log = vexa_log_lcd_transitions == 1;

    if (!lcd_on) {
        // A second switch-off with no switch-on between them moves the span start to this later
        // moment.
        ctx->lcd_off = 1;
        ctx->lcd_off_start_cycles = ctx->cycles;
        ctx->lcd_off_start_frame_cycles = ctx->frame_cycles;
        if (log) {
            std::fprintf(stderr, "[LCD] OFF cyc=%u frame_cycles=%u ly=%u mode=%s old=%02X new=%02X transition=%llu\n",
                         ctx->cycles, ctx->frame_cycles, ly, mode_name(mode), old_lcdc, new_lcdc,
                         static_cast<unsigned long long>(ctx->total_lcd_transitions));
        }
        return;
    }

    // A switch-on with no switch-off seen since the last reset or load closes no span.
    uint32_t span = 0;
    uint32_t frame_span = 0;
    if (ctx->lcd_off) {
        // For example, off at 0xFFFFFF00 and on at 0x00000100 gives a span of 0x200.
        span = ctx->cycles - ctx->lcd_off_start_cycles;  // both wrap modulo 2^32
        frame_span = ctx->frame_cycles - ctx->lcd_off_start_frame_cycles;
        ctx->lcd_off = 0;
        // Only the cycle span is kept on the context; the frame-cycle span is only printed.
        ctx->last_lcd_off_span = span;
        ctx->lcd_spans++;
        ctx->total_lcd_spans++;
    }
    if (log) {
        std::fprintf(stderr,
                     "[LCD] ON cyc=%u frame_cycles=%u ly=%u mode=%s old=%02X new=%02X span_cycles=%u "
                     "span_frame_cycles=%u frame_lcd_off_cycles=%u span_index=%llu\n",
                     ctx->cycles, ctx->frame_cycles, ly, mode_name(mode), old_lcdc, new_lcdc, span, frame_span,
                     ctx->frame_lcd_off_cycles, static_cast<unsigned long long>(ctx->total_lcd_spans));
    }
}

void vexa_report_performance_counters(GBContext* ctx) {
    if (!ctx) return;
    vexa_audio_sync(ctx);
    const GBPerformanceCounters& p = ctx->perf;
    using ull = unsigned long long;
    // available=0 is printed as fixed text; the counter fields are the context's perf values.
    std::fprintf(stderr,
                 "[PERF-COUNTERS] available=0 tick_commits=%llu tick_cycles=%llu generated_safepoints=%llu "
                 "direct_transitions=%llu indirect_dispatches=%llu generic_reads=%llu specialized_reads=%llu "
                 "generic_writes=%llu specialized_writes=%llu interpreter_fallbacks=%llu ppu_tick_calls=%llu "
                 "ppu_dots=%llu ppu_draw_dots=%llu ppu_rendered_pixels=%llu ppu_stable_spans=%llu "
                 "ppu_stable_span_dots=%llu audio_samples=%llu\n",
                 ull{p.tick_commits}, ull{p.tick_cycles}, ull{p.generated_safepoints}, ull{p.direct_transitions},
                 ull{p.indirect_dispatches}, ull{p.generic_reads}, ull{p.specialized_reads}, ull{p.generic_writes},
                 ull{p.specialized_writes}, ull{p.interpreter_fallbacks}, ull{p.ppu_tick_calls}, ull{p.ppu_dots},
                 ull{p.ppu_draw_dots}, ull{p.ppu_rendered_pixels}, ull{p.ppu_stable_spans},
                 ull{p.ppu_stable_span_dots}, ull{p.audio_samples});
}
