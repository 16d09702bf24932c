/*
 * Drives the emulator frame by frame in two ways. The benchmark loop resets each frame and calls
 * the scheduler until the frame is done, with nothing in between, and stops on the frame limit or,
 * when asked, once the serial echo has seen a test verdict. The frame loop also polls host events
 * between scheduler calls. With smooth LCD transitions on, it gives each call a budget of
 * GB_FRAME_CYCLES, so a frame that runs long still presents images and is paced. After each frame
 * it renders, may log timing, and paces whatever cycles the slices did not.
 */
#include "app/run_loops.h"

#include <SDL.h>

#include <cstdio>

#include "app/command_line.h"
#include "app/serial_echo.h"
#include "core/context.h"
#include "core/cycles.h"
#include "core/io_registers.h"
#include "core/scheduler.h"
#include "platform/perf_clock.h"
#include "platform/platform_sdl.h"

namespace {

// The largest 32-bit budget; both loops still recheck frame_done after every call.
constexpr uint32_t kUnbounded = 0xFFFFFFFFu;

unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// Reads the flag the serial echo sets, but only when the settings ask to stop on it.
bool verdict_ends_run(const GBRunSettings& s) { return s.stop_on_serial_verdict && vexa_serial_verdict_seen; }

// Unsigned: a limit of 0 wraps to the largest value and never ends a loop.
bool frame_limit_reached(const GBRunSettings& s, uint64_t frames) { return frames > s.frame_limit - 1; }

void report_frame_limit(const GBRunSettings& s) {
    std::fprintf(stderr, "[LIMIT] Reached frame limit %llu\n", ull(s.frame_limit));
}

// Both the context's own LCD-off flag and LCDC bit 7 must agree that the screen is on.
bool lcd_on(const GBContext* ctx) { return ctx->lcd_off == 0 && (ctx->io[GB_IO_LCDC] & 0x80) != 0; }

// Timing summed over every presentation of one frame: each long-frame slice plus the final render.
struct FrameTimes {
    double upload = 0.0, compose = 0.0, present = 0.0, render = 0.0;

    void add(const GBTimingInfo& t) {
        upload += t.upload_ms;
        compose += t.compose_ms;
        present += t.present_ms;
        render += t.render_ms;
    }
};

// Runs the scheduler once and returns the host time it took, in milliseconds.
double timed_run(GBContext* ctx, uint32_t budget) {
    const uint64_t start = SDL_GetPerformanceCounter();
    gb_run_cycles(ctx, budget);
    const uint64_t end = SDL_GetPerformanceCounter();
    return perf_ticks_to_ms(end - start, SDL_GetPerformanceFrequency());
}

void log_frame(const GBContext* ctx, uint64_t n, double emu_ms, const FrameTimes& t) {
    std::fprintf(stderr,
                 "[FRAME] #%llu emu=%.3fms render=%.3fms upload=%.3fms compose=%.3fms present=%.3fms cycles=%u "
                 "fallbacks=%u interp_instr=%llu interp_cycles=%llu first=%03X:%04X last=%03X:%04X "
                 "total_fallbacks=%llu lcd_off_cycles=%u lcd_transitions=%u lcd_spans=%u last_lcd_off_span=%u\n",
                 ull(n), emu_ms, t.render, t.upload, t.compose, t.present, ctx->frame_cycles, ctx->frame_fallbacks,
                 ull(ctx->interp_instr), ull(ctx->interp_cycles), unsigned{ctx->frame_first_fallback_bank},
                 unsigned{ctx->frame_first_fallback_pc}, unsigned{ctx->frame_last_fallback_bank},
                 unsigned{ctx->frame_last_fallback_pc}, ull(ctx->dispatch_fallbacks), ctx->frame_lcd_off_cycles,
                 ctx->lcd_transitions, ctx->lcd_spans, ctx->last_lcd_off_span);
}

}  // namespace

// The verdict is checked before the first frame, so one already seen ends the run at once. Frames
// count from 1, so a limit of 1 stops after exactly one frame.
void gb_run_benchmark_loop(GBContext* ctx, const GBRunSettings& s) {
    if (verdict_ends_run(s)) return;
    for (uint64_t frames = 1;; ++frames) {
        gb_reset_frame(ctx);
        ctx->stopped = 0;
        while (!ctx->frame_done) gb_run_cycles(ctx, kUnbounded);
        if (frame_limit_reached(s, frames)) {
            report_frame_limit(s);
            return;
        }
        if (verdict_ends_run(s)) return;
    }
}

void gb_run_frame_loop(GBContext* ctx, const GBRunSettings& s) {
    for (uint64_t n = 1;; ++n) {
        GBTimingInfo timing = {};
        FrameTimes sums;
        double emu_ms = 0.0;
        // Cycles already handed to vsync by slices, so that the pacing after the frame covers only
        // the rest.
        uint32_t paced = 0;
        gb_reset_frame(ctx);
        ctx->stopped = 0;

        do {
            // Read per slice so the menu can change it within a frame.
            const bool smooth = gb_platform_get_smooth_lcd_transitions();
            const uint32_t slice_start = ctx->frame_cycles;
            emu_ms += timed_run(ctx, smooth ? GB_FRAME_CYCLES : kUnbounded);
            if (verdict_ends_run(s)) return;
            // What this slice ran, measured as the growth of frame_cycles.
            const uint32_t slice = ctx->frame_cycles - slice_start;
            // A false return from event polling ends the loop at once, mid-frame.
            if (!gb_platform_poll_events(ctx)) return;
            // A long frame (LCD off, or a stalled LCD) keeps the window alive slice by slice.
            if (smooth && !ctx->frame_done && slice >= GB_FRAME_CYCLES) {
                if (lcd_on(ctx)) {
                    if (const uint32_t* fb = gb_get_framebuffer(ctx)) gb_platform_present_framebuffer(fb);
                } else {
                    gb_platform_render_lcd_off_frame();
                }
                gb_platform_get_timing_info(&timing);
                sums.add(timing);
                gb_platform_vsync(slice);
                paced += slice;
            }
        } while (!ctx->frame_done);

        if (const uint32_t* fb = gb_get_framebuffer(ctx)) gb_platform_render_frame(fb);
        gb_platform_get_timing_info(&timing);
        sums.add(timing);
        // A slow-frame threshold of 0 turns that log off; the fallback log is independent of it.
        if ((s.slow_frame_ms > 0.0 && emu_ms + sums.render >= s.slow_frame_ms) ||
            (s.log_frame_fallbacks && ctx->frame_fallbacks != 0)) {
            log_frame(ctx, n, emu_ms, sums);
        }

        uint32_t rest = 0;
        double wait_ms = 0.0;
        // A frame of 100000 cycles whose slices paced 80000 waits here for the last 20000. With no
        // rest to pace, wait_ms stays 0 and no vsync line is printed.
        if (ctx->frame_cycles > paced) {
            rest = ctx->frame_cycles - paced;
            gb_platform_vsync(rest);
            gb_platform_get_timing_info(&timing);
            wait_ms = timing.vsync_ms;
        }
        if (s.slow_vsync_ms > 0.0 && wait_ms >= s.slow_vsync_ms) {
            std::fprintf(stderr, "[VSYNC] #%llu wait=%.3fms cycles=%u\n", ull(n), wait_ms, rest);
        }

        if (frame_limit_reached(s, n)) {
            report_frame_limit(s);
            return;
        }
    }
}
