// Presentation of guest frames, frame pacing, the game viewport and frame dumps.
#include "platform/presentation.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "audio/audio_stats.h"
#include "core/cycles.h"
#include "platform/audio_output.h"
#include "platform/frontend.h"
#include "platform/menu.h"
#include "platform/perf_clock.h"
#include "platform/platform_sdl.h"
#include "ppu/ppu.h"

namespace {

// Counts guest frames passed to gb_platform_render_frame. It is 1 after the first one, and both
// dump lists are matched against it.
int g_frame_count = 0;
// Counts every present, including repeated and LCD-off frames; the title uses it while no new
// guest frame arrives.
uint64_t g_present_count = 0;
GBTimingInfo g_last_timing = {};
// These totals grow for the whole process; presentation_reset_run_state does not clear them.
double g_timing_render_total = 0.0;
double g_timing_vsync_total = 0.0;
uint32_t g_timing_frame_count = 0;
SDL_Texture* g_texture = nullptr;
// Set by presentation_renderer_lost; the next present rebuilds the texture before drawing.
bool g_renderer_reset_pending = false;

constexpr int kPixels = GB_SCREEN_WIDTH * GB_SCREEN_HEIGHT;
// The same value as row 0, colour 0 of g_palettes, so the LCD-off fill is recoloured along with
// the game.
constexpr uint32_t kLcdOffColour = 0xFFE0F8D0;
// Each dump list keeps at most this many frame numbers; any further entries are ignored.
constexpr int kMaxDumpFrames = 100;

// A copy of the newest guest frame, so that repeated presents and LCD-off presents show the game's
// last picture.
uint32_t g_last_guest_framebuffer[kPixels];
bool g_last_guest_framebuffer_valid = false;
// Filled once, the first time an LCD-off frame is needed while no guest frame is stored.
uint32_t g_lcd_off_framebuffer[kPixels];
bool g_lcd_off_framebuffer_initialized = false;

// Row 0 holds the keys that the other rows replace.
constexpr uint32_t g_palettes[3][4] = {
    {0xFFE0F8D0, 0xFF88C070, 0xFF346856, 0xFF081820},
    {0xFFFFFFFF, 0xFFAAAAAA, 0xFF555555, 0xFF000000},
    {0xFFFFB000, 0xFFCB4F0E, 0xFF800000, 0xFF330000},
};
// The picture unit's converted DMG shades 0 to 3, which a game's frames are made of: keys as well.
constexpr uint32_t kPictureUnitShades[4] = {0xFFE6F6CD, 0xFF73BD62, 0xFF319C52, 0xFF081010};

// Pacing carries its remainder and target across calls; only the late rule resets them.
uint64_t g_frame_remainder = 0;
// 0 means no target yet; the first vsync starts counting from the current counter value.
uint64_t g_next_frame_time = 0;

int32_t g_dump_frames[kMaxDumpFrames];
int g_dump_count = 0;
int32_t g_dump_present_frames[kMaxDumpFrames];
int g_dump_present_count = 0;
// Dump files are named from this prefix, such as "<prefix>_00060.ppm".
std::string g_screenshot_prefix = "screenshot";

double now_ms() { return perf_ticks_to_ms(SDL_GetPerformanceCounter(), SDL_GetPerformanceFrequency()); }

bool in_list(const int32_t* list, int count, int value) {
    return std::find(list, list + count, value) != list + count;
}

// Comma-separated numbers; the list is cleared first, so each call replaces it. "5,,60" gives {5,
// 60}, while a piece that is not a number gives 0.
void parse_dump_list(const char* text, int32_t* list, int* count) {
    *count = 0;
    const char* p = text;
    while (*p && *count < kMaxDumpFrames) {
        const char* end = std::strchr(p, ',');
        if (!end) end = p + std::strlen(p);
        if (end != p) {
            const std::string piece(p, end);
            list[(*count)++] = static_cast<int32_t>(std::strtoul(piece.c_str(), nullptr, 10));
        }
        // Steps past the comma, or stays on the terminator, which ends the loop.
        p = *end ? end + 1 : end;
    }
}

void save_ppm(const std::string& path, const uint32_t* frame, int frame_number) {
    const std::string normal = std::filesystem::path(path).lexically_normal().string();
    uint32_t hash = 0;
    // Each pixel is folded in as hash = hash * 33 XOR pixel; the hash is printed even if the file
    // cannot be opened.
    for (int i = 0; i < kPixels; ++i) hash = (hash * 33) ^ frame[i];
    std::printf("[AUTO] Frame %d hash: %08X\n", frame_number, hash);
    std::FILE* f = std::fopen(normal.c_str(), "wb");
    if (!f) return;
    // A binary PPM header, followed by rows of three bytes per pixel taken from bits 16-23, 8-15
    // and 0-7; the top byte is dropped.
    std::fprintf(f, "P6\n%d %d\n255\n", GB_SCREEN_WIDTH, GB_SCREEN_HEIGHT);
    uint8_t row[GB_SCREEN_WIDTH * 3];
    for (int y = 0; y < GB_SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < GB_SCREEN_WIDTH; ++x) {
            const uint32_t px = frame[y * GB_SCREEN_WIDTH + x];
            row[x * 3 + 0] = static_cast<uint8_t>(px >> 16);
            row[x * 3 + 1] = static_cast<uint8_t>(px >> 8);
            row[x * 3 + 2] = static_cast<uint8_t>(px);
        }
        std::fwrite(row, 1, sizeof(row), f);
    }
    std::fclose(f);
    std::printf("[AUTO] Saved screenshot: %s\n", normal.c_str());
}

// Clears only the presentation times; the vsync fields belong to gb_platform_vsync.
void clear_presentation_times() {
    g_last_timing.upload_ms = g_last_timing.compose_ms = g_last_timing.present_ms = g_last_timing.render_ms = 0.0;
}

void upload(const uint32_t* frame) {
    void* pixels = nullptr;
    int pitch = 0;
    // If the lock fails, the texture keeps its previous picture.
    if (SDL_LockTexture(g_texture, nullptr, &pixels, &pitch) != 0) return;
    const int palette = std::clamp(frontend_palette_idx(), 0, 2);
    for (int y = 0; y < GB_SCREEN_HEIGHT; ++y) {
        // Rows are addressed by the pitch SDL returns, which may be wider than one row of pixels.
        auto* dst = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * pitch);
        const uint32_t* src = frame + y * GB_SCREEN_WIDTH;
        if (palette == 0) {
            std::memcpy(dst, src, GB_SCREEN_WIDTH * sizeof(uint32_t));
            continue;
        }
        for (int x = 0; x < GB_SCREEN_WIDTH; ++x) dst[x] = palette_remap_pixel(src[x], palette);
    }
    SDL_UnlockTexture(g_texture);
}

// New guest frames update the title every 60 frames and repeats every 30 presents. Before the
// first guest frame, the title shows the present count divided by 30, so present 90 shows "(3)".
void update_title(bool new_guest_frame) {
    char title[96];
    if (new_guest_frame) {
        if (g_frame_count % 60 != 0) return;
        std::snprintf(title, sizeof(title), "Corvalux - Frame %d", g_frame_count);
    } else {
        if (g_present_count % 30 != 0) return;
        if (g_frame_count > 0) {
            std::snprintf(title, sizeof(title), "Corvalux - Frame %d (Working...)", g_frame_count);
        } else {
            std::snprintf(title, sizeof(title), "Corvalux - Starting... (%llu)",
                          static_cast<unsigned long long>(g_present_count / 30));
        }
    }
    SDL_SetWindowTitle(frontend_window(), title);
}

// Counting and dumps happen before the headless and suspended checks, so frame dumps still work
// without a window.
void present(const uint32_t* frame, bool new_guest_frame) {
    if (!frame) return;
    ++g_present_count;
    if (new_guest_frame) {
        ++g_frame_count;
        std::memcpy(g_last_guest_framebuffer, frame, sizeof(g_last_guest_framebuffer));
        g_last_guest_framebuffer_valid = true;
        if (in_list(g_dump_frames, g_dump_count, g_frame_count)) {
            char suffix[32];
            std::snprintf(suffix, sizeof(suffix), "_%05d.ppm", g_frame_count);
            save_ppm(g_screenshot_prefix + suffix, frame, g_frame_count);
        }
    }
    // Matched against the guest frame number, so every present while that frame is current is
    // dumped; the present count in the name keeps the files apart.
    if (in_list(g_dump_present_frames, g_dump_present_count, g_frame_count)) {
        char suffix[64];
        std::snprintf(suffix, sizeof(suffix), "_guest_%05d_present_%06llu.ppm", g_frame_count,
                      static_cast<unsigned long long>(g_present_count));
        save_ppm(g_screenshot_prefix + suffix, frame, g_frame_count);
    }
    SDL_Renderer* renderer = frontend_renderer();
    if (gb_platform_is_headless() || frontend_app_suspended() || !renderer) {
        clear_presentation_times();
        return;
    }
    // The texture is created on first use or after a lost renderer; on failure the pending flag
    // stays set and the next present tries again.
    if ((!g_texture || g_renderer_reset_pending) && !recreate_streaming_texture()) {
        clear_presentation_times();
        return;
    }

    // render_ms covers the title update, upload, compose and present together.
    const double start = now_ms();
    update_title(new_guest_frame);

    double t = now_ms();
    upload(frame);
    g_last_timing.upload_ms = now_ms() - t;

    t = now_ms();
    const SDL_Rect viewport = frontend_game_viewport();
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    // Fills the viewport, whose rectangle can reach past the window edges in AspectFill.
    SDL_RenderCopy(renderer, g_texture, nullptr, &viewport);
    // The GUI layer is drawn after the game, so it sits on top of it.
    render_gui_layer();
    g_last_timing.compose_ms = now_ms() - t;

    t = now_ms();
    SDL_RenderPresent(renderer);
    g_last_timing.present_ms = now_ms() - t;

    g_last_timing.render_ms = now_ms() - start;
    g_timing_render_total += g_last_timing.render_ms;
}

// The product is formed in 128 bits, so a large tick difference times 1000000 cannot overflow
// before the division.
uint64_t mul_div(uint64_t a, uint64_t b, uint64_t divisor) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(a) * b / divisor);
}

}  // namespace

// Pacing state, texture and timing totals are kept; only the per-run counters and the stored guest
// frame are cleared.
void presentation_reset_run_state(void) {
    g_frame_count = 0;
    g_present_count = 0;
    g_last_guest_framebuffer_valid = false;
    g_last_timing = {};
    g_renderer_reset_pending = false;
}

// Later repeat presents show the caller's framebuffer, and the present count continues from
// completed_frames.
void presentation_forget_guest_frame(uint64_t completed_frames) {
    g_last_guest_framebuffer_valid = false;
    g_present_count = completed_frames;
}

int presentation_frame_count(void) { return g_frame_count; }

uint64_t presentation_present_count(void) { return g_present_count; }

GBTimingTotals presentation_timing_totals(void) {
    return {g_timing_render_total, g_timing_vsync_total, g_timing_frame_count};
}

// Shade k is recognised both as colour k of row 0 (the LCD-off frame, the picture unit's reset white) and as
// the picture unit's shade k, so a chosen palette recolours the game itself.
uint32_t palette_remap_pixel(uint32_t pixel, int palette) {
    // Only palettes 1 and 2 recolour; 0 and out-of-range indexes return the pixel unchanged.
    if (palette <= 0 || palette > 2) return pixel;
    for (int k = 0; k < 4; ++k) {
        // For example, picture unit shade 1 (0xFF73BD62) under palette 1 becomes 0xFFAAAAAA;
        // colours matching neither row pass through.
        if (pixel == kPictureUnitShades[k] || pixel == g_palettes[0][k]) return g_palettes[palette][k];
    }
    return pixel;
}

SDL_Texture* streaming_texture(void) { return g_texture; }

// Does nothing without both a renderer and a texture.
void update_render_filter(void) {
    if (!frontend_renderer() || !g_texture) return;
    const bool linear = frontend_render_filter_mode() == GBRenderFilterMode::Linear;
    SDL_SetTextureScaleMode(g_texture, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

bool recreate_streaming_texture(void) {
    SDL_Renderer* renderer = frontend_renderer();
    // With no renderer there is nothing to create, and it reports success so present can move on.
    if (gb_platform_is_headless() || !renderer) return true;
    if (g_texture) SDL_DestroyTexture(g_texture);
    // ARGB8888 matches the 0xAARRGGBB pixel values used by the palettes and the framebuffers.
    g_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, GB_SCREEN_WIDTH,
                                  GB_SCREEN_HEIGHT);
    if (!g_texture) {
        std::fprintf(stderr, "[SDL] Failed to recreate texture: %s\n", SDL_GetError());
        return false;
    }
    // A new texture starts with SDL's default scale mode, so the chosen filter is applied again.
    update_render_filter();
    g_renderer_reset_pending = false;
    return true;
}

void destroy_streaming_texture(void) {
    if (g_texture) SDL_DestroyTexture(g_texture);
    g_texture = nullptr;
    g_renderer_reset_pending = false;
}

void presentation_renderer_lost(void) { g_renderer_reset_pending = true; }

// For a window 3.5 screen widths wide and 2.5 screen heights high: PixelPerfect picks k = 2,
// AspectFit scales by 2.5, and AspectFill scales by 3.5, so the height overflows by one screen
// height, split above and below.
SDL_Rect compute_game_viewport(int w, int h, GBRenderScalingMode mode) {
    // A zero or negative size is replaced by one screen dimension.
    if (w <= 0) w = GB_SCREEN_WIDTH;
    if (h <= 0) h = GB_SCREEN_HEIGHT;
    int vw = w, vh = h;
    switch (mode) {
        case GBRenderScalingMode::PixelPerfect: {
            // k is at least 1, so a window smaller than the screen still gets a 1x picture with
            // negative offsets.
            const int k = std::max(1, std::min(w / GB_SCREEN_WIDTH, h / GB_SCREEN_HEIGHT));
            vw = GB_SCREEN_WIDTH * k;
            vh = GB_SCREEN_HEIGHT * k;
            break;
        }
        case GBRenderScalingMode::AspectFit:
        case GBRenderScalingMode::AspectFill: {
            const double sx = w / static_cast<double>(GB_SCREEN_WIDTH);
            const double sy = h / static_cast<double>(GB_SCREEN_HEIGHT);
            double s = mode == GBRenderScalingMode::AspectFit ? std::min(sx, sy) : std::max(sx, sy);
            // Catches zero and NaN scales.
            if (!(s > 0.0)) s = 1.0;
            // Adding 0.5 before truncating rounds to the nearest pixel.
            vw = static_cast<int>(GB_SCREEN_WIDTH * s + 0.5);
            vh = static_cast<int>(GB_SCREEN_HEIGHT * s + 0.5);
            break;
        }
        // Stretch keeps the whole window size.
        case GBRenderScalingMode::Stretch: break;
    }
    vw = std::max(vw, 1);
    vh = std::max(vh, 1);
    // Negative in Aspect Fill when the picture overflows the window: it is cropped evenly on both sides.
    return {(w - vw) / 2, (h - vh) / 2, vw, vh};
}

void update_game_viewport(void) {
    SDL_Window* window = frontend_window();
    // Without a window, such as when headless, the viewport is the scaled screen placed at the
    // origin.
    if (!window) {
        const int scale = frontend_scale();
        frontend_set_game_viewport({0, 0, GB_SCREEN_WIDTH * scale, GB_SCREEN_HEIGHT * scale});
        return;
    }
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    frontend_set_game_viewport(compute_game_viewport(w, h, frontend_render_scaling_mode()));
}

void apply_window_scale_preset(int scale) {
    // The scale is limited to 1 to 8.
    scale = std::clamp(scale, 1, 8);
    frontend_set_scale(scale);
    frontend_set_windowed_size(GB_SCREEN_WIDTH * scale, GB_SCREEN_HEIGHT * scale);
    SDL_Window* window = frontend_window();
    // The windowed size is stored even in fullscreen, but the window is resized and centred only
    // when windowed; an unknown display index (negative) falls back to display 0.
    if (window && !frontend_fullscreen()) {
        SDL_SetWindowSize(window, GB_SCREEN_WIDTH * scale, GB_SCREEN_HEIGHT * scale);
        const int display = std::max(SDL_GetWindowDisplayIndex(window), 0);
        SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    }
    update_game_viewport();
}

// pacing_step_ticks multiplies by 100, so at 100% a step lasts exactly the real time of its
// cycles, and 200% halves it. Max speed uses a fixed constant in place of the speed.
uint64_t pacing_divisor(void) {
    return frontend_max_speed_mode() ? 0x7D000000ull
                                     : static_cast<uint64_t>(frontend_effective_speed_percent()) * GB_CYCLES_PER_SECOND;
}

// The remainder carries fractions of a tick into the next step, so rounding never drifts. Less
// than one whole tick still returns 1.
uint64_t pacing_step_ticks(uint64_t* remainder, uint32_t cycles, uint64_t frequency, uint64_t divisor) {
    // 128 bits: a long LCD-off stretch times a nanosecond frequency would overflow 64.
    const unsigned __int128 acc = *remainder + static_cast<unsigned __int128>(cycles) * frequency * 100;
    *remainder = static_cast<uint64_t>(acc % divisor);
    return acc >= divisor ? static_cast<uint64_t>(acc / divisor) : 1;
}

bool pacing_drop_if_late(uint64_t* next_frame_time, uint64_t* remainder, uint64_t now, uint64_t ticks) {
    // Late means more than three steps behind the target: with ticks 1000 and a target of 5000,
    // now 8000 is not late but 8001 is. The target then restarts from now with no remainder.
    if (now <= *next_frame_time + 3 * ticks) return false;
    *next_frame_time = now;
    *remainder = 0;
    return true;
}

extern "C" {

// The only path that counts a new guest frame and stores its copy.
void gb_platform_render_frame(const uint32_t* framebuffer) { present(framebuffer, true); }

void gb_platform_present_framebuffer(const uint32_t* framebuffer) {
    // Shows the stored guest frame when there is one; the passed framebuffer is used only before
    // the first frame or after presentation_forget_guest_frame.
    present(g_last_guest_framebuffer_valid ? g_last_guest_framebuffer : framebuffer, false);
}

void gb_platform_render_lcd_off_frame(void) {
    // The plain fill is used only while no guest frame is stored.
    if (!g_last_guest_framebuffer_valid && !g_lcd_off_framebuffer_initialized) {
        std::fill(g_lcd_off_framebuffer, g_lcd_off_framebuffer + kPixels, kLcdOffColour);
        g_lcd_off_framebuffer_initialized = true;
    }
    present(g_last_guest_framebuffer_valid ? g_last_guest_framebuffer : g_lcd_off_framebuffer, false);
}

void gb_platform_vsync(uint32_t cycles) {
    // A cycle count of 0 falls back to 70224 cycles.
    if (cycles == 0) cycles = 70224;
    // Headless or suspended: the cycles are recorded, but there is no waiting, no audio statistics
    // update and no addition to the totals.
    if (gb_platform_is_headless() || frontend_app_suspended()) {
        g_last_timing.vsync_cycles = cycles;
        g_last_timing.vsync_ms = 0.0;
        return;
    }
    const uint64_t freq = SDL_GetPerformanceFrequency();
    uint64_t now = SDL_GetPerformanceCounter();
    const uint64_t divisor = pacing_divisor();
    const double start = now_ms();

    const uint64_t ticks = pacing_step_ticks(&g_frame_remainder, cycles, freq, divisor);
    // The target moves on from the previous target rather than from now, so a short overrun in one
    // frame is made up in the next.
    g_next_frame_time = (g_next_frame_time ? g_next_frame_time : now) + ticks;

    // While audio output needs to catch up, no waiting happens at all; only the late rule applies.
    if (!audio_output_needs_catch_up()) {
        // Sleep in whole milliseconds with a margin, then spin for the last stretch.
        while (now < g_next_frame_time) {
            const uint64_t remaining_us = mul_div(g_next_frame_time - now, 1000000, freq);
            // Above 4 ms it sleeps the whole milliseconds minus 2 (10.7 ms sleeps 8 ms); from 1.5
            // to 4 ms it sleeps 1 ms; below that it leaves the rest to the spin.
            if (remaining_us > 4000) {
                SDL_Delay(static_cast<uint32_t>(remaining_us / 1000 - 2));
            } else if (remaining_us > 1500) {
                SDL_Delay(1);
            } else {
                break;
            }
            now = SDL_GetPerformanceCounter();
        }
        while (SDL_GetPerformanceCounter() < g_next_frame_time) {
        }
        // Read again so the late check sees the time after waiting.
        now = SDL_GetPerformanceCounter();
    }
    // More than three steps late: drop the lost time instead of racing to catch up.
    pacing_drop_if_late(&g_next_frame_time, &g_frame_remainder, now, ticks);
    // Audio statistics are updated once per paced frame, after the wait.
    update_audio_stats_from_ring();
    audio_stats_tick(SDL_GetTicks64());

    g_last_timing.vsync_cycles = cycles;
    g_last_timing.vsync_ms = now_ms() - start;
    g_timing_vsync_total += g_last_timing.vsync_ms;
    ++g_timing_frame_count;
}

// A null pointer is ignored.
void gb_platform_get_timing_info(GBTimingInfo* out) {
    if (out) *out = g_last_timing;
}

void gb_platform_set_dump_frames(const char* list) {
    // A null list keeps the previous list; an empty string clears it.
    if (list) parse_dump_list(list, g_dump_frames, &g_dump_count);
}

void gb_platform_set_dump_present_frames(const char* list) {
    if (list) parse_dump_list(list, g_dump_present_frames, &g_dump_present_count);
}

void gb_platform_set_screenshot_prefix(const char* prefix) {
    // A null prefix keeps the current one.
    if (prefix) g_screenshot_prefix = prefix;
}

}  // extern "C"
