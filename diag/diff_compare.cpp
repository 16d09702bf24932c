/*
 * Compares two emulator contexts, named generated and interpreted, and describes the first
 * difference in a caller-supplied message buffer. Scalar state is read through tables of byte
 * offsets and widths, so every field is compared by one loop. gb_diff_compare_contexts checks the
 * context fields, then the picture unit, then the audio sample, then the memories when asked, and
 * stops at the first failure. The print helpers dump both states and the code bytes at the failing
 * instruction.
 */
#include "diag/diff_compare.h"

#include <cstring>
#include <iterator>

#include "audio/apu.h"
#include "core/bus.h"
#include "core/cartridge.h"
#include "core/context.h"
#include "ppu/ppu.h"

namespace {

// A compared field: its label, where it sits in the record and how wide it is (1, 2, 4 or 8 bytes).
struct DiffField {
    const char* label;
    size_t offset;
    size_t width;
};

// offsetof accepts nested designators such as dma.active, and sizeof on a member reached through a
// null pointer is not evaluated, so nothing is dereferenced.
#define DIFF_FIELD(record, label, member) \
    DiffField { label, offsetof(record, member), sizeof(static_cast<record*>(nullptr)->member) }
// #member turns the member path into the label, so the report shows names such as dma.active.
#define CTX_FIELD(member) DIFF_FIELD(GBContext, #member, member)
#define PPU_FIELD(member) DIFF_FIELD(GBPPU, #member, member)

// The order is the order of the report: the first difference in this list is the one described.
constexpr DiffField kContextFields[] = {
    CTX_FIELD(a), CTX_FIELD(b), CTX_FIELD(c), CTX_FIELD(d), CTX_FIELD(e), CTX_FIELD(h), CTX_FIELD(l),
    CTX_FIELD(sp), CTX_FIELD(pc), CTX_FIELD(f_z), CTX_FIELD(f_n), CTX_FIELD(f_h), CTX_FIELD(f_c),
    CTX_FIELD(ime), CTX_FIELD(ime_pending), CTX_FIELD(halted), CTX_FIELD(stopped), CTX_FIELD(stop_mode_active),
    CTX_FIELD(halt_bug), CTX_FIELD(cgb_double_speed), CTX_FIELD(cgb_system_cycle_remainder),
    CTX_FIELD(rom_bank), CTX_FIELD(ram_bank), CTX_FIELD(wram_bank), CTX_FIELD(vram_bank),
    CTX_FIELD(config.model), CTX_FIELD(config.cgb_compatibility_mode),
    CTX_FIELD(mbc_type), CTX_FIELD(ram_enabled), CTX_FIELD(mbc_mode), CTX_FIELD(rom_bank_upper),
    CTX_FIELD(rtc_mode), CTX_FIELD(rtc_reg),
    CTX_FIELD(cycles), CTX_FIELD(frame_cycles), CTX_FIELD(last_sync_cycles), CTX_FIELD(frame_done),
    CTX_FIELD(div_counter), CTX_FIELD(last_joypad),
    CTX_FIELD(dma.active), CTX_FIELD(dma.source_high), CTX_FIELD(dma.active_source_high), CTX_FIELD(dma.progress),
    CTX_FIELD(dma.cycles_remaining),
    CTX_FIELD(hdma.source), CTX_FIELD(hdma.dest), CTX_FIELD(hdma.blocks_remaining), CTX_FIELD(hdma.active),
    CTX_FIELD(hdma.hblank_mode),
    CTX_FIELD(rtc.s), CTX_FIELD(rtc.m), CTX_FIELD(rtc.h), CTX_FIELD(rtc.dl), CTX_FIELD(rtc.dh),
    CTX_FIELD(rtc.latched_s), CTX_FIELD(rtc.latched_m), CTX_FIELD(rtc.latched_h), CTX_FIELD(rtc.latched_dl),
    CTX_FIELD(rtc.latched_dh), CTX_FIELD(rtc.latch_state),
    DIFF_FIELD(GBContext, "rtc.last_time", rtc.cycle_remainder),
    CTX_FIELD(rtc.active),
};
// The counts make adding or dropping a field fail to build until they are updated; 62 context plus
// 21 picture-unit fields give the 83 loads per step.
static_assert(std::size(kContextFields) == 62);

constexpr DiffField kPpuFields[] = {
    PPU_FIELD(lcdc), PPU_FIELD(stat), PPU_FIELD(scy), PPU_FIELD(scx), PPU_FIELD(ly), PPU_FIELD(lyc),
    PPU_FIELD(dma), PPU_FIELD(bgp), PPU_FIELD(obp0), PPU_FIELD(obp1), PPU_FIELD(wy), PPU_FIELD(wx),
    PPU_FIELD(bgpi), PPU_FIELD(obpi), PPU_FIELD(opri), PPU_FIELD(stat_irq_state), PPU_FIELD(mode),
    PPU_FIELD(mode_cycles), PPU_FIELD(window_line), PPU_FIELD(window_triggered), PPU_FIELD(frame_ready),
};
static_assert(std::size(kPpuFields) == 21);

// Checked at compile time, so field_value never sees a width other than 1, 2, 4 or 8 and its
// default branch is always an 8-byte load; a field of any other size stops the build.
template <size_t N>
constexpr bool loadable(const DiffField (&fields)[N]) {
    for (const DiffField& f : fields) {
        if (f.width != 1 && f.width != 2 && f.width != 4 && f.width != 8) return false;
    }
    return true;
}
static_assert(loadable(kContextFields) && loadable(kPpuFields));

#undef PPU_FIELD
#undef CTX_FIELD
#undef DIFF_FIELD

// memcpy reads the field at any alignment, and the value is zero-extended to 64 bits.
template <typename T>
uint64_t load(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

// Fixed-size loads: this runs 83 times per step.
uint64_t field_value(const void* record, const DiffField& field) {
    // The record base plus the table offset addresses the field, and the width from the table
    // picks a fixed-size load.
    const uint8_t* p = static_cast<const uint8_t*>(record) + field.offset;
    switch (field.width) {
        case 1: return *p;
        case 2: return load<uint16_t>(p);
        case 4: return load<uint32_t>(p);
        default: return load<uint64_t>(p);
    }
}

// `prefix` goes before the label: "" for context fields, "PPU field " for the picture unit's.
template <size_t N>
bool compare_fields(const void* generated, const void* interpreted, const DiffField (&fields)[N], const char* prefix,
                    char* message) {
    // Each field is read at the same offset in both records, so both must be of the record type
    // the table was built from.
    for (const DiffField& field : fields) {
        const uint64_t g = field_value(generated, field);
        const uint64_t i = field_value(interpreted, field);
        if (g == i) continue;
        // Fields of up to 4 bytes fit an unsigned int; because the loads are unsigned, a signed
        // byte holding -1 prints as 255.
        if (field.width == 8) {
            std::snprintf(message, GB_DIFF_MESSAGE_SIZE, "%s%s mismatch: %llu != %llu", prefix, field.label,
                          static_cast<unsigned long long>(g), static_cast<unsigned long long>(i));
        } else {
            std::snprintf(message, GB_DIFF_MESSAGE_SIZE, "%s%s mismatch: %u != %u", prefix, field.label,
                          static_cast<unsigned>(g), static_cast<unsigned>(i));
        }
        return false;
    }
    return true;
}

// A raw byte range inside GBPPU, compared as a whole by gb_diff_compare_region.
struct DiffBuffer {
    const char* name;
    size_t offset;
    size_t length;
};

constexpr DiffBuffer kPpuBuffers[] = {
    {"PPU framebuffer", offsetof(GBPPU, framebuffer), sizeof(GBPPU::framebuffer)},
    {"PPU color framebuffer", offsetof(GBPPU, color_framebuffer), sizeof(GBPPU::color_framebuffer)},
    {"PPU BG palette RAM", offsetof(GBPPU, bg_palette_ram), sizeof(GBPPU::bg_palette_ram)},
    {"PPU OBJ palette RAM", offsetof(GBPPU, obj_palette_ram), sizeof(GBPPU::obj_palette_ram)},
    {"PPU RGB framebuffer", offsetof(GBPPU, rgb_framebuffer), sizeof(GBPPU::rgb_framebuffer)},
};

// Only the sample pair each APU currently reports is compared, not its internal state; both APUs
// absent counts as equal.
bool compare_audio(const GBContext* generated, const GBContext* interpreted, char* message) {
    if (!generated->apu && !interpreted->apu) return true;
    // One side lacking an APU is reported before any sample is read.
    if (!generated->apu || !interpreted->apu) {
        std::snprintf(message, GB_DIFF_MESSAGE_SIZE, "APU presence mismatch");
        return false;
    }
    int16_t gl = 0, gr = 0, il = 0, ir = 0;
    gb_audio_get_samples(generated->apu, &gl, &gr);
    gb_audio_get_samples(interpreted->apu, &il, &ir);
    if (gl == il && gr == ir) return true;
    std::snprintf(message, GB_DIFF_MESSAGE_SIZE, "audio sample mismatch: (%d,%d) != (%d,%d)", gl, gr, il, ir);
    return false;
}

// The ERAM sizes are matched first so one length serves both sides. The && chain stops at the
// first differing region, leaving its message, and ERAM is skipped when it is empty.
bool compare_memories(const GBContext* generated, const GBContext* interpreted, char* message) {
    if (generated->eram_size != interpreted->eram_size) {
        std::snprintf(message, GB_DIFF_MESSAGE_SIZE, "eram_size mismatch: %zu != %zu",
                      static_cast<size_t>(generated->eram_size), static_cast<size_t>(interpreted->eram_size));
        return false;
    }
    return gb_diff_compare_region("WRAM", generated->wram, interpreted->wram, GB_WRAM_SIZE, message) &&
           gb_diff_compare_region("VRAM", generated->vram, interpreted->vram, GB_VRAM_SIZE, message) &&
           gb_diff_compare_region("OAM", generated->oam, interpreted->oam, GB_OAM_SIZE, message) &&
           gb_diff_compare_region("HRAM", generated->hram, interpreted->hram, GB_HRAM_SIZE, message) &&
           gb_diff_compare_region("IO", generated->io, interpreted->io, GB_IO_SIZE, message) &&
           (generated->eram_size == 0 ||
            gb_diff_compare_region("ERAM", generated->eram, interpreted->eram,
                                   static_cast<size_t>(generated->eram_size), message));
}

}  // namespace

// Both pointers null counts as equal and one null as a mismatch; a zero length compares equal.
bool gb_diff_compare_region(const char* name, const uint8_t* generated, const uint8_t* interpreted, size_t length,
                            char message[GB_DIFF_MESSAGE_SIZE]) {
    if (!generated && !interpreted) return true;
    if (!generated || !interpreted) {
        std::snprintf(message, GB_DIFF_MESSAGE_SIZE, "%s presence mismatch", name);
        return false;
    }
    // memcmp finds equal regions fast; only a difference is walked byte by byte.
    if (std::memcmp(generated, interpreted, length) == 0) return true;
    // The scan needs no bound: memcmp already found a difference within length, so it stops before
    // the end. Example: WRAM regions whose first difference is 3C against 00 at 0x1A2 report "WRAM
    // mismatch at offset 0x1A2: 3C != 00".
    size_t offset = 0;
    while (generated[offset] == interpreted[offset]) ++offset;
    std::snprintf(message, GB_DIFF_MESSAGE_SIZE, "%s mismatch at offset 0x%zX: %02X != %02X", name, offset,
                  generated[offset], interpreted[offset]);
    return false;
}

// The PPU fields are compared first; the framebuffers and palette RAM are compared only when
// compare_memory is set, in kPpuBuffers order.
bool gb_diff_compare_ppu(const GBContext* generated, const GBContext* interpreted, bool compare_memory,
                         char message[GB_DIFF_MESSAGE_SIZE]) {
    const GBPPU* g = generated->ppu;
    const GBPPU* i = interpreted->ppu;
    if (!g && !i) return true;
    if (!g || !i) {
        std::snprintf(message, GB_DIFF_MESSAGE_SIZE, "PPU presence mismatch");
        return false;
    }
    if (!compare_fields(g, i, kPpuFields, "PPU field ", message)) return false;
    if (!compare_memory) return true;
    // Each buffer's offset is applied to both PPU records, so the same bytes of each are compared.
    for (const DiffBuffer& buffer : kPpuBuffers) {
        if (!gb_diff_compare_region(buffer.name, reinterpret_cast<const uint8_t*>(g) + buffer.offset,
                                    reinterpret_cast<const uint8_t*>(i) + buffer.offset, buffer.length, message)) {
            return false;
        }
    }
    return true;
}

// message is written only when the result is false; on success it is left as the caller passed it.
bool gb_diff_compare_contexts(const GBContext* generated, const GBContext* interpreted, bool compare_memory,
                              char message[GB_DIFF_MESSAGE_SIZE]) {
    return compare_fields(generated, interpreted, kContextFields, "", message) &&
           gb_diff_compare_ppu(generated, interpreted, compare_memory, message) &&
           compare_audio(generated, interpreted, message) &&
           (!compare_memory || compare_memories(generated, interpreted, message));
}

// F is rebuilt from the four flags as Z 0x80, N 0x40, H 0x20 and C 0x10, so Z and C set print
// F=90. PC is shown as bank:address, with the bank that gb_resolve_rom_bank gives for it.
void gb_diff_print_state(FILE* out, const char* label, const GBContext* ctx) {
    const unsigned f = (ctx->f_z ? 0x80u : 0u) | (ctx->f_n ? 0x40u : 0u) | (ctx->f_h ? 0x20u : 0u) |
                       (ctx->f_c ? 0x10u : 0u);
    std::fprintf(out,
                 "[DIFF] %s PC=%03X:%04X SP=%04X A=%02X B=%02X C=%02X D=%02X E=%02X H=%02X L=%02X F=%02X IME=%u "
                 "IME_PENDING=%u HALT=%u STOP=%u STOP_MODE=%u HALT_BUG=%u DS=%u DS_REM=%u ROM=%03X RAM=%02X "
                 "WRAM=%u VRAM=%u DMA=%u/%u HDMA=%04X->%04X/%u CYC=%u FRAME=%u DIV=%04X\n",
                 label, gb_resolve_rom_bank(ctx, ctx->pc), ctx->pc, ctx->sp, ctx->a, ctx->b, ctx->c, ctx->d, ctx->e,
                 ctx->h, ctx->l, f, ctx->ime, ctx->ime_pending, ctx->halted, ctx->stopped, ctx->stop_mode_active,
                 ctx->halt_bug, ctx->cgb_double_speed, ctx->cgb_system_cycle_remainder, ctx->rom_bank, ctx->ram_bank,
                 ctx->wram_bank, ctx->vram_bank, ctx->dma.progress, ctx->dma.cycles_remaining, ctx->hdma.source,
                 ctx->hdma.dest, ctx->hdma.blocks_remaining, ctx->cycles, ctx->frame_cycles, ctx->div_counter);
}

// Reads eight bytes through this context's own bus; the 16-bit cast wraps, so addr 0xFFFC reads
// 0xFFFC-0xFFFF and then 0x0000-0x0003.
void gb_diff_print_code_bytes(FILE* out, const char* label, GBContext* ctx, uint16_t addr) {
    std::fprintf(out, "[DIFF] %s bytes at %03X:%04X:", label, gb_resolve_rom_bank(ctx, addr), addr);
    for (uint16_t k = 0; k < 8; ++k) std::fprintf(out, " %02X", gb_read8(ctx, static_cast<uint16_t>(addr + k)));
    std::fputc('\n', out);
}

// Prints the step and opcode, the message and both register states, then the code bytes when pc is
// 0x8000 or above.
void gb_diff_print_mismatch(FILE* out, uint64_t step, uint16_t bank, uint16_t pc, const uint8_t opcode[3],
                            const char* message, GBContext* generated, GBContext* interpreted) {
    std::fprintf(out, "[DIFF] Mismatch at step %llu before %03X:%04X opcode=%02X %02X %02X\n",
                 static_cast<unsigned long long>(step), bank, pc, opcode[0], opcode[1], opcode[2]);
    std::fprintf(out, "[DIFF] %s\n", message);
    gb_diff_print_state(out, "Generated", generated);
    gb_diff_print_state(out, "Interpreter", interpreted);
    // Code outside the cartridge can differ between the two sides, so show what each one sees.
    if (pc >= 0x8000) {
        gb_diff_print_code_bytes(out, "Generated", generated, pc);
        gb_diff_print_code_bytes(out, "Interpreter", interpreted, pc);
    }
}
