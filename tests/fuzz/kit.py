"""What every test program built here shares: the start at 0x0100, a routine that sends A over the serial port, the
end of the program, and a crash marker at RST 38 (the byte that fills unused ROM).

Programs report over the serial port only, so that the chained check, which compares the bytes sent, sees where
each run went.
"""

from sm83asm import Rom

SB, SC, IF, IE = 0x01, 0x02, 0x0F, 0xFF
DIV, TIMA, TMA, TAC = 0x04, 0x05, 0x06, 0x07
LCDC, STAT, LY, LYC = 0x40, 0x41, 0x44, 0x45
STACK_TOP = 0xE000
CRASH_MARK = 0xEE
END_MARK = b"END"


def bank_register(rom):
    """Where the low bank bits are written."""
    return 0x2100 if rom.mbc_type in (0x05, 0x06) else 0x2000


def home(rom, main="main"):
    """The start (DI, stack, then `main`), `print_a` (sends A, keeps every register but F), `the_end` and the crash
    marker. Code from 0x0150 on; returns the Asm positioned after it."""
    a = rom.asm(0, 0x0038)  # RST 38: unused ROM, a run gone astray
    a.ld("a", CRASH_MARK).call("print_a").jp("the_end")
    a = rom.asm(0, 0x0100)
    a.nop().jp("start")
    a = rom.asm(0, 0x0150)
    a.label("start").di().ld("sp", STACK_TOP).jp(main)
    # The previous byte goes first; the last one completes while the program halts. The transfer starts without
    # A, which an interrupt handler may set.
    a.label("print_a").push("af")
    a.label("print_wait").ldh_in(SC).cb("bit", "a", 7).jr("print_wait", "nz")
    a.pop("af").ldh_out(SB).push("hl").ld("hl", 0xFF00 + SC).ld("(hl)", 0x81).pop("hl").ret()
    a.label("the_end")
    for ch in END_MARK:
        a.ld("a", ch).call("print_a")
    a.label("end_halt").di().alu("xor", "a").ldh_out(IE).halt().nop().jr("end_halt")
    return a


def new_rom(banks, mbc_type, **kw):
    return Rom(banks, mbc_type, **kw)
