// Native stubs for guest code in HRAM, the I/O page and RAM.
#pragma once

#include <cstdint>

struct GBContext;

bool vexa_try_execute_hram_stub(GBContext* ctx, uint16_t pc);
bool vexa_try_execute_highmem_stub(GBContext* ctx, uint16_t pc);
bool vexa_try_execute_ram_stub(GBContext* ctx, uint16_t pc);
