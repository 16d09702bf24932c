// DMG hardware registers and a few helpers for sdcc (-msm83).
#ifndef ORLENVALE_HW_H
#define ORLENVALE_HW_H

#include <stdint.h>

// With sdcc, __sfr __at(n) names the I/O register at 0xFF00 + n.
__sfr __at(0x00) P1;
__sfr __at(0x04) DIV;
__sfr __at(0x05) TIMA;
__sfr __at(0x06) TMA;
__sfr __at(0x07) TAC;
__sfr __at(0x0F) IF;
__sfr __at(0x10) NR10;
__sfr __at(0x11) NR11;
__sfr __at(0x12) NR12;
__sfr __at(0x13) NR13;
__sfr __at(0x14) NR14;
__sfr __at(0x16) NR21;
__sfr __at(0x17) NR22;
__sfr __at(0x18) NR23;
__sfr __at(0x19) NR24;
__sfr __at(0x1A) NR30;
__sfr __at(0x1B) NR31;
__sfr __at(0x1C) NR32;
__sfr __at(0x1D) NR33;
__sfr __at(0x1E) NR34;
__sfr __at(0x20) NR41;
__sfr __at(0x21) NR42;
__sfr __at(0x22) NR43;
__sfr __at(0x23) NR44;
__sfr __at(0x24) NR50;
__sfr __at(0x25) NR51;
__sfr __at(0x26) NR52;
__sfr __at(0x40) LCDC;
__sfr __at(0x41) STAT;
__sfr __at(0x42) SCY;
__sfr __at(0x43) SCX;
__sfr __at(0x44) LY;
__sfr __at(0x45) LYC;
__sfr __at(0x47) BGP;
__sfr __at(0x48) OBP0;
__sfr __at(0x49) OBP1;
__sfr __at(0x4A) WY;
__sfr __at(0x4B) WX;
// Offset 0xFF gives the interrupt enable register at 0xFFFF.
__sfr __at(0xFF) IE;

#define WAVE_RAM ((volatile uint8_t*)0xFF30)

// LCDC bits
#define LCDC_ON 0x80
#define LCDC_WIN_9C00 0x40
#define LCDC_WIN_ON 0x20
#define LCDC_TILES_8000 0x10
#define LCDC_BG_9C00 0x08
#define LCDC_OBJ_8X16 0x04
#define LCDC_OBJ_ON 0x02
#define LCDC_BG_ON 0x01

// Interrupt bits (IE / IF)
#define INT_VBLANK 0x01
#define INT_STAT 0x02
#define INT_TIMER 0x04
#define INT_SERIAL 0x08
#define INT_JOYPAD 0x10

// MBC3 registers
#define MBC_RAM_ENABLE (*(volatile uint8_t*)0x0000)
#define MBC_ROM_BANK (*(volatile uint8_t*)0x2000)
#define MBC_RAM_SELECT (*(volatile uint8_t*)0x4000)
#define MBC_CLOCK_LATCH (*(volatile uint8_t*)0x6000)
#define SRAM ((volatile uint8_t*)0xA000)

#define VRAM_TILES ((uint8_t*)0x8000)
#define BG_MAP 0x9800u
#define WIN_MAP 0x9C00u

// Joypad bits as read_joypad() packs them
#define J_RIGHT 0x01
#define J_LEFT 0x02
#define J_UP 0x04
#define J_DOWN 0x08
#define J_A 0x10
#define J_B 0x20
#define J_SELECT 0x40
#define J_START 0x80

// HALT sleeps until an interrupt is pending; with interrupts disabled the program could stall
// there.
#define HALT() __asm__("halt")
#define DI() __asm__("di")
#define EI() __asm__("ei")

#endif
