// The settings menu and the performance overlay, drawn with Dear ImGui over the picture during a presentation.
// The panels keep no state: every control reads and writes the settings through the functions of the unit that
// keeps them, and the actions behind the controls are plain functions (menu.h) so they run the same whether
// clicked or called.
#include "platform/menu.h"

#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/audio_stats.h"
#include "core/context.h"
#include "platform/audio_output.h"
#include "platform/binding_editor.h"
#include "platform/bindings.h"
#include "platform/controllers.h"
#include "platform/events.h"
#include "platform/frontend.h"
#include "platform/input.h"
#include "platform/persistence.h"
#include "platform/platform_sdl.h"
#include "platform/preferences.h"
#include "platform/presentation.h"
#include "ppu/ppu.h"

namespace {

// Label for an empty target name, which leaves the choice of device to the audio layer.
constexpr const char* kSystemDefault = "System Default";
// Also clamps values typed into a slider, not only dragged ones.
constexpr ImGuiSliderFlags kClamp = ImGuiSliderFlags_AlwaysClamp;

// Returns a pointer into the stored name, which is valid only until that name changes.
const char* requested_output_name() {
    const std::string& target = audio_target_device_name();
    return target.empty() ? kSystemDefault : target.c_str();
}

// Accepts a null context. The fallback section and the overlay's interpreter lines appear only
// once a fallback or interpreter entry has been counted.
bool fallback_statistics_shown(const GBContext* ctx) {
    return ctx && (ctx->dispatch_fallbacks != 0 || ctx->interpreter_entries != 0);
}

// Requires a non-null context, which callers ensure by checking fallback_statistics_shown first.
// Slot 0 is the hotspot shown.
bool top_hotspot_shown(const GBContext* ctx) {
    return ctx->interpreter_hotspots[0].used && ctx->interpreter_hotspots[0].entries != 0;
}

unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

void section(const char* title) {
    ImGui::Separator();
    ImGui::TextDisabled("%s", title);
}

// Shows the live window size when a window exists and the stored windowed size otherwise. The
// viewport factor is its width over GB_SCREEN_WIDTH, so a viewport five screen widths wide shows
// 5.00x.
void render_graphics_section() {
    section("Graphics");
    int w = frontend_windowed_width(), h = frontend_windowed_height();
    if (SDL_Window* window = frontend_window()) SDL_GetWindowSize(window, &w, &h);
    ImGui::Text("Window: %d x %d", w, h);
    const SDL_Rect viewport = frontend_game_viewport();
    ImGui::Text("Viewport: %d x %d (%.2fx)", viewport.w, viewport.h, viewport.w / static_cast<double>(GB_SCREEN_WIDTH));
    bool fullscreen = frontend_fullscreen();
    if (ImGui::Checkbox("Fullscreen", &fullscreen)) set_fullscreen_enabled(fullscreen);
    int mode = static_cast<int>(frontend_render_scaling_mode());
    // The combo index is the enum value, so the four names must stay in enum order.
    if (ImGui::Combo("Scaling Mode", &mode, g_render_scaling_mode_names, 4)) {
        menu_set_scaling_mode(static_cast<GBRenderScalingMode>(mode));
    }
    int filter = static_cast<int>(frontend_render_filter_mode());
    if (ImGui::Combo("Scale Filter", &filter, g_render_filter_names, 2)) {
        menu_set_filter(static_cast<GBRenderFilterMode>(filter));
    }
    // The window size preset is hidden while fullscreen is active.
    if (frontend_fullscreen()) {
        ImGui::TextDisabled("Window Size is disabled while fullscreen is active.");
    } else {
        // Presets 1..8 map to combo rows 0..7, and the clamp keeps an out-of-range stored scale
        // selectable.
        int preset = std::clamp(frontend_scale(), 1, 8) - 1;
        if (ImGui::Combo("Window Size", &preset, g_scale_names, 8)) apply_window_scale_preset(preset + 1);
    }
}

void render_runtime_section() {
    section("Runtime");
    bool vsync = frontend_vsync();
    if (ImGui::Checkbox("V-Sync", &vsync)) menu_set_vsync(vsync);
    bool overlay = frontend_show_overlay();
    if (ImGui::Checkbox("Show Overlay", &overlay)) frontend_set_show_overlay(overlay);
    bool smooth = gb_platform_get_smooth_lcd_transitions();
    if (ImGui::Checkbox("Smooth Slow Frames", &smooth)) gb_platform_set_smooth_lcd_transitions(smooth);
    int speed = frontend_speed_percent();
    // A typed value outside 10..500 is clamped before menu_set_speed sees it.
    if (ImGui::SliderInt("Speed %", &speed, 10, 500, "%d", kClamp)) menu_set_speed(speed);
    if (ImGui::Button("Reset Speed")) menu_reset_speed();
    ImGui::Text("Effective Speed: %d%%", frontend_effective_speed_percent());
    if (frontend_fast_forward_active()) {
        ImGui::TextDisabled("Fast forward shortcut is active.");
    } else if (frontend_max_speed_mode()) {
        ImGui::TextDisabled("Max speed shortcut is active.");
    }
    // The clamp keeps the index inside the three palette names.
    int palette = std::clamp(frontend_palette_idx(), 0, 2);
    if (ImGui::Combo("Palette", &palette, g_palette_names, 3)) frontend_set_palette_idx(palette);
}

// Draws the device list only while the combo is open. An empty name selects the system default.
void render_output_device_combo() {
    if (!ImGui::BeginCombo("Output Device", requested_output_name())) return;
    if (ImGui::Selectable(kSystemDefault, audio_target_device_name().empty())) menu_choose_output_device("");
    const std::vector<std::string>& devices = audio_output_devices();
    for (size_t i = 0; i < devices.size(); ++i) {
        const std::string name = devices[i];
        ImGui::PushID(static_cast<int>(i));  // two devices may share a name
        if (ImGui::Selectable(name.c_str(), name == audio_target_device_name())) {
            menu_choose_output_device(name.c_str());
        }
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void render_audio_section() {
    section("Audio");
    bool enabled = audio_output_enabled();
    if (ImGui::Checkbox("Enable Audio Output", &enabled)) menu_set_audio_output_enabled(enabled);
    bool muted = audio_muted();
    if (ImGui::Checkbox("Mute", &muted)) menu_set_muted(muted);
    int volume = audio_volume_percent();
    if (ImGui::SliderInt("Master Volume (%)", &volume, 0, 200, "%d", kClamp)) menu_set_volume(volume);
    render_output_device_combo();
    // Clamps the stored latency into the slider's 20..250 ms range for display.
    int latency = static_cast<int>(std::clamp<uint32_t>(audio_latency_ms(), 20, 250));
    if (ImGui::SliderInt("Target Audio Latency (ms)", &latency, 20, 250, "%d", kClamp)) {
        menu_set_latency(static_cast<uint32_t>(latency));
    }
    if (ImGui::Button("Refresh Devices")) refresh_audio_output_devices();
    ImGui::SameLine();
    if (ImGui::Button("Reconnect Audio")) reopen_audio_output_device(true);
    ImGui::SameLine();
    if (ImGui::Button("Clear Audio Buffer")) reset_audio_output_buffer(true);
    ImGui::Text("Requested Output: %s", requested_output_name());
    const std::string& active = audio_active_device_name();
    ImGui::Text("Active Output: %s", active.empty() ? "Unavailable" : active.c_str());
    // The warning appears only when a device is named but missing from the current list.
    if (menu_requested_device_unavailable()) {
        ImGui::TextDisabled("Requested device is unavailable. Using the default output when possible.");
    }
    ImGui::Text("Ring Buffer: %u / %u samples", audio_queued_frames(), GB_AUDIO_RING_FRAMES);
    const GBAudioDeviceInfo device = audio_device_info();
    ImGui::Text("Device: %u Hz, device buffer %u, start %u, low-water %u", device.sample_rate, device.buffer_samples,
                device.start_threshold, device.low_watermark);
    // %% prints a literal percent sign in the formatted text.
    if (menu_audio_paused_by_speed()) ImGui::TextDisabled("Audio output pauses while Speed %% is not 100.");
    if (ImGui::Button("Reset Audio")) menu_reset_audio();
}

// ctx may be null, and it is passed through unchanged to each savestate call.
void render_savestate_section() {
    section("Savestates");
    GBContext* ctx = frontend_registered_context();
    // Slots are stored from 0 and shown from 1.
    int slot = std::clamp(savestate_slot(), 0, GB_SAVESTATE_SLOTS - 1) + 1;
    if (ImGui::SliderInt("Active Slot", &slot, 1, GB_SAVESTATE_SLOTS, "%d", kClamp)) menu_set_active_slot(slot - 1);
    if (ImGui::Button("Save State (F5)")) save_savestate_slot(ctx, savestate_slot());
    ImGui::SameLine();
    if (ImGui::Button("Load State (F8)")) load_savestate_slot(ctx, savestate_slot());
    ImGui::SameLine();
    if (ImGui::Button("Delete Slot")) delete_savestate_slot(ctx, savestate_slot());
    char path[GB_PERSIST_PATH_SIZE];
    // When no path can be built, the slot shows "(unavailable)".
    const bool named = sdl_get_savestate_path(path, ctx, savestate_slot());
    ImGui::Text("Slot File: %s", named ? path : "(unavailable)");
    ImGui::Text("Slot Status: %s", savestate_slot_file_present(ctx, savestate_slot()) ? "Present" : "Empty");
    const std::string& status = savestate_status();
    if (!status.empty()) ImGui::TextWrapped("%s", status.c_str());
}

void render_controls_section() {
    section("Controls");
    if (active_controller()) {
        ImGui::Text("Detected Controller: %s", controller_name().c_str());
        ImGui::TextDisabled("Profile: %s", controller_type_name(static_cast<int>(controller_type())));
    } else {
        ImGui::TextDisabled("No controller detected.");
    }
    // Gameplay actions run from Right up to GB_FIRST_SHORTCUT_ACTION, and shortcuts run from there
    // to GB_INPUT_ACTION_COUNT. Each device therefore gets two editors over the same table.
    const auto end = static_cast<GBInputAction>(GB_INPUT_ACTION_COUNT);
    const auto shortcuts = static_cast<GBInputAction>(GB_FIRST_SHORTCUT_ACTION);
    constexpr auto kKeyboard = GBBindingCaptureDevice::Keyboard;
    constexpr auto kController = GBBindingCaptureDevice::Controller;
    render_binding_editor("Keyboard Gameplay", kKeyboard, binding_table(kKeyboard), GBInputAction::Right, shortcuts);
    ImGui::Spacing();
    render_binding_editor("Controller Gameplay", kController, binding_table(kController), GBInputAction::Right,
                          shortcuts);
    ImGui::Spacing();
    render_binding_editor("Keyboard Shortcuts", kKeyboard, binding_table(kKeyboard), shortcuts, end);
    ImGui::Spacing();
    render_binding_editor("Controller Shortcuts", kController, binding_table(kController), shortcuts, end);
    const GBBindingCapture capture = binding_capture();
    if (capture.active) {
        ImGui::Separator();
        // The modulo keeps the name lookup inside the table.
        ImGui::TextDisabled("Waiting for %s input for %s slot %d",
                            capture.device == kKeyboard ? "keyboard" : "controller",
                            g_input_action_names[input_action_index(capture.action) % GB_INPUT_ACTION_COUNT],
                            capture.slot + 1);
        if (ImGui::Button("Cancel Capture")) clear_binding_capture();
    }
    if (ImGui::Button("Reset Controls")) menu_reset_controls();
    ImGui::TextDisabled(
        "Shortcut bindings can also control fast forward, max speed, savestates, overlay, mute, and the menu.");
    ImGui::BulletText("Guide / Home: Settings Menu");
    ImGui::BulletText("Escape: Settings Menu");
}

void render_fallback_section(const GBContext* ctx) {
    if (!fallback_statistics_shown(ctx)) return;
    section("Interpreter Fallback");
    ImGui::Text("Frame Fallbacks: %u", ctx->frame_fallbacks);
    ImGui::Text("Interp Entries: %llu", ull(ctx->interpreter_entries));
    ImGui::Text("Total Fallbacks: %llu", ull(ctx->dispatch_fallbacks));
    ImGui::Text("Interp Instr: frame %llu total %llu", ull(ctx->interp_instr), ull(ctx->interpreter_instructions));
    ImGui::Text("Interp Cycles: frame %llu total %llu", ull(ctx->interp_cycles), ull(ctx->interpreter_cycles));
    if (top_hotspot_shown(ctx)) {
        const GBInterpreterHotspot& top = ctx->interpreter_hotspots[0];
        ImGui::Text("Top Hotspot: %03X:%04X", unsigned{top.bank}, unsigned{top.pc});
        ImGui::Text("Hits %llu Instr %llu Cycles %llu", ull(top.entries), ull(top.instructions), ull(top.cycles));
    }
}

// s comes from menu_gui_scale and multiplies every padding and spacing. The window fills the
// display, and the six style pushes must match the PopStyleVar(6) at the end.
void render_settings_menu(float s) {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::SetNextWindowBgAlpha(0.96f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(18.0f * s, 16.0f * s));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14.0f * s, 10.0f * s));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10.0f * s, 10.0f * s));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 18.0f * s);
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("Corvalux", nullptr, kFlags)) {
        ImGui::TextUnformatted("Corvalux");
        ImGui::TextDisabled("Settings");
        ImGui::SameLine();
        if (ImGui::Button("Resume")) frontend_set_show_menu(false);
        ImGui::Separator();
        ImGui::TextWrapped("Toggle menu: %s", "Guide / Home: Settings Menu");
        ImGui::TextWrapped("Escape also opens or closes the menu.");
        ImGui::Separator();

        // Leaves room for the footer row, since a negative child height means the child stops that
        // far above the bottom.
        const float footer = 3.0f * ImGui::GetFrameHeightWithSpacing();
        // Flattened: keyboard and controller navigation moves from the header through each setting to the bottom
        // row, instead of stopping on the region as one item.
        if (ImGui::BeginChild("SettingsScroll", ImVec2(0.0f, -footer), false, ImGuiWindowFlags_NavFlattened)) {
            ImGui::Text("Performance: %.1f FPS", io.Framerate);
            render_graphics_section();
            render_runtime_section();
            render_audio_section();
            render_savestate_section();
            render_controls_section();
            render_fallback_section(frontend_registered_context());
        }
        // Called whatever BeginChild returned, as Dear ImGui requires; End below follows the same
        // rule.
        ImGui::EndChild();

        ImGui::Separator();
        // Splits the row into two equal buttons with one item spacing between them.
        const float width = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2.0f;
        if (ImGui::Button("Reset Display", ImVec2(width, 0.0f))) menu_reset_display();
        ImGui::SameLine();
        if (ImGui::Button("Quit", ImVec2(width, 0.0f))) menu_quit();
    }
    ImGui::End();
    ImGui::PopStyleVar(6);
}

// A small translucent panel in the top-left corner. NoNav and NoFocusOnAppearing keep it from
// taking keyboard or gamepad focus.
void render_overlay() {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(10.0f, 10.0f));
    ImGui::SetNextWindowBgAlpha(0.35f);
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                        ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("Overlay", nullptr, kFlags)) {
        // Refreshes the statistics before the summary line reads them.
        update_audio_stats_from_ring();
        ImGui::Text("FPS: %.1f", io.Framerate);
        ImGui::TextUnformatted("Press ESC for Menu");
        ImGui::TextUnformatted("Use F1 or a shortcut binding for Overlay");
        const int mode = static_cast<int>(frontend_render_scaling_mode());
        const SDL_Rect viewport = frontend_game_viewport();
        ImGui::Text("Viewport: %d x %d (%s)", viewport.w, viewport.h,
                    g_render_scaling_mode_names[mode >= 0 && mode < 4 ? mode : 3]);
        const GBTimingTotals totals = presentation_timing_totals();
        // The timing lines need at least one step, which also keeps the per-step averages from
        // dividing by zero.
        if (totals.steps > 0) {
            ImGui::Text("Render: %.1fms, VSync: %.1fms", totals.render_ms / totals.steps,
                        totals.vsync_ms / totals.steps);
            GBTimingInfo last = {};
            gb_platform_get_timing_info(&last);
            ImGui::Text("Upload: %.2f Compose: %.2f Present: %.2f", last.upload_ms, last.compose_ms, last.present_ms);
            // The underrun count is capped at 32 bits to fit %u.
            const auto underruns = static_cast<unsigned>(std::min<uint64_t>(audio_underrun_frames(), 0xFFFFFFFFu));
            ImGui::Text("AudioBuf: %u/%u, Underruns:%u", audio_queued_frames(), GB_AUDIO_RING_FRAMES, underruns);
            ImGui::Text("Smooth Slow Frames: %s", gb_platform_get_smooth_lcd_transitions() ? "On" : "Off");
            ImGui::TextUnformatted(audio_stats_get_summary());
            const GBContext* ctx = frontend_registered_context();
            if (fallback_statistics_shown(ctx)) {
                ImGui::Separator();
                ImGui::Text("Interp: frame %u total %llu entries %llu", ctx->frame_fallbacks,
                            ull(ctx->dispatch_fallbacks), ull(ctx->interpreter_entries));
                if (top_hotspot_shown(ctx)) {
                    const GBInterpreterHotspot& top = ctx->interpreter_hotspots[0];
                    ImGui::Text("Hotspot: %03X:%04X (%llu hits)", unsigned{top.bank}, unsigned{top.pc},
                                ull(top.entries));
                }
            }
        }
    }
    ImGui::End();
}

}  // namespace

// Scales with the shorter display side relative to 720, clamped to 0.95..1.25. Examples: 1080
// gives 1.5, which clamps to 1.25, 600 gives 0.95, and 800 gives about 1.11. A zero or NaN side
// gives 1.
float menu_gui_scale(float display_width, float display_height) {
    const float side = std::min(display_width, display_height);
    if (!(side > 0.0f)) return 1.0f;
    return std::clamp(side / 720.0f, 0.95f, 1.25f);
}

// Each setter stores the value and then applies it, so the picture follows the change on the next
// presentation.
void menu_set_scaling_mode(GBRenderScalingMode mode) {
    frontend_set_render_scaling_mode(mode);
    update_game_viewport();
}

void menu_set_filter(GBRenderFilterMode filter) {
    frontend_set_render_filter_mode(filter);
    update_render_filter();
}

// Headless mode only stores the setting.
void menu_set_vsync(bool on) {
    frontend_set_vsync(on);
    if (SDL_Renderer* renderer = frontend_renderer()) SDL_RenderSetVSync(renderer, on ? 1 : 0);
}

// Any speed change clears the queued audio.
void menu_set_speed(int percent) {
    frontend_set_speed_percent(percent);
    reset_audio_output_buffer(true);
}

void menu_reset_speed(void) {
    frontend_set_speed_percent(100);
    frontend_set_max_speed_mode(false);
    reset_audio_output_buffer(true);
}

// True under max speed, fast forward, or a set speed other than 100. A speed of 0 or less counts
// as 100, the same as frontend_effective_speed_percent.
bool menu_audio_paused_by_speed(void) {
    const int speed = frontend_speed_percent();
    return frontend_max_speed_mode() || frontend_fast_forward_active() || (speed > 0 && speed != 100);
}

// Audio settings are saved to the preferences as soon as they change.
void menu_set_audio_output_enabled(bool on) {
    set_audio_output_enabled(on);
    reset_audio_output_buffer(true);
    save_runtime_preferences();
}

void menu_set_muted(bool muted) {
    set_audio_muted(muted);
    save_runtime_preferences();
}

void menu_set_volume(int percent) {
    set_audio_volume_percent(std::clamp(percent, 0, 200));
    save_runtime_preferences();
}

// A null name is treated as the system default. The choice is saved before the device is reopened.
void menu_choose_output_device(const char* name) {
    set_audio_target_device_name(name ? name : "");
    save_runtime_preferences();
    reopen_audio_output_device(true);
}

// Stores the latency, applies it, clears the buffer and saves.
void menu_set_latency(uint32_t ms) {
    set_audio_latency_ms(ms);
    apply_audio_latency();
    reset_audio_output_buffer(true);
    save_runtime_preferences();
}

// An empty target is never reported as unavailable.
bool menu_requested_device_unavailable(void) {
    const std::string& target = audio_target_device_name();
    if (target.empty()) return false;
    const std::vector<std::string>& devices = audio_output_devices();
    return std::find(devices.begin(), devices.end(), target) == devices.end();
}

// Puts every audio setting back to its default, refreshes the device list, reopens output and
// saves.
void menu_reset_audio(void) {
    set_audio_output_enabled(true);
    set_audio_muted(false);
    set_audio_latency_ms(GB_AUDIO_DEFAULT_LATENCY_MS);
    set_audio_volume_percent(100);
    set_audio_target_device_name("");
    refresh_audio_output_devices();
    reopen_audio_output_device(true);
    save_runtime_preferences();
}

void menu_set_active_slot(int slot) {
    set_savestate_slot(std::clamp(slot, 0, GB_SAVESTATE_SLOTS - 1));
    save_runtime_preferences();
}

// Recomputing the joypad releases inputs held through the old bindings.
void menu_reset_controls(void) {
    set_default_input_bindings();
    update_effective_joypad_state();
    save_runtime_preferences();
}

// Restores the display defaults: scale 5, speed 100, palette 0, smooth frames on, vsync off, no
// overlay, pixel-perfect scaling and nearest filtering. With a window, fullscreen is left first;
// if that fails only the viewport is refreshed. Headless mode clears the flag alone.
void menu_reset_display(void) {
    frontend_set_scale(5);
    frontend_set_speed_percent(100);
    frontend_set_palette_idx(0);
    gb_platform_set_smooth_lcd_transitions(true);
    menu_set_vsync(false);
    frontend_set_show_overlay(false);
    frontend_set_max_speed_mode(false);
    frontend_set_render_scaling_mode(GBRenderScalingMode::PixelPerfect);
    menu_set_filter(GBRenderFilterMode::Nearest);
    if (frontend_window()) {
        if (frontend_fullscreen()) set_fullscreen_enabled(false);
        if (!frontend_fullscreen()) {
            apply_window_scale_preset(5);
        } else {
            update_game_viewport();
        }
    } else {
        frontend_set_fullscreen(false);
    }
    reset_audio_output_buffer(true);
}

// Pushes SDL_QUIT so that the quit is handled by the event pump like any other event.
void menu_quit(void) {
    frontend_set_exit_action(0);
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

// Does nothing unless the GUI is active. It starts both backend frames, sets the font scale, and
// draws the menu in preference to the overlay before submitting the draw data to the renderer.
void render_gui_layer(void) {
    if (!frontend_gui_active()) return;
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    const float s = menu_gui_scale(io.DisplaySize.x, io.DisplaySize.y);
    io.FontGlobalScale = s;
    ImGui::NewFrame();
    if (frontend_show_menu()) {
        render_settings_menu(s);
    } else if (frontend_show_overlay()) {
        render_overlay();
    }
    ImGui::Render();
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
}
