// Process-wide switches: written once by the command line before any context runs.
#pragma once

#include <cstdint>

extern uint8_t vexa_trace_enabled;
extern uint64_t vexa_instruction_limit;
extern uint64_t vexa_instruction_count;
extern void (*vexa_instruction_limit_callback)(void);
extern uint8_t vexa_test_breakpoint_enabled;
extern uint8_t vexa_visibility_estimator_enabled;
extern uint8_t vexa_force_scalar_timer;
extern uint8_t vexa_force_eager_audio;
extern uint8_t vexa_rgb_framebuffer_enabled;
extern uint8_t vexa_benchmark_fast_tick_enabled;
extern uint8_t vexa_log_lcd_transitions;
extern uint8_t vexa_dispatch_fallback_tracking_enabled;

// Effective joypad bytes, active low (bits 0-3 used, 4-7 always set).
// d-pad: Right, Left, Up, Down; buttons: A, B, Select, Start.
extern uint8_t g_joypad_buttons;
extern uint8_t g_joypad_dpad;
