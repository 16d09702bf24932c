// The serial echo: bytes the guest sends go to standard output, and test verdicts are watched for.
#pragma once

#include <cstdint>

struct GBContext;

// The last six bytes sent, oldest first.
extern uint8_t vexa_serial_verdict_window[6];
// 1 once the window read "Passed" or "Failed"; never cleared.
extern uint8_t vexa_serial_verdict_seen;

// Platform callback for a completed serial transfer.
void vexa_serial_stdout(GBContext* ctx, uint8_t byte);
