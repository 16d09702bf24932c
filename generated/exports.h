// What the translated code of a cartridge exports to the rest of the program.
#pragma once

#include <cstdint>

struct GBConfig;
struct GBContext;

// The compiled-in cartridge image.
extern const uint8_t rom_data[];
extern const uint64_t rom_size;

// A stretch of the image: `length` bytes from `offset`.
struct GBImageSpan {
    uint32_t offset;
    uint32_t length;
};

// The stretches of the compiled-in image that the translated code was made from, ascending and apart: its
// instructions' bytes and the header bytes the translation depends on. The rest is data read at run time.
extern const GBImageSpan Orlenvale_translated_spans[];
extern const uint32_t Orlenvale_translated_span_count;

// The default configuration generated with the cartridge; callers copy it before changing it.
const GBConfig* Orlenvale_default_config();

// Loads the compiled-in image into the context and resets the machine to its power-on state.
void Orlenvale_init(GBContext* ctx);

// Entry thunks of the restart and interrupt vectors and of the game start.
void rst_00(GBContext* ctx);
void rst_08(GBContext* ctx);
void rst_10(GBContext* ctx);
void rst_18(GBContext* ctx);
void rst_20(GBContext* ctx);
void rst_28(GBContext* ctx);
void rst_30(GBContext* ctx);
void rst_38(GBContext* ctx);
void int_vblank(GBContext* ctx);
void int_lcd_stat(GBContext* ctx);
void int_timer(GBContext* ctx);
void int_serial(GBContext* ctx);
void int_joypad(GBContext* ctx);
void gb_main(GBContext* ctx);
