/*
 * Defines the process-wide switches with their defaults: tracing and test aids off, no instruction
 * limit, RGB framebuffer on.
 */
#include "core/switches.h"

uint8_t vexa_trace_enabled = 0;
uint64_t vexa_instruction_limit = 0;
uint64_t vexa_instruction_count = 0;
void (*vexa_instruction_limit_callback)(void) = nullptr;
uint8_t vexa_test_breakpoint_enabled = 0;
uint8_t vexa_visibility_estimator_enabled = 0;
uint8_t vexa_force_scalar_timer = 0;
uint8_t vexa_force_eager_audio = 0;
uint8_t vexa_rgb_framebuffer_enabled = 1;
uint8_t vexa_benchmark_fast_tick_enabled = 0;
uint8_t vexa_log_lcd_transitions = 0;
uint8_t vexa_dispatch_fallback_tracking_enabled = 0;

// 0xFF means every button released, since the lines are active low.
uint8_t g_joypad_buttons = 0xFF;
uint8_t g_joypad_dpad = 0xFF;
