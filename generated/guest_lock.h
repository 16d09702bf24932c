// A guest CPU locked by an undefined opcode.
#pragma once

#include <cstdint>

struct GBContext;

// Holds the guest at `pc`, where it fetched the undefined `opcode`. The CPU makes no progress and services no
// interrupt again (`ime` and a pending EI are cleared); the rest of the machine keeps running. One call lets time
// pass in 4-cycle steps until `stopped` or `single_step` hands control back (at most one frame's worth), so frames
// still complete and a later dispatch of `pc` lands here again. Each locked address is reported once per process.
void vexa_lock_guest(GBContext* ctx, uint16_t pc, uint8_t opcode);
