// The machine clock: gb_tick advances everything beside the CPU.
#pragma once

#include <cstdint>

struct GBContext;

void gb_tick(GBContext* ctx, uint32_t cpu_cycles);
void gb_add_cycles(GBContext* ctx, uint32_t base_cycles);
void gb_sync(GBContext* ctx);
void vexa_audio_sync(GBContext* ctx);
