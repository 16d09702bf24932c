/*
 * Loads a cartridge image into the context and emulates its bank controllers. family_of sorts the
 * header's type byte into controller families, and every other function here switches on that
 * family. Bus writes to 0000-7FFF set the bank fields, and gb_resolve_rom_bank turns those fields
 * and an address into a bank, wrapped to the image's bank count. Accesses to A000-BFFF first check
 * the RAM-enable flag. They then reach either the MBC3 clock registers, when rtc_mode is set, or
 * the eram buffer, and each eram access is checked against eram_size. gb_context_load_rom sets
 * mbc_type, eram and the clock state that the rest reads.
 */
#include "core/cartridge.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cartridge_header.h"
#include "core/context.h"
#include "datamod/data_mod.h"
#include "persist/battery.h"

namespace {

// Other covers every type byte not listed in family_of; its bank comes from ctx->rom_bank as it
// stands.
enum class MbcFamily { None, Mbc1, Mbc2, Mbc3, Mbc5, Other };

MbcFamily family_of(uint8_t type) {
    switch (type) {
        case 0x01: case 0x02: case 0x03: return MbcFamily::Mbc1;
        case 0x05: case 0x06: return MbcFamily::Mbc2;
        case 0x0F: case 0x10: case 0x11: case 0x12: case 0x13: return MbcFamily::Mbc3;
        case 0x19: case 0x1A: case 0x1B: case 0x1C: case 0x1D: case 0x1E: return MbcFamily::Mbc5;
        case 0x00: case 0x08: case 0x09: return MbcFamily::None;
        default: return MbcFamily::Other;
    }
}

// MBC2 has 512 bytes whatever the header's size code says. Unknown codes give 0, which means no
// RAM; for example, code 3 gives 0x8000, four 8 KiB banks.
size_t external_ram_size(uint8_t type, uint8_t size_code) {
    if (family_of(type) == MbcFamily::Mbc2) return 512;
    switch (size_code) {
        case 1: return 0x800;
        case 2: return 0x2000;
        case 3: return 0x8000;
        case 4: return 0x20000;
        case 5: return 0x10000;
        default: return 0;
    }
}

// Only the low nibble counts: 0x0A and 0x3A both enable, and any other value disables.
bool ram_enable_value(uint8_t v) { return (v & 0x0F) == 0x0A; }

// Cached bank for the 4000-7FFF window, read back as-is by the Other family's resolution.
void update_rom_bank(GBContext* ctx) { ctx->rom_bank = gb_resolve_rom_bank(ctx, 0x4000); }

// Writing 0 arms the latch, and a following 1 copies the live registers into the latched set. Any
// other write, or a 1 with no 0 before it, disarms it.
void mbc3_latch_write(GBContext* ctx, uint8_t v) {
    GBRealTimeClockState& rtc = ctx->rtc;
    if (rtc.latch_state == 0 && v == 0) {
        rtc.latch_state = 1;
        return;
    }
    if (rtc.latch_state == 1 && v == 1) {
        rtc.latched_s = rtc.s;
        rtc.latched_m = rtc.m;
        rtc.latched_h = rtc.h;
        rtc.latched_dl = rtc.dl;
        rtc.latched_dh = rtc.dh;
    }
    rtc.latch_state = 0;
}

// Reads see only the latched copies, so a value holds still until the next 0-then-1 latch.
// Register numbers outside 08-0C read 0xFF.
uint8_t rtc_register_read(const GBContext* ctx) {
    const GBRealTimeClockState& rtc = ctx->rtc;
    switch (ctx->rtc_reg) {
        case 0x08: return rtc.latched_s;
        case 0x09: return rtc.latched_m;
        case 0x0A: return rtc.latched_h;
        case 0x0B: return rtc.latched_dl;
        case 0x0C: return rtc.latched_dh;
        default: return 0xFF;
    }
}

// Writes go to the live registers and wrap: writing 75 to the seconds register stores 15. Setting
// bit 6 of the day-high register clears active.
void rtc_register_write(GBContext* ctx, uint8_t v) {
    GBRealTimeClockState& rtc = ctx->rtc;
    switch (ctx->rtc_reg) {
        case 0x08: rtc.s = v % 60; break;
        case 0x09: rtc.m = v % 60; break;
        case 0x0A: rtc.h = v % 24; break;
        case 0x0B: rtc.dl = v; break;
        case 0x0C:
            rtc.dh = v;
            rtc.active = (v & 0x40) == 0;
            break;
        default: break;
    }
}

}  // namespace

bool gb_cart_type_has_battery(uint8_t type) {
    switch (type) {
        case 0x03: case 0x06: case 0x09: case 0x0D: case 0x0F: case 0x10:
        case 0x13: case 0x1B: case 0x1E: case 0x22: case 0xFF:
            return true;
        default:
            return false;
    }
}

bool gb_cart_type_has_rtc(uint8_t type) { return type == 0x0F || type == 0x10; }

bool gb_context_load_rom(GBContext* ctx, const uint8_t* data, size_t size) {
    vexa_data_mod_unload(ctx);

    std::free(ctx->rom_image);
    ctx->rom_image = nullptr;
    // Readers test the size before the pointer, so a failed allocation must not leave the old size behind.
    ctx->rom_image_size = 0;
    ctx->clock_chip = 0;
    if (size > 0) {
        ctx->rom_image = static_cast<uint8_t*>(std::malloc(size));
        if (!ctx->rom_image) return false;
        if (data) {
            std::memcpy(ctx->rom_image, data, size);
        } else {
            std::memset(ctx->rom_image, 0xFF, size);
        }
    }
    ctx->rom_image_size = size;
    // The clock flag needs the type byte at 0x147 to be inside the image.
    ctx->clock_chip = size >= 0x148 && gb_cart_type_has_rtc(ctx->rom_image[0x147]);

    std::memset(&ctx->rtc, 0, sizeof(ctx->rtc));
    ctx->rtc.active = 1;

    // Images too short to hold the RAM-size byte at 0x149 return here, before mbc_type and eram
    // are touched.
    if (size < 0x14A) return true;

    const uint8_t* rom = ctx->rom_image;
    ctx->mbc_type = rom[0x147];
    ctx->mbc1_multicart = family_of(ctx->mbc_type) == MbcFamily::Mbc1 && gb_image_has_multicart_header(rom, size);

    const size_t ram_size = external_ram_size(ctx->mbc_type, rom[0x149]);
    std::free(ctx->eram);
    ctx->eram = nullptr;
    ctx->eram_size = 0;
    if (ram_size == 0) return true;

    ctx->eram = static_cast<uint8_t*>(std::calloc(1, ram_size));
    // A failed RAM allocation still counts as a loaded ROM: eram_size stays 0, so RAM reads give
    // 0xFF.
    if (!ctx->eram) return true;
    ctx->eram_size = ram_size;
    std::printf("[VEXA] Allocated %zu bytes for External RAM\n", ram_size);

    // Saved RAM and clock are loaded only after the buffer exists, so battery types without RAM
    // load nothing.
    if (gb_cart_type_has_battery(ctx->mbc_type)) {
        gb_context_try_load_battery_ram(ctx);
        gb_context_try_load_rtc(ctx);
    }
    return true;
}

uint16_t gb_resolve_rom_bank(const GBContext* ctx, uint16_t addr) {
    if (!ctx || addr >= 0x8000) return 0;
    const uint64_t banks = ctx->rom_image_size / 0x4000;
    if (banks == 0) return 0;

    uint32_t bank = 0;
    switch (family_of(ctx->mbc_type)) {
        case MbcFamily::Mbc1: {
            // The two upper bits sit above five low bits, or above four on a multicart. For
            // example, upper 1 with lower 0 gives 32|1 = 33 normally, and 16 on a multicart whose
            // lower bits are 0x10.
            const uint32_t upper = static_cast<uint32_t>(ctx->rom_bank_upper & 3) << (ctx->mbc1_multicart ? 4 : 5);
            if (addr < 0x4000) {
                bank = ctx->mbc_mode == 1 ? upper : 0;
            } else {
                const uint32_t low5 = ctx->rom_bank_lower & 0x1F;
                uint32_t low = ctx->mbc1_multicart ? (ctx->rom_bank_lower & 0x0F) : low5;
                if (low5 == 0) low = 1;  // the zero test sees five bits, even on a multicart
                bank = upper | low;
            }
            break;
        }
        case MbcFamily::Mbc2:
            if (addr >= 0x4000) {
                bank = ctx->rom_bank_lower & 0x0F;
                if (bank == 0) bank = 1;
            }
            break;
        case MbcFamily::Mbc3:
            if (addr >= 0x4000) {
                bank = ctx->rom_bank_lower & 0x7F;
                if (bank == 0) bank = 1;
            }
            break;
        case MbcFamily::Mbc5:
            if (addr >= 0x4000) bank = (static_cast<uint32_t>(ctx->rom_bank_upper & 1) << 8) | ctx->rom_bank_lower;
            break;
        case MbcFamily::None:
            if (addr >= 0x4000) bank = banks != 1 ? 1 : 0;
            break;
        case MbcFamily::Other:
            if (addr >= 0x4000) bank = ctx->rom_bank;
            break;
    }
    // Banks past the image wrap: bank 70 in a 64-bank image maps to bank 6. The earlier return
    // keeps banks from being zero here.
    return static_cast<uint16_t>(bank % banks);
}

bool gb_resolve_rom_offset(const GBContext* ctx, uint16_t addr, uint64_t* offset) {
    if (!ctx || addr >= 0x8000) return false;
    const uint64_t off = static_cast<uint64_t>(gb_resolve_rom_bank(ctx, addr)) * 0x4000 + (addr & 0x3FFF);
    // Images that are not a whole number of 16 KiB banks can leave the offset past the end, which
    // is reported as false.
    if (off >= ctx->rom_image_size) return false;
    *offset = off;
    return true;
}

void gb_cart_write_register(GBContext* ctx, uint16_t addr, uint8_t v) {
    switch (family_of(ctx->mbc_type)) {
        case MbcFamily::Mbc1:
            if (addr < 0x2000) {
                ctx->ram_enabled = ram_enable_value(v);
            } else if (addr < 0x4000) {
                ctx->rom_bank_lower = v & 0x1F;
            } else if (addr < 0x6000) {
                ctx->rom_bank_upper = v & 3;
                // In mode 1 the same two bits also select the RAM bank.
                if (ctx->mbc_mode == 1) ctx->ram_bank = v & 3;
            } else {
                ctx->mbc_mode = v & 1;
                // Switching to mode 0 pins RAM bank 0; switching to mode 1 takes the current upper
                // bits.
                ctx->ram_bank = ctx->mbc_mode == 1 ? ctx->rom_bank_upper : 0;
            }
            update_rom_bank(ctx);
            break;
        case MbcFamily::Mbc2:
            if (addr >= 0x4000) break;
            // MBC2 tells its two registers apart by address bit 8: when set, the write selects the
            // ROM bank; when clear, it sets RAM enable.
            if (addr & 0x0100) {
                ctx->rom_bank_lower = v & 0x0F;
                update_rom_bank(ctx);
            } else {
                ctx->ram_enabled = ram_enable_value(v);
            }
            break;
        case MbcFamily::Mbc3:
            if (addr < 0x2000) {
                ctx->ram_enabled = ram_enable_value(v);
            } else if (addr < 0x4000) {
                ctx->rom_bank_lower = v & 0x7F;
                update_rom_bank(ctx);
            } else if (addr < 0x6000) {
                // Values 0-3 select a RAM bank and 08-0C map a clock register. Any other value is
                // ignored, so the previous mapping stays.
                if (v <= 3) {
                    ctx->rtc_mode = 0;
                    ctx->ram_bank = v;
                } else if (v >= 0x08 && v <= 0x0C) {
                    ctx->rtc_mode = 1;
                    ctx->rtc_reg = v;
                }
            } else {
                mbc3_latch_write(ctx, v);
            }
            break;
        case MbcFamily::Mbc5:
            if (addr < 0x2000) {
                ctx->ram_enabled = ram_enable_value(v);
            } else if (addr < 0x3000) {
                ctx->rom_bank_lower = v;
                update_rom_bank(ctx);
            } else if (addr < 0x4000) {
                ctx->rom_bank_upper = v & 1;
                update_rom_bank(ctx);
            } else if (addr < 0x6000) {
                // Writes to 6000-7FFF fall through without effect on MBC5.
                ctx->ram_bank = v & 0x0F;
            }
            break;
        case MbcFamily::None:
        case MbcFamily::Other:
            if (addr >= 0x2000 && addr < 0x4000) {
                ctx->rom_bank_lower = v & 0x1F;
                // Bank 0 becomes 1 here. Resolution for the None family never reads rom_bank.
                ctx->rom_bank = ctx->rom_bank_lower ? ctx->rom_bank_lower : 1;
            }
            break;
    }
}

uint8_t gb_cart_read_ram(GBContext* ctx, uint16_t addr) {
    // The enable check comes first, so a disabled window reads 0xFF even when a clock register is
    // mapped.
    if (!ctx->ram_enabled) return 0xFF;
    if (ctx->rtc_mode) return rtc_register_read(ctx);
    if (!ctx->eram) return 0xFF;
    if (family_of(ctx->mbc_type) == MbcFamily::Mbc2) {
        // MBC2 RAM repeats every 512 bytes across the window. Its cells hold four bits, and the
        // upper nibble reads as set.
        const size_t off = addr & 0x1FF;
        return off < ctx->eram_size ? ctx->eram[off] | 0xF0 : 0xFF;
    }
    // RAM bank 2 at A010 gives offset 0x4010. A bank past eram_size reads 0xFF.
    const uint64_t off = static_cast<uint64_t>(ctx->ram_bank) * 0x2000 + (addr - 0xA000);
    return off < ctx->eram_size ? ctx->eram[off] : 0xFF;
}

void gb_cart_write_ram(GBContext* ctx, uint16_t addr, uint8_t v) {
    if (!ctx->ram_enabled) return;
    if (ctx->rtc_mode) {
        rtc_register_write(ctx, v);
        return;
    }
    if (!ctx->eram) return;
    if (family_of(ctx->mbc_type) == MbcFamily::Mbc2) {
        const size_t off = addr & 0x1FF;
        // Only the low nibble is stored, matching the read's 0xF0 fill.
        if (off < ctx->eram_size) ctx->eram[off] = v & 0x0F;
        return;
    }
    const uint64_t off = static_cast<uint64_t>(ctx->ram_bank) * 0x2000 + (addr - 0xA000);
    if (off < ctx->eram_size) ctx->eram[off] = v;
}
