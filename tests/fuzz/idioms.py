#!/usr/bin/env python3
"""Small cartridges of idioms real games use, each built so that code kept in the wrong bank prints another byte
than the console would. Each prints what it is expected to print on the console and ends.

usage: idioms.py NAME OUTPUT   (NAME: one of IDIOMS)
"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import kit  # noqa: E402
from sm83asm import Lo, Hi  # noqa: E402


def banked_tail(rom, addr, marks):
    """At `addr` of each bank in marks (bank -> byte): print that bank's byte and return."""
    for bank, mark in marks.items():
        rom.asm(bank, addr).ld("a", mark).call("print_a").ret()


def midroutine():
    """A routine entered in its middle from home code that no longer knows the mapped bank: bank 1's routine maps
    bank 1 and goes on after the store, but home code enters at the store with A = 2 (directly, through JP (HL),
    through PUSH + RET), or at a store through HL with HL = 2000. Bank 2 has code of its own after each store. Each
    way in has a copy of the routine to itself, so that what the translator learns from one does not help another."""
    rom = kit.new_rom(8, 0x01)
    a = kit.home(rom)
    reg = kit.bank_register(rom)
    for i, way in enumerate(("call", "jp_hl", "ret", "hl")):
        b1 = rom.asm(1, 0x4000 + 0x100 * i)
        if way == "hl":
            b1.label(way).ld("hl", 0xC000).label(way + "_store").ld("(hl)", "a")
        else:
            b1.label(way).ld("a", 1).label(way + "_store").ld_mem(reg, "a")
        banked_tail(rom, b1.pc, {1: 0x11 + i, 2: 0x21 + i})

    a.label("main")
    for way in ("call", "jp_hl", "ret", "hl"):
        a.ld("a", 1).ld_mem(reg, "a").call(way)  # 1i; bank 1 stays mapped, but home code no longer knows it
        a.ld("a", 2)
        if way == "call":
            a.call("call_store")  # 21
        elif way == "jp_hl":
            a.ld("hl", "jp_hl_store").call("jump_hl")  # 22
        elif way == "ret":
            a.ld("hl", "ret_back").push("hl").ld("hl", "ret_store").push("hl").ret()  # 23
            a.label("ret_back")
        else:
            a.ld("hl", reg).call("hl_store")  # 24
    a.jp("the_end")
    a.label("jump_hl").jp_hl()
    return rom


def stale_state():
    """An entry first reached through JP (HL) with HL known; rounds of discovery later, code found only through that
    entry (bank 2 after its bank switch, then a home routine) reveals another way to the same JP (HL), with HL read
    from RAM. The entry's literal LD A,2 / LD (2000),A must still end in bank 2, both times."""
    rom = kit.new_rom(8, 0x01)
    a = kit.home(rom)
    reg = kit.bank_register(rom)
    b1 = rom.asm(1, 0x4000)
    b1.label("known_hl").ld("hl", "target")
    for _ in range(70):  # more than the short paths that the discovery of computed jumps follows
        b1.inc("c")
    b1.jp("jump_hl")
    b1 = rom.asm(1, 0x4060)
    b1.label("jump_hl").jp_hl()
    b1 = rom.asm(1, 0x4070)
    b1.label("loaded_hl").ld_a_mem(0xC000).ld("l", "a").ld_a_mem(0xC001).ld("h", "a").jp("jump_hl")
    b1 = rom.asm(1, 0x4100)
    b1.label("target").ld("a", 2).ld_mem(reg, "a")
    banked_tail(rom, 0x4105, {1: 0x11})
    b2 = rom.asm(2, 0x4105)  # the first time, goes on to `late`, which comes back here through the JP (HL)
    b2.ld("a", 0x22).call("print_a").ld_a_mem(0xC002).inc("a").ld_mem(0xC002, "a").alu("cp", 1).call("late", "z")
    b2.ret()

    a.label("main")
    a.ld("a", Lo("target")).ld_mem(0xC000, "a").ld("a", Hi("target")).ld_mem(0xC001, "a")
    a.alu("xor", "a").ld_mem(0xC002, "a")
    a.ld("a", 1).ld_mem(reg, "a").call("known_hl")  # 22 22
    a.jp("the_end")
    a.label("late").ld("a", 1).ld_mem(reg, "a").ld("hl", "loaded_hl").push("hl").ret()
    return rom


def home_bank_switch(multicart):
    """MBC1 of 64 banks (or a multicart) in mode 1: the upper bank bits map bank 0x20 (0x10) at 0x0000, a copy of the
    home bank whose `which_home` prints another byte. Home code goes on in the copy."""
    rom = kit.new_rom(64, 0x01)
    a = kit.home(rom)
    a.label("main")
    a.call("which_home")  # 00
    a.ld("a", 1).ld_mem(0x6000, "a")  # mode 1
    a.ld("a", 1).ld_mem(0x4000, "a")  # upper bits 1
    a.call("which_home")  # 20 (10 on a multicart)
    a.alu("xor", "a").ld_mem(0x4000, "a")
    a.call("which_home")  # 00
    a.jp("the_end")
    a.label("which_home").ld("a", 0x00).label("which_home_end").call("print_a").ret()
    rom.finish()
    # A multicart holds four games of 256 KiB, each with its header.
    for copy in (0x10, 0x20, 0x30) if multicart else (0x20,):
        rom.data[copy * 0x4000:copy * 0x4000 + 0x4000] = rom.data[0:0x4000]
        rom.data[copy * 0x4000 + rom.labels["which_home"] + 1] = copy
    return rom


def interrupt_between():
    """EI / LD A,1 / LD (2000),A in bank 1 with the timer interrupt already requested: it is taken after LD A,1 and
    its handler sets A to 2, so the store maps bank 2."""
    rom = kit.new_rom(8, 0x01)
    a = kit.home(rom)
    reg = kit.bank_register(rom)
    rom.asm(0, 0x0050).ld("a", 2).reti()
    b1 = rom.asm(1, 0x4000)
    b1.ld("a", 0x04).ldh_out(kit.IE).ldh_out(kit.IF)
    b1.ei().ld("a", 1).ld_mem(reg, "a")
    banked_tail(rom, b1.pc, {1: 0x11, 2: 0x22})
    a.label("main")
    a.ld("a", 1).ld_mem(reg, "a").call(0x4000)  # 22
    a.jp("the_end")
    return rom


def mbc5_high_bank():
    """MBC5 of 512 banks whose code runs in bank 0x105 while the program is discovered."""
    rom = kit.new_rom(512, 0x19)
    a = kit.home(rom)
    banked_tail(rom, 0x4000, {0x105: 0x15})
    a.label("main")
    a.ld("a", 1).ld_mem(0x3000, "a").ld("a", 0x05).ld_mem(0x2000, "a").call(0x4000)  # 15
    a.alu("xor", "a").ld_mem(0x3000, "a")
    a.jp("the_end")
    return rom


IDIOMS = {
    "midroutine": midroutine,
    "stale_state": stale_state,
    "mbc1_home": lambda: home_bank_switch(False),
    "mbc1_multicart_home": lambda: home_bank_switch(True),
    "interrupt_between": interrupt_between,
    "mbc5_high_bank": mbc5_high_bank,
}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in IDIOMS:
        sys.exit("usage: idioms.py {%s} OUTPUT" % ",".join(IDIOMS))
    rom = IDIOMS[sys.argv[1]]()
    rom.finish()  # again after a copied bank: the header's checksum covers it
    out = Path(sys.argv[2])
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_bytes(rom.image())


if __name__ == "__main__":
    main()
