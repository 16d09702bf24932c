// DMG OAM corruption by CPU accesses to FE00-FEFF during the OAM scan.
#pragma once

#include <cstddef>
#include <cstdint>

struct GBContext;

bool vexa_dmg_accessed_oam_row(const GBContext* ctx, size_t* row_offset);
// The CPU's access to addr in FE00-FEFF, at the state of the picture unit now.
void vexa_trigger_oam_bug_in_oam(GBContext* ctx, uint16_t addr, bool write);

inline void vexa_trigger_oam_bug_write(GBContext* ctx, uint16_t addr) {
    if ((addr & 0xFF00) == 0xFE00) [[unlikely]] vexa_trigger_oam_bug_in_oam(ctx, addr, true);
}
inline void vexa_trigger_oam_bug_read(GBContext* ctx, uint16_t addr) {
    if ((addr & 0xFF00) == 0xFE00) [[unlikely]] vexa_trigger_oam_bug_in_oam(ctx, addr, false);
}
