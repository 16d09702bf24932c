// Stands in for a translated cartridge image in the driver's process tests: a small image, its default
// configuration, and a dispatcher that runs one native routine instead of translated code. The routine sends
// "T=<cartridge type> <header title>" and then the text of FAKE_GAME_SERIAL over the serial port, one byte per
// transfer, and halts for good with no interrupt enabled, so frames keep completing.
// FAKE_GAME_LCD_OFF=<cycles> switches the LCD off for that long after the text, before halting, so that one
// frame lasts several frame lengths.
// FAKE_GAME_FAIL_ALLOC=<size> makes the second allocation of exactly that many bytes fail: the start-up dialog's
// buffer is the first, the context's copy of the picked image the second.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "generated/exports.h"
#include "core/bus.h"
#include "core/cartridge.h"
#include "core/clock.h"
#include "core/context.h"
#include "generated/dispatch.h"

#define Z16 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
#define Z64 Z16, Z16, Z16, Z16
#define Z256 Z64, Z64, Z64, Z64

// 128 KiB, cartridge type 0 (no controller, no RAM), title "FAKEGAME"; everything after the header is zero.
extern const uint8_t rom_data[0x20000] = {
    Z256,
    0x00, 0xC3, 0x50, 0x01,                               // 0x100: NOP; JP 0x0150
    Z16, Z16, Z16,                                        // 0x104: logo, unused here
    'F', 'A', 'K', 'E', 'G', 'A', 'M', 'E', 0, 0, 0, 0, 0, 0, 0, 0,  // 0x134: title and CGB flag
    0, 0, 0, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0xB4, 0x00, 0x00,   // 0x144..0x14F
};
extern const uint64_t rom_size = sizeof(rom_data);
// The stand-in's "code" is the jump at 0x100; the cartridge type goes with it.
extern const GBImageSpan Orlenvale_translated_spans[2] = {{0x100, 4}, {0x147, 1}};
extern const uint32_t Orlenvale_translated_span_count = 2;

const GBConfig* Orlenvale_default_config(void) {
    static GBConfig config = [] {
        GBConfig c;
        gb_default_config(&c);
        // The colour support bytes come from the environment so tests can play every kind of cartridge.
        const char* cgb = std::getenv("FAKE_GAME_CGB");
        if (cgb && std::strcmp(cgb, "supported") == 0) c.cgb_supported = 1;
        if (cgb && std::strcmp(cgb, "required") == 0) c.cgb_supported = c.cgb_required = 1;
        return c;
    }();
    return &config;
}

void Orlenvale_init(GBContext* ctx) {
    gb_context_load_rom(ctx, rom_data, rom_size);
    ctx->mbc_type = rom_data[0x147];
    gb_context_reset(ctx, true);
}

#if defined(FAKE_GAME_EXECUTABLE) && !defined(__SANITIZE_ADDRESS__)
extern "C" void* __libc_malloc(size_t size);

extern "C" void* malloc(size_t size) {
    static std::atomic<int> matches{0};
    // Small requests never fail and never read the environment, so start-up before main is unaffected.
    if (size >= 0x10000) {
        const char* fail = std::getenv("FAKE_GAME_FAIL_ALLOC");
        if (fail && std::strtoull(fail, nullptr, 0) == size && ++matches == 2) return nullptr;
    }
    return __libc_malloc(size);
}
#endif

namespace {

constexpr uint16_t kProgramStart = 0x0100;

std::string message(GBContext* ctx) {
    char type[8];
    std::snprintf(type, sizeof(type), "T=%02X ", ctx->mbc_type);
    std::string text = type;
    for (uint16_t a = 0x134; a < 0x144; ++a) {
        const uint8_t c = gb_read8(ctx, a);
        if (c == 0 || c == 0xFF) break;
        text += static_cast<char>(c);
    }
    if (const char* extra = std::getenv("FAKE_GAME_SERIAL")) text += extra;
    return text;
}

}  // namespace

// pc counts the bytes sent so far from 0x0100, then the LCD-off stretch, so the routine resumes wherever the
// scheduler stopped it.
void gb_dispatch(GBContext* ctx, uint16_t pc) {
    static uint64_t lcd_on_at = 0;
    ctx->pc = pc;
    const std::string text = message(ctx);
    const char* off = std::getenv("FAKE_GAME_LCD_OFF");
    const uint64_t off_cycles = off ? std::strtoull(off, nullptr, 10) : 0;
    while (!ctx->stopped) {
        if (ctx->io[0x02] & 0x80) {
            gb_tick(ctx, 4);
            continue;
        }
        const size_t step = static_cast<size_t>(ctx->pc - kProgramStart);
        if (step < text.size()) {
            gb_write8(ctx, 0xFF01, static_cast<uint8_t>(text[step]));
            gb_write8(ctx, 0xFF02, 0x81);
            ++ctx->pc;
        } else if (step == text.size() && off_cycles) {
            gb_write8(ctx, 0xFF40, gb_read8(ctx, 0xFF40) & 0x7F);
            lcd_on_at = ctx->total_cycles + off_cycles;
            ++ctx->pc;
        } else if (step == text.size() + 1 && off_cycles) {
            if (ctx->total_cycles >= lcd_on_at) {
                gb_write8(ctx, 0xFF40, gb_read8(ctx, 0xFF40) | 0x80);
                ++ctx->pc;
            }
        } else {
            ctx->halted = 1;
            gb_tick(ctx, 4);
            return;
        }
        gb_tick(ctx, 4);
    }
}
