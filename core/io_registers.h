// The I/O registers by name: each is its index into the context's io block, and register r of the I/O page sits
// at address GB_IO_BASE + r. IE is kept after the page, at index 0x80, though its address is FFFF.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint16_t GB_IO_BASE = 0xFF00;
inline constexpr uint16_t GB_IE_ADDRESS = 0xFFFF;

constexpr uint16_t gb_io_address(uint8_t reg) { return static_cast<uint16_t>(GB_IO_BASE + reg); }

// Joypad, serial port, timer and interrupt request.
inline constexpr uint8_t GB_IO_P1 = 0x00;
inline constexpr uint8_t GB_IO_SB = 0x01;
inline constexpr uint8_t GB_IO_SC = 0x02;
inline constexpr uint8_t GB_IO_DIV = 0x04;
inline constexpr uint8_t GB_IO_TIMA = 0x05;
inline constexpr uint8_t GB_IO_TMA = 0x06;
inline constexpr uint8_t GB_IO_TAC = 0x07;
inline constexpr uint8_t GB_IO_IF = 0x0F;

// Sound unit: channels 1-4, mixer and power, then wave RAM (FF10-FF3F).
inline constexpr uint8_t GB_IO_NR10 = 0x10;
inline constexpr uint8_t GB_IO_NR11 = 0x11;
inline constexpr uint8_t GB_IO_NR12 = 0x12;
inline constexpr uint8_t GB_IO_NR13 = 0x13;
inline constexpr uint8_t GB_IO_NR14 = 0x14;
inline constexpr uint8_t GB_IO_NR21 = 0x16;
inline constexpr uint8_t GB_IO_NR22 = 0x17;
inline constexpr uint8_t GB_IO_NR23 = 0x18;
inline constexpr uint8_t GB_IO_NR24 = 0x19;
inline constexpr uint8_t GB_IO_NR30 = 0x1A;
inline constexpr uint8_t GB_IO_NR31 = 0x1B;
inline constexpr uint8_t GB_IO_NR32 = 0x1C;
inline constexpr uint8_t GB_IO_NR33 = 0x1D;
inline constexpr uint8_t GB_IO_NR34 = 0x1E;
inline constexpr uint8_t GB_IO_NR41 = 0x20;
inline constexpr uint8_t GB_IO_NR42 = 0x21;
inline constexpr uint8_t GB_IO_NR43 = 0x22;
inline constexpr uint8_t GB_IO_NR44 = 0x23;
inline constexpr uint8_t GB_IO_NR50 = 0x24;
inline constexpr uint8_t GB_IO_NR51 = 0x25;
inline constexpr uint8_t GB_IO_NR52 = 0x26;
inline constexpr uint8_t GB_IO_WAVE_RAM = 0x30;
inline constexpr uint8_t GB_IO_WAVE_RAM_LAST = 0x3F;

// Picture unit and OAM DMA.
inline constexpr uint8_t GB_IO_LCDC = 0x40;
inline constexpr uint8_t GB_IO_STAT = 0x41;
inline constexpr uint8_t GB_IO_SCY = 0x42;
inline constexpr uint8_t GB_IO_SCX = 0x43;
inline constexpr uint8_t GB_IO_LY = 0x44;
inline constexpr uint8_t GB_IO_LYC = 0x45;
inline constexpr uint8_t GB_IO_DMA = 0x46;
inline constexpr uint8_t GB_IO_BGP = 0x47;
inline constexpr uint8_t GB_IO_OBP0 = 0x48;
inline constexpr uint8_t GB_IO_OBP1 = 0x49;
inline constexpr uint8_t GB_IO_WY = 0x4A;
inline constexpr uint8_t GB_IO_WX = 0x4B;

// CGB: speed switch, VRAM bank, HDMA, infrared port, palettes, object priority, WRAM bank.
inline constexpr uint8_t GB_IO_KEY1 = 0x4D;
inline constexpr uint8_t GB_IO_VBK = 0x4F;
inline constexpr uint8_t GB_IO_HDMA1 = 0x51;
inline constexpr uint8_t GB_IO_HDMA2 = 0x52;
inline constexpr uint8_t GB_IO_HDMA3 = 0x53;
inline constexpr uint8_t GB_IO_HDMA4 = 0x54;
inline constexpr uint8_t GB_IO_HDMA5 = 0x55;
inline constexpr uint8_t GB_IO_RP = 0x56;
inline constexpr uint8_t GB_IO_BCPS = 0x68;
inline constexpr uint8_t GB_IO_BCPD = 0x69;
inline constexpr uint8_t GB_IO_OCPS = 0x6A;
inline constexpr uint8_t GB_IO_OCPD = 0x6B;
inline constexpr uint8_t GB_IO_OPRI = 0x6C;
inline constexpr uint8_t GB_IO_SVBK = 0x70;
// Undocumented CGB registers, known only by their addresses.
inline constexpr uint8_t GB_IO_FF72 = 0x72;
inline constexpr uint8_t GB_IO_FF73 = 0x73;
inline constexpr uint8_t GB_IO_FF74 = 0x74;
inline constexpr uint8_t GB_IO_FF75 = 0x75;
inline constexpr uint8_t GB_IO_PCM12 = 0x76;
inline constexpr uint8_t GB_IO_PCM34 = 0x77;

inline constexpr uint8_t GB_IO_IE = 0x80;
inline constexpr size_t GB_IO_SIZE = 0x81;

// Interrupt sources: their bits in IF and IE.
inline constexpr uint8_t GB_INT_VBLANK = 0x01;
inline constexpr uint8_t GB_INT_STAT = 0x02;
inline constexpr uint8_t GB_INT_TIMER = 0x04;
inline constexpr uint8_t GB_INT_SERIAL = 0x08;
inline constexpr uint8_t GB_INT_JOYPAD = 0x10;
inline constexpr uint8_t GB_INT_MASK = 0x1F;
