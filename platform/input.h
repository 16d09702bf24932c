// The joypad bytes the memory bus reads: live input from the bindings AND scripted input, the input scripts and
// the recorder of live input. Main thread only.
#pragma once

#include <cstdint>

struct GBContext;

void input_reset_run_state(void);
// Recomputes the live bytes from the pressed bindings and the effective bytes (live AND scripted).
void update_effective_joypad_state(void);
void close_input_record_file(void);
void flush_input_record_segment(void);
// Per poll: the scripted bytes for the context's cycle count and the presented frames, with the joypad
// interrupt for scripted new presses; then the recorder's step.
void evaluate_input_script(GBContext* ctx);
void input_record_step(GBContext* ctx);
// Unsigned decimal of digits only that fits in 64 bits.
bool parse_script_u64(const char* text, uint64_t* out);
