/*
 * Routes the emulated CPU's byte and word accesses over the memory map: cartridge ROM and RAM,
 * video RAM, work RAM and its echo, OAM, I/O registers, high RAM and IE. Every access except high
 * RAM first asks whether OAM DMA holds the bus. A blocked read returns what the DMA is moving on
 * DMG, or 0xFF; a blocked write is dropped. Video RAM and OAM accesses sync the clock first, so
 * the picture unit's mode is current before they obey its blocking. I/O accesses go to the audio,
 * picture, timer, serial and DMA handlers, and colour-only registers read 0xFF and ignore writes
 * on other models.
 */
#include "core/bus.h"

#include "audio/apu.h"
#include "core/cartridge.h"
#include "core/clock.h"
#include "core/clock_inline.h"
#include "core/context.h"
#include "core/dma.h"
#include "core/io_registers.h"
#include "core/oam_bug.h"
#include "core/serial.h"
#include "core/switches.h"
#include "core/timer.h"
#include "datamod/data_mod.h"
#include "diag/trace.h"
#include "ppu/ppu.h"

namespace {

// The buses that OAM DMA can occupy. External covers ROM and cartridge RAM; WorkRam covers 0xC000
// and up, whose upper addresses the callers handle before asking.
enum class BusClass { External, Video, WorkRam };

BusClass class_of_address(uint16_t addr) {
    if (addr >= 0x8000 && addr < 0xA000) return BusClass::Video;
    if (addr >= 0xC000) return BusClass::WorkRam;
    return BusClass::External;
}

// The same split applied to a DMA source's high byte.
BusClass class_of_page(uint8_t page) {
    if (page >= 0x80 && page < 0xA0) return BusClass::Video;
    if (page >= 0xC0) return BusClass::WorkRam;
    return BusClass::External;
}

// Bank registers may come from a savestate: never index outside the memories whatever they hold.
inline uint32_t vram_offset(const GBContext* ctx, uint16_t addr) {
    // Masking to one bit keeps the offset inside two 0x2000 banks. For example, bank 1 at 0x9800
    // gives 0x3800.
    return static_cast<uint32_t>(ctx->vram_bank & 1) * 0x2000 + (addr - 0x8000);
}

inline uint8_t read_rom(const GBContext* ctx, uint16_t addr) {
    uint64_t off;
    // Reads 0xFF when gb_resolve_rom_offset finds no offset for the current banks.
    if (!gb_resolve_rom_offset(ctx, addr, &off)) return 0xFF;
    return ctx->data_mod ? vexa_data_mod_read_rom(ctx, off, false) : ctx->rom_image[off];
}

// What a CPU read sees while OAM DMA holds its bus.
uint8_t conflicting_read(const GBContext* ctx, uint16_t addr) {
    // On DMG a blocked read sees the byte DMA fetched last; progress - 1 is that byte's index.
    // With source 0xC1 and progress 5, it reads 0xC104. Sources at 0xE000 and up fold into work
    // RAM, so 0xE123 reads 0xC123.
    if (gb_is_cgb(ctx)) return 0xFF;
    // Before the first byte is copied, or for OAM and above, there is nothing to see and 0xFF is
    // read.
    if (!ctx->dma.active || ctx->dma.progress == 0 || addr >= 0xFE00) return 0xFF;
    uint16_t src = static_cast<uint16_t>((ctx->dma.active_source_high << 8) | (ctx->dma.progress - 1));
    if (src >= 0xE000) src &= 0xDFFF;
    return gb_direct_read_dma_source(ctx, src);
}

// A DMA that is only waiting to start also counts as busy.
inline bool dma_busy(const GBContext* ctx) { return ctx->dma.active | ctx->dma.start_pending; }

bool vram_read_blocked(const GBContext* ctx) {
    // With a picture unit, either its internal mode or its visible mode blocks. Without one, STAT
    // mode 3 decides.
    if (ctx->ppu) return ctx->ppu->mode == GB_PPU_MODE_DRAW || ctx->ppu->visible_mode == 3;
    return (ctx->io[GB_IO_STAT] & 3) == 3;
}

bool oam_read_blocked(const GBContext* ctx) {
    if (ctx->ppu) {
        const GBPPU* ppu = ctx->ppu;
        // OAM reads are blocked in mode 2 and mode 3. The STAT fallback tests bit 1, which is set
        // in both.
        return ppu->mode == GB_PPU_MODE_OAM || ppu->visible_mode == 2 || ppu->visible_mode == 3;
    }
    return (ctx->io[GB_IO_STAT] & 2) != 0;
}

bool is_ppu_register(uint8_t index) {
    return (index >= GB_IO_LCDC && index <= GB_IO_WX) || (index >= GB_IO_BCPS && index <= GB_IO_OCPD);
}

uint8_t read_io(GBContext* ctx, uint16_t addr) {
    // Maps 0xFF00-0xFF7F to io indices 0-0x7F. IE at 0xFFFF is handled by the callers.
    const uint8_t index = static_cast<uint8_t>(addr & 0x7F);
    uint8_t* io = ctx->io;
    const bool native = gb_is_cgb_native(ctx);
    const bool cgb = gb_is_cgb(ctx);

    // Covers the sound registers through wave RAM. The audio unit is synced first so the read
    // reflects the time already run.
    if (index >= GB_IO_NR10 && index <= GB_IO_WAVE_RAM_LAST) {
        vexa_audio_sync(ctx);
        return gb_audio_read(ctx, addr);
    }
    if (is_ppu_register(index)) {
        gb_sync(ctx);
        return ctx->ppu ? ppu_read_register(ctx->ppu, addr) : 0xFF;
    }
    switch (index) {
        case GB_IO_P1: {
            const uint8_t dpad = ctx->joypad_override ? ctx->joypad_override[0] : g_joypad_dpad;
            const uint8_t buttons = ctx->joypad_override ? ctx->joypad_override[1] : g_joypad_buttons;
            const uint8_t p1 = io[GB_IO_P1];
            // Bits 4 and 5 select groups when written 0. A group not selected reads as all ones,
            // and OR-ing 0xCF forces bits 6-7 and the low nibble to 1 before the AND. For example,
            // p1 0x20 with dpad 0xFE reads 0xEE.
            return (p1 | 0xCF) & ((p1 & 0x10) ? 0xFF : dpad) & ((p1 & 0x20) ? 0xFF : buttons);
        }
        // DIV is the upper byte of the 16-bit divider.
        case GB_IO_DIV: return static_cast<uint8_t>(ctx->div_counter >> 8);
        // The three unused IF bits read as 1.
        case GB_IO_IF: return io[GB_IO_IF] | 0xE0;
        case GB_IO_KEY1:
            // Bit 7 reports the current speed and bit 0 the armed switch; the other bits read 1.
            return native ? static_cast<uint8_t>((ctx->cgb_double_speed ? 0xFE : 0x7E) | (io[GB_IO_KEY1] & 1)) : 0xFF;
        case GB_IO_VBK: return native ? static_cast<uint8_t>((ctx->vram_bank & 1) | 0xFE) : 0xFF;
        // CGB-native registers read 0xFF otherwise. FF72, FF73 and FF75 only need a colour model.
        case GB_IO_HDMA1: case GB_IO_HDMA2: case GB_IO_HDMA3: case GB_IO_HDMA4: return native ? io[index] : 0xFF;
        case GB_IO_HDMA5: return gb_hdma_status_read(ctx);
        case GB_IO_RP: return native ? 0x3E : 0xFF;
        case GB_IO_OPRI: return native && ctx->ppu ? static_cast<uint8_t>(ctx->ppu->opri | 0xFE) : 0xFF;
        case GB_IO_SVBK: return native ? io[GB_IO_SVBK] : 0xFF;
        case GB_IO_FF72: case GB_IO_FF73: return cgb ? io[index] : 0xFF;
        case GB_IO_FF74: return native ? io[GB_IO_FF74] : 0xFF;
        case GB_IO_FF75: return cgb ? static_cast<uint8_t>(io[GB_IO_FF75] | 0x8F) : 0xFF;
        case GB_IO_PCM12:
        case GB_IO_PCM34:
            if (!cgb) return 0xFF;
            // Without an audio unit the PCM registers read 0.
            if (!ctx->apu) return 0x00;
            vexa_audio_sync(ctx);
            return index == GB_IO_PCM12 ? gb_audio_read_pcm12(ctx->apu) : gb_audio_read_pcm34(ctx->apu);
        default: return io[index];
    }
}

void write_io(GBContext* ctx, uint16_t addr, uint8_t v) {
    const uint8_t index = static_cast<uint8_t>(addr & 0x7F);
    uint8_t* io = ctx->io;
    const bool native = gb_is_cgb_native(ctx);
    const bool cgb = gb_is_cgb(ctx);

    if (index >= GB_IO_NR10 && index <= GB_IO_WAVE_RAM_LAST) {
        vexa_audio_sync(ctx);
        gb_audio_write(ctx, addr, v);
        return;
    }
    // Handled before the picture-unit range check, because FF46 lies between LCDC and WX.
    if (index == GB_IO_DMA) {
        gb_dma_write(ctx, v);
        return;
    }
    if (is_ppu_register(index)) {
        // A write lands on a current picture unit (no catch-up of its own otherwise: the clock keeps it current).
        gb_sync_trailing(ctx);
        if (ctx->ppu) ppu_write_register(ctx->ppu, ctx, addr, v);
        return;
    }
    switch (index) {
        case GB_IO_SC: gb_serial_write_sc(ctx, v); return;
        case GB_IO_DIV: gb_timer_write_div(ctx); return;
        case GB_IO_TIMA:
            // While the reload state is 0x80 or above, TIMA writes are dropped.
            if (ctx->tima_reload_state >= 0x80) return;
            io[GB_IO_TIMA] = v;
            ctx->tima_reload_state = 0;  // cancels a pending overflow reload
            return;
        case GB_IO_TMA:
            io[GB_IO_TMA] = v;
            // A TMA written during the reload also reaches TIMA.
            if (ctx->tima_reload_state >= 0x80) io[GB_IO_TIMA] = v;
            return;
        case GB_IO_TAC: gb_timer_write_tac(ctx, v); return;
        // Only the interrupt bits of IF are stored.
        case GB_IO_IF: io[GB_IO_IF] = v & GB_INT_MASK; return;
        case GB_IO_KEY1:
            if (native) io[GB_IO_KEY1] = v & 1;
            return;
        case GB_IO_VBK:
            if (native) {
                ctx->vram_bank = v & 1;
                io[GB_IO_VBK] = v | 0xFE;
            }
            return;
        case GB_IO_HDMA1:
            if (native) {
                io[GB_IO_HDMA1] = v;
                // The source keeps its low nibble clear, so transfers start on 16-byte boundaries.
                ctx->hdma.source = static_cast<uint16_t>((v << 8) | (ctx->hdma.source & 0xF0));
            }
            return;
        case GB_IO_HDMA2:
            if (native) {
                io[GB_IO_HDMA2] = v & 0xF0;
                ctx->hdma.source = static_cast<uint16_t>((ctx->hdma.source & 0xFF00) | (v & 0xF0));
            }
            return;
        case GB_IO_HDMA3:
            if (native) {
                io[GB_IO_HDMA3] = v & 0x1F;
                // The destination stays in 0x8000-0x9FF0. For example, v 0x15 gives 0x95xx.
                ctx->hdma.dest = static_cast<uint16_t>(0x8000 + ((v & 0x1F) << 8) + (ctx->hdma.dest & 0xF0));
            }
            return;
        case GB_IO_HDMA4:
            if (native) {
                io[GB_IO_HDMA4] = v & 0xF0;
                ctx->hdma.dest = static_cast<uint16_t>(0x8000 + (ctx->hdma.dest & 0x1F00) + (v & 0xF0));
            }
            return;
        case GB_IO_HDMA5:
            // Synced before starting, so the transfer begins at the current time.
            gb_sync(ctx);
            gb_hdma_start(ctx, v);
            return;
        case GB_IO_RP:
            if (native) io[GB_IO_RP] = v | 0x3E;
            return;
        case GB_IO_OPRI:
            if (native && ctx->ppu) {
                gb_sync_trailing(ctx);
                ctx->ppu_quiet_dots = 0;
                ctx->ppu->opri = v & 1;
                io[GB_IO_OPRI] = v | 0xFE;
            }
            return;
        case GB_IO_SVBK:
            if (native) {
                // Bank 0 selects bank 1, so writing 0x08 (0 after masking) maps bank 1 and reads
                // back 0xF9.
                ctx->wram_bank = v & 7;
                if (ctx->wram_bank == 0) ctx->wram_bank = 1;
                io[GB_IO_SVBK] = ctx->wram_bank | 0xF8;
            }
            return;
        case GB_IO_FF72: case GB_IO_FF73:
            if (cgb) io[index] = v;
            return;
        case GB_IO_FF74:
            if (native) io[GB_IO_FF74] = v;
            return;
        case GB_IO_FF75:
            if (cgb) io[GB_IO_FF75] = v & 0x70;
            return;
        // The PCM registers only report audio output; writes are ignored.
        case GB_IO_PCM12: case GB_IO_PCM34: return;
        // Any other register stores the byte as written.
        default: io[index] = v; return;
    }
}

}  // namespace

bool gb_oam_dma_blocks_cpu_addr(const GBContext* ctx, uint16_t addr) {
    if (!ctx) return false;
    // The DMA register and high RAM are never blocked.
    if (addr == gb_io_address(GB_IO_DMA) || (addr >= 0xFF80 && addr <= 0xFFFE)) return false;
    const GBDmaState& dma = ctx->dma;
    // A pending DMA starts blocking once its start delay is below 5.
    if (!dma.active && !(dma.start_pending && dma.start_delay < 5)) return false;
    const uint8_t page = dma.active ? dma.active_source_high : dma.source_high;
    // On colour models only an address on the same bus as the source is blocked, and OAM and the
    // registers above it stay free.
    if (gb_is_cgb(ctx)) {
        if (addr >= 0xFE00) return false;
        return class_of_address(addr) == class_of_page(page);
    }
    // On DMG, 0xFE00 and up (except the cases above) are blocked. A video-RAM source blocks only
    // video addresses; any other source blocks everything but video RAM. With source 0xC1, 0x4000
    // is blocked and 0x8000 is not.
    if (addr >= 0xFE00) return true;
    const bool video_addr = addr >= 0x8000 && addr < 0xA000;
    return class_of_page(page) == BusClass::Video ? video_addr : !video_addr;
}

// Reads without DMA blocking, clock sync or mode checks, as the DMA engine itself needs.
uint8_t gb_direct_read_dma_source(const GBContext* ctx, uint16_t addr) {
    if (addr < 0x8000) return read_rom(ctx, addr);
    if (addr < 0xA000) return ctx->vram ? ctx->vram[vram_offset(ctx, addr)] : 0xFF;
    if (addr < 0xC000) {
        if (!ctx->eram || !ctx->ram_enabled) return 0xFF;
        // The cartridge RAM offset is checked against eram_size, so a bank value outside the RAM
        // reads 0xFF.
        const uint64_t off = static_cast<uint64_t>(ctx->ram_bank) * 0x2000 + (addr - 0xA000);
        return off < ctx->eram_size ? ctx->eram[off] : 0xFF;
    }
    if (addr < 0xE000) return ctx->wram[gb_wram_offset(ctx, addr)];
    // 0xE000-0xFDFF echoes work RAM.
    if (addr < 0xFE00) return ctx->wram[gb_wram_offset(ctx, static_cast<uint16_t>(addr - 0x2000))];
    return 0xFF;
}

bool gb_ppu_blocks_cpu_oam_write(const GBContext* ctx) {
    if (!ctx) return false;
    if (ctx->ppu) {
        const GBPPU* ppu = ctx->ppu;
        // OAM writes are blocked in mode 3, and in mode 2 only when the internal mode agrees.
        // Without a picture unit, STAT bit 1 covers modes 2 and 3.
        return ppu->visible_mode == 3 || (ppu->visible_mode == 2 && ppu->mode == GB_PPU_MODE_OAM);
    }
    return (ctx->io[GB_IO_STAT] & 2) != 0;
}

uint8_t vexa_read8_impl(GBContext* ctx, uint16_t addr, bool oam_bug) {
    // High RAM is served before the DMA check.
    if (addr >= 0xFF80 && addr < 0xFFFF) return ctx->hram[addr - 0xFF80];  // never blocked by OAM DMA
    if (dma_busy(ctx) && gb_oam_dma_blocks_cpu_addr(ctx, addr)) return conflicting_read(ctx, addr);

    switch (addr >> 12) {
        case 0x0: case 0x1: case 0x2: case 0x3: case 0x4: case 0x5: case 0x6: case 0x7:
            return read_rom(ctx, addr);
        case 0x8: case 0x9:
            gb_sync(ctx);
            // The sync keeps the mode current before the blocking decision.
            return vram_read_blocked(ctx) ? 0xFF : ctx->vram[vram_offset(ctx, addr)];
        case 0xA: case 0xB:
            return gb_cart_read_ram(ctx, addr);
        case 0xC: case 0xD:
            return ctx->wram[gb_wram_offset(ctx, addr)];
        default:
            break;
    }
    // Echo addresses drop by 0x2000, so 0xE123 becomes 0xC123. The DMA test is repeated on that
    // work RAM address.
    if (addr < 0xFE00) {
        const uint16_t lowered = static_cast<uint16_t>(addr - 0x2000);
        if (dma_busy(ctx) && gb_oam_dma_blocks_cpu_addr(ctx, lowered)) return conflicting_read(ctx, lowered);
        return ctx->wram[gb_wram_offset(ctx, lowered)];
    }
    if (addr < 0xFF00) {
        gb_sync(ctx);
        // The OAM bug trigger runs before the range check, so 0xFEA0-0xFEFF can trigger it too;
        // that range reads 0xFF.
        if (oam_bug) vexa_trigger_oam_bug_read(ctx, addr);
        if (addr >= 0xFEA0) return 0xFF;
        return oam_read_blocked(ctx) ? 0xFF : ctx->oam[addr - 0xFE00];
    }
    if (addr < 0xFF80) return read_io(ctx, addr);
    // Only 0xFFFF is left, and it is IE.
    return ctx->io[GB_IO_IE];
}

void vexa_write8_impl(GBContext* ctx, uint16_t addr, uint8_t value, bool oam_bug) {
    if (addr >= 0xFF80 && addr < 0xFFFF) {  // never blocked by OAM DMA
        ctx->hram[addr - 0xFF80] = value;
        return;
    }
    if (dma_busy(ctx) && gb_oam_dma_blocks_cpu_addr(ctx, addr)) return;

    switch (addr >> 12) {
        case 0x0: case 0x1: case 0x2: case 0x3: case 0x4: case 0x5: case 0x6: case 0x7:
            gb_cart_write_register(ctx, addr, value);
            return;
        case 0x8: case 0x9:
            gb_sync(ctx);
            // Writes follow the STAT mirror, even when the picture unit itself is already in mode 3.
            if ((ctx->io[GB_IO_STAT] & 3) == 3) {
                // The blocked write is logged and dropped.
                vexa_log_vram_write(ctx, addr, value, false, "mode-blocked");
                return;
            }
            ctx->vram[vram_offset(ctx, addr)] = value;
            vexa_log_vram_write(ctx, addr, value, true, "cpu");
            return;
        case 0xA: case 0xB:
            gb_cart_write_ram(ctx, addr, value);
            return;
        case 0xC: case 0xD:
            ctx->wram[gb_wram_offset(ctx, addr)] = value;
            return;
        default:
            break;
    }
    if (addr < 0xFE00) {
        const uint16_t lowered = static_cast<uint16_t>(addr - 0x2000);
        if (dma_busy(ctx) && gb_oam_dma_blocks_cpu_addr(ctx, lowered)) return;
        ctx->wram[gb_wram_offset(ctx, lowered)] = value;
        return;
    }
    if (addr < 0xFF00) {
        gb_sync(ctx);
        if (oam_bug) vexa_trigger_oam_bug_write(ctx, addr);
        if (addr >= 0xFEA0) return;
        if (gb_ppu_blocks_cpu_oam_write(ctx)) {
            vexa_log_oam_write(ctx, addr, value, false, "mode-blocked");
            return;
        }
        ctx->oam[addr - 0xFE00] = value;
        vexa_log_oam_write(ctx, addr, value, true, "cpu");
        return;
    }
    if (addr < 0xFF80) {
        write_io(ctx, addr, value);
        return;
    }
    ctx->io[GB_IO_IE] = value;
}

// The public accessors always pass true; callers of the impl functions can pass false to skip the
// OAM bug trigger.
uint8_t gb_read8(GBContext* ctx, uint16_t addr) { return vexa_read8_impl(ctx, addr, true); }

void gb_write8(GBContext* ctx, uint16_t addr, uint8_t value) { vexa_write8_impl(ctx, addr, value, true); }

uint16_t gb_read16(GBContext* ctx, uint16_t addr) {
    // Low byte first. Each byte takes the full read path, and the 16-bit add wraps, so addr 0xFFFF
    // reads its high byte from 0x0000.
    const uint8_t lo = gb_read8(ctx, addr);
    const uint8_t hi = gb_read8(ctx, static_cast<uint16_t>(addr + 1));
    return static_cast<uint16_t>(lo | (hi << 8));
}

void gb_write16(GBContext* ctx, uint16_t addr, uint16_t value) {
    // Writes the low byte first, then the high byte, each through gb_write8.
    gb_write8(ctx, addr, static_cast<uint8_t>(value));
    gb_write8(ctx, static_cast<uint16_t>(addr + 1), static_cast<uint8_t>(value >> 8));
}
