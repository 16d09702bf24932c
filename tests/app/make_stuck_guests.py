#!/usr/bin/env python3
"""Writes three 32 KiB images whose programs never let a frame complete or the CPU go on:

header_only.gb   only a header, every other byte 0xFF (RST 38 over and over: the stack sweeps all memory and,
                 on the CGB, switches the LCD off for good); the CGB flag 0xFF
lcd_off_stop.gb  switches the LCD off, disables every interrupt and executes STOP, with no button to wake it
lcd_toggle.gb    switches the LCD on, waits most of a frame and switches it off again for a few cycles, over and
                 over: the picture unit never reaches line 144
"""
import sys

LOGO = bytes.fromhex(
    "CEED6666CC0D000B03730083000C000D0008111F8889000EDCCC6EE6DDDDD999BBBB67636E0EECCCDDDC999FBBB9333E")


def image(fill, title, cgb_flag, code):
    rom = bytearray([fill] * 0x8000)
    rom[0x100:0x100 + len(code)] = code
    rom[0x104:0x134] = LOGO
    rom[0x134:0x143] = title.ljust(15, b"\0")
    rom[0x143] = cgb_flag
    rom[0x144:0x14D] = bytes(9)  # no controller, no RAM
    rom[0x14D] = -sum(rom[0x134:0x14D]) - 25 & 0xFF
    return rom


def main(out_dir):
    header_only = image(0xFF, b"HEADERONLY", 0xFF, b"")
    # NOP; JP 0x0150 keeps the header out of the instruction stream, as cartridges do.
    lcd_off_stop = image(0x00, b"LCDOFFSTOP", 0x80, bytes([0x00, 0xC3, 0x50, 0x01]))
    # 0x150: XOR A; LDH (0x40),A; LDH (0xFF),A; STOP; JR back to the STOP
    lcd_off_stop[0x150:0x159] = bytes([0xAF, 0xE0, 0x40, 0xE0, 0xFF, 0x10, 0x00, 0x18, 0xFC])
    lcd_toggle = image(0x00, b"LCDTOGGLE", 0x80, bytes([0x00, 0xC3, 0x50, 0x01]))
    # 0x150: LD E,0x91; LD A,E; LDH (0x40),A
    # 0x155: LD BC,0x0800
    # 0x158: DEC BC; LD A,B; OR C; JR NZ,0x158 (2048 rounds of 28 cycles, well short of line 144)
    # 0x15D: XOR A; LDH (0x40),A; LD A,E; LDH (0x40),A; JR 0x155 (off for a few cycles)
    lcd_toggle[0x150:0x165] = bytes([0x1E, 0x91, 0x7B, 0xE0, 0x40,
                                     0x01, 0x00, 0x08,
                                     0x0B, 0x78, 0xB1, 0x20, 0xFB,
                                     0xAF, 0xE0, 0x40, 0x7B, 0xE0, 0x40, 0x18, 0xF0])
    for name, rom in (("header_only.gb", header_only), ("lcd_off_stop.gb", lcd_off_stop),
                      ("lcd_toggle.gb", lcd_toggle)):
        with open(f"{out_dir}/{name}", "wb") as f:
            f.write(rom)


if __name__ == "__main__":
    main(sys.argv[1])
