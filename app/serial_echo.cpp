#include "app/serial_echo.h"

#include <cstdio>
#include <cstring>

uint8_t vexa_serial_verdict_window[6] = {};
uint8_t vexa_serial_verdict_seen = 0;

void vexa_serial_stdout(GBContext*, uint8_t byte) {
    // Flushed per byte so the echo interleaves in order with every other line of the run.
    std::fputc(byte, stdout);
    std::fflush(stdout);
    std::memmove(vexa_serial_verdict_window, vexa_serial_verdict_window + 1, sizeof(vexa_serial_verdict_window) - 1);
    vexa_serial_verdict_window[sizeof(vexa_serial_verdict_window) - 1] = byte;
    if (std::memcmp(vexa_serial_verdict_window, "Passed", 6) == 0 ||
        std::memcmp(vexa_serial_verdict_window, "Failed", 6) == 0) {
        vexa_serial_verdict_seen = 1;
    }
}
