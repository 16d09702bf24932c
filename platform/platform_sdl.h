// The desktop front end as the program driver sees it. Everything runs on the main thread.
#pragma once

#include <cstdint>

struct GBContext;

// Timing of the last presentation and pacing step, in milliseconds.
struct GBTimingInfo {
    double upload_ms;
    double compose_ms;
    double present_ms;
    double render_ms;
    double vsync_ms;
    uint32_t vsync_cycles;
};

extern "C" {

// Life cycle and settings.
void gb_platform_set_benchmark_mode(bool on);
bool gb_platform_init(int scale);
void gb_platform_register_context(GBContext* ctx);
uint8_t gb_platform_get_exit_action(void);
bool gb_platform_get_smooth_lcd_transitions(void);
void gb_platform_set_smooth_lcd_transitions(bool on);
void gb_platform_shutdown(void);
// True while the front end runs without window, sound or pacing (options or CORVALUX_BENCHMARK).
bool gb_platform_is_headless(void);

// Events; false means the user asked to leave.
bool gb_platform_poll_events(GBContext* ctx);

// Input scripts and recording.
bool gb_platform_set_input_script(const char* text);
void gb_platform_set_input_record_file(const char* path);

// Presentation, pacing and frame dumps.
void gb_platform_render_frame(const uint32_t* framebuffer);
void gb_platform_present_framebuffer(const uint32_t* framebuffer);
void gb_platform_render_lcd_off_frame(void);
void gb_platform_vsync(uint32_t cycles);
void gb_platform_get_timing_info(GBTimingInfo* out);
void gb_platform_set_dump_frames(const char* list);
void gb_platform_set_dump_present_frames(const char* list);
void gb_platform_set_screenshot_prefix(const char* prefix);

// Persistence files.
bool gb_platform_set_persistence_dir(const char* path);

}  // extern "C"
