// Scheduler, interrupt dispatch, HALT and STOP.
#pragma once

#include <cstdint>

struct GBContext;

// Returns the cycles run; a budget of 0 runs until the frame is done.
uint32_t gb_run_cycles(GBContext* ctx, uint32_t budget);
uint32_t gb_step(GBContext* ctx);
// Mode 1, or a pending halt bug, runs the interpreter.
uint32_t gb_debug_step(GBContext* ctx, int mode);
void gb_reset_frame(GBContext* ctx);
void gb_handle_interrupts(GBContext* ctx);
void vexa_execute_halt(GBContext* ctx, uint16_t next_pc, uint8_t cycles);
void gb_stop(GBContext* ctx);
bool gb_stop_should_resume(GBContext* ctx);
