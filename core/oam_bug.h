// DMG OAM corruption by CPU accesses to FE00-FEFF during the OAM scan.
#pragma once

#include <cstddef>
#include <cstdint>

struct GBContext;

bool vexa_dmg_accessed_oam_row(const GBContext* ctx, size_t* row_offset);
void vexa_trigger_oam_bug_write(GBContext* ctx, uint16_t addr);
void vexa_trigger_oam_bug_read(GBContext* ctx, uint16_t addr);
