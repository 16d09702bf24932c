// Front-end start-up, shutdown and the process-wide settings state.
#include "platform/platform_sdl.h"

#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/context.h"
#include "core/platform_callbacks.h"
#include "platform/audio_output.h"
#include "platform/bindings.h"
#include "platform/controllers.h"
#include "platform/frontend.h"
#include "platform/input.h"
#include "platform/persistence.h"
#include "platform/preferences.h"
#include "platform/presentation.h"
#include "ppu/ppu.h"

namespace {

// Set by gb_platform_set_benchmark_mode or by the environment check at init; nothing in this file
// ever clears it back to false.
bool g_benchmark_mode = false;
// gb_platform_init clamps this to 1..8, while frontend_set_scale stores any value unchecked.
int g_scale = 5;
// gb_platform_init replaces both with the screen size times the clamped scale, and the viewport
// below with the same rectangle.
int g_windowed_width = 800, g_windowed_height = 720;
bool g_fullscreen = false;
SDL_Rect g_game_viewport = {0, 0, 800, 720};
GBRenderScalingMode g_render_scaling_mode = GBRenderScalingMode::PixelPerfect;
GBRenderFilterMode g_render_filter_mode = GBRenderFilterMode::Nearest;
int g_palette_idx = 0;
bool g_vsync = false;
bool g_show_menu = false, g_show_overlay = false;
int g_speed_percent = 100;
bool g_max_speed_mode = false;
bool g_fast_forward_active = false;
bool g_smooth_lcd_transitions = true;
bool g_app_suspended = false;
// Returned by gb_platform_get_exit_action and zeroed by reset_run_state at every init.
uint8_t g_exit_action = 0;
// Borrowed: shutdown drops the pointer but never frees the context.
GBContext* g_registered_ctx = nullptr;
SDL_Window* g_window = nullptr;
SDL_Renderer* g_renderer = nullptr;

// The GUI backends assert when shut down without a successful start, so each is tracked on its own.
bool g_gui_platform_backend = false;
// frontend_gui_active is true only when both backends started.
bool g_gui_renderer_backend = false;

// Only the exact spellings in the list enable benchmark mode; "True", "2" or an unset variable
// leave it off.
bool benchmark_requested_by_environment() {
    const char* value = SDL_getenv("CORVALUX_BENCHMARK");
    if (!value) return false;
    static const char* const kOn[] = {"1", "true", "TRUE", "yes", "YES", "on", "ON"};
    for (const char* on : kOn) {
        if (std::strcmp(value, on) == 0) return true;
    }
    return false;
}

// Clears only the per-run flags; scale, speed percent, palette, filter, V-Sync, fast forward and
// menu visibility keep their values.
void reset_run_state() {
    g_exit_action = 0;
    g_fullscreen = false;
    g_app_suspended = false;
    g_show_overlay = false;
    g_max_speed_mode = false;
    input_reset_run_state();
    presentation_reset_run_state();
}

void start_gui() {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    // The panels store no window settings, so an imgui.ini in the working folder would hold nothing of use.
    io.IniFilename = nullptr;
    ImGui::StyleColorsDark();
    // Each backend's result is kept on its own, and a failed backend does not fail the start;
    // frontend_gui_active then reports false.
    g_gui_platform_backend = ImGui_ImplSDL2_InitForSDLRenderer(g_window);
    g_gui_renderer_backend = ImGui_ImplSDLRenderer_Init(g_renderer);
}

void stop_gui() {
    // After DestroyContext there is no current context, so a second call does nothing.
    if (!ImGui::GetCurrentContext()) return;
    // Shuts the renderer backend down before the platform backend, the reverse of the order in
    // start_gui.
    if (g_gui_renderer_backend) ImGui_ImplSDLRenderer_Shutdown();
    if (g_gui_platform_backend) ImGui_ImplSDL2_Shutdown();
    g_gui_renderer_backend = false;
    g_gui_platform_backend = false;
    ImGui::DestroyContext();
}

// Device handles must go before SDL does: closing them after SDL_Quit would touch freed state.
void release_devices() {
    close_audio_output_device();
    clear_audio_output_devices();
    clear_controller_state();
    clear_binding_capture();
}

void destroy_video_handles() {
    // The streaming texture goes before the renderer, which it was created from; the handles are
    // then nulled so a second call destroys nothing.
    destroy_streaming_texture();
    if (g_renderer) SDL_DestroyRenderer(g_renderer);
    if (g_window) SDL_DestroyWindow(g_window);
    g_renderer = nullptr;
    g_window = nullptr;
}

// Tears down in the order GUI, video, devices, then SDL, and returns false so the start functions
// can return its result directly.
bool fail_start(void) {
    stop_gui();
    destroy_video_handles();
    release_devices();
    SDL_Quit();
    return false;
}

bool start_headless() {
    // An overwrite flag of 0 keeps any driver already chosen in the environment.
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 0);
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 0);
    // Only the timer subsystem starts: no window, renderer, GUI, controller or audio device is
    // opened, so the window and renderer handles stay null.
    if (SDL_Init(SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "[SDL] SDL_Init failed in benchmark mode: %s\n", SDL_GetError());
        return false;
    }
    load_runtime_preferences();
    return true;
}

bool start_windowed() {
    std::fprintf(stderr, "[SDL] Initializing SDL...\n");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "[SDL] SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    // Preferences are loaded after SDL_Init and before controllers, the audio device and the
    // window are set up.
    load_runtime_preferences();
    std::fprintf(stderr, "[SDL] SDL initialized.\n");

    clear_controller_state();
    open_first_available_controller();
    refresh_audio_output_devices();
    reopen_audio_output_device(false);

    std::fprintf(stderr, "[SDL] Creating window...\n");
    // The window size is the screen size times g_scale, read after the preferences have been
    // loaded.
    g_window = SDL_CreateWindow("Corvalux", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, GB_SCREEN_WIDTH * g_scale,
                                GB_SCREEN_HEIGHT * g_scale, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!g_window) {
        std::fprintf(stderr, "[SDL] SDL_CreateWindow failed: %s\n", SDL_GetError());
        return fail_start();
    }
    std::fprintf(stderr, "[SDL] Window created.\n");
    // The window can never shrink below one guest pixel per screen pixel.
    SDL_SetWindowMinimumSize(g_window, GB_SCREEN_WIDTH, GB_SCREEN_HEIGHT);

    std::fprintf(stderr, "[SDL] Creating renderer...\n");
    // When no accelerated renderer can be made, a software renderer is tried before the start
    // gives up.
    g_renderer = SDL_CreateRenderer(g_window, -1, SDL_RENDERER_ACCELERATED);
    if (!g_renderer) {
        std::fprintf(stderr, "[SDL] Hardware renderer failed, trying software fallback...\n");
        g_renderer = SDL_CreateRenderer(g_window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!g_renderer) {
        std::fprintf(stderr, "[SDL] SDL_CreateRenderer failed: %s\n", SDL_GetError());
        return fail_start();
    }
    update_render_filter();
    start_gui();
    // A texture failure tears down everything started so far, the GUI included.
    if (!recreate_streaming_texture()) return fail_start();
    update_game_viewport();
    return true;
}

}  // namespace

SDL_Window* frontend_window(void) { return g_window; }
SDL_Renderer* frontend_renderer(void) { return g_renderer; }
GBContext* frontend_registered_context(void) { return g_registered_ctx; }
bool frontend_gui_active(void) { return g_gui_platform_backend && g_gui_renderer_backend; }
void frontend_set_exit_action(uint8_t action) { g_exit_action = action; }

int frontend_scale(void) { return g_scale; }
void frontend_set_scale(int scale) { g_scale = scale; }
int frontend_windowed_width(void) { return g_windowed_width; }
int frontend_windowed_height(void) { return g_windowed_height; }
void frontend_set_windowed_size(int width, int height) {
    g_windowed_width = width;
    g_windowed_height = height;
}
bool frontend_fullscreen(void) { return g_fullscreen; }
void frontend_set_fullscreen(bool on) { g_fullscreen = on; }
SDL_Rect frontend_game_viewport(void) { return g_game_viewport; }
void frontend_set_game_viewport(SDL_Rect viewport) { g_game_viewport = viewport; }

GBRenderScalingMode frontend_render_scaling_mode(void) { return g_render_scaling_mode; }
void frontend_set_render_scaling_mode(GBRenderScalingMode mode) { g_render_scaling_mode = mode; }
GBRenderFilterMode frontend_render_filter_mode(void) { return g_render_filter_mode; }
void frontend_set_render_filter_mode(GBRenderFilterMode mode) { g_render_filter_mode = mode; }
int frontend_palette_idx(void) { return g_palette_idx; }
void frontend_set_palette_idx(int palette) { g_palette_idx = palette; }
bool frontend_vsync(void) { return g_vsync; }
void frontend_set_vsync(bool on) { g_vsync = on; }

bool frontend_show_menu(void) { return g_show_menu; }
void frontend_set_show_menu(bool shown) { g_show_menu = shown; }
bool frontend_show_overlay(void) { return g_show_overlay; }
void frontend_set_show_overlay(bool shown) { g_show_overlay = shown; }

int frontend_speed_percent(void) { return g_speed_percent; }
void frontend_set_speed_percent(int percent) { g_speed_percent = percent; }
bool frontend_max_speed_mode(void) { return g_max_speed_mode; }
void frontend_set_max_speed_mode(bool on) { g_max_speed_mode = on; }
bool frontend_fast_forward_active(void) { return g_fast_forward_active; }
void frontend_set_fast_forward_active(bool active) { g_fast_forward_active = active; }

// Max speed always gives 500; a stored speed of 0 or less counts as 100; fast forward raises the
// speed to 250 but never lowers it: 150 with fast forward gives 250, while 300 stays 300.
int frontend_effective_speed_percent(void) {
    if (g_max_speed_mode) return 500;
    const int speed = g_speed_percent <= 0 ? 100 : g_speed_percent;
    return g_fast_forward_active && speed < 250 ? 250 : speed;
}

bool frontend_app_suspended(void) { return g_app_suspended; }

void set_app_suspended(bool suspended) {
    // Setting the same value again does nothing.
    if (suspended == g_app_suspended) return;
    g_app_suspended = suspended;
    refresh_audio_device_pause_state();
    if (!suspended) {
        if (g_window) update_game_viewport();
        // On resume the viewport is recomputed when a window exists, and the presentation is told
        // its renderer was lost.
        presentation_renderer_lost();
    }
}

extern "C" {

void gb_platform_set_benchmark_mode(bool on) { g_benchmark_mode = on; }

bool gb_platform_is_headless(void) { return g_benchmark_mode; }

bool gb_platform_init(int scale) {
    // The environment is consulted only when the mode was not already switched on in code.
    if (!g_benchmark_mode) g_benchmark_mode = benchmark_requested_by_environment();

    // Clamping keeps the window size sane: a scale of 0 becomes 1 and 12 becomes 8.
    g_scale = std::clamp(scale, 1, 8);
    g_windowed_width = GB_SCREEN_WIDTH * g_scale;
    g_windowed_height = GB_SCREEN_HEIGHT * g_scale;
    g_game_viewport = {0, 0, g_windowed_width, g_windowed_height};
    // Per-run flags are reset before either start path, so a start after an earlier shutdown
    // begins with them cleared.
    reset_run_state();

    return g_benchmark_mode ? start_headless() : start_windowed();
}

void gb_platform_register_context(GBContext* ctx) {
    g_registered_ctx = ctx;
    // The table is zero-initialised, so every callback not assigned here stays null.
    GBPlatformCallbacks table = {};
    table.audio_sample = on_audio_sample;
    table.load_battery_ram = sdl_load_battery_ram;
    table.save_battery_ram = sdl_save_battery_ram;
    table.load_rtc_data = sdl_load_rtc_data;
    table.save_rtc_data = sdl_save_rtc_data;
    gb_set_platform_callbacks(ctx, &table);
}

uint8_t gb_platform_get_exit_action(void) { return g_exit_action; }

bool gb_platform_get_smooth_lcd_transitions(void) { return g_smooth_lcd_transitions; }

void gb_platform_set_smooth_lcd_transitions(bool on) { g_smooth_lcd_transitions = on; }

void gb_platform_shutdown(void) {
    // The input record file closes first; devices are released while SDL still runs, and SDL_Quit
    // comes last, after the GUI and the video handles.
    close_input_record_file();
    release_devices();
    stop_gui();
    destroy_video_handles();
    g_registered_ctx = nullptr;
    g_app_suspended = false;
    SDL_Quit();
}

}  // extern "C"
