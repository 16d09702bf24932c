#include "fallback/stubs.h"

// Placeholders until the native stubs land: every stub refuses.
bool vexa_try_execute_hram_stub(GBContext*, uint16_t) { return false; }
bool vexa_try_execute_highmem_stub(GBContext*, uint16_t) { return false; }
bool vexa_try_execute_ram_stub(GBContext*, uint16_t) { return false; }
