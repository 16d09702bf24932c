#!/usr/bin/env python3
"""Writes the SM83 assembly of the exerciser cartridge.

The exerciser runs every one of the 500 defined opcodes from ROM, in the home bank and in each switchable bank, with
operands and flags drawn from a fixed pseudo-random sequence, between sections that touch every memory area and I/O
register class, take interrupts, HALT, STOP and use every conditional transfer both ways. It loops forever and is
fully deterministic, so two execution paths that agree instruction by instruction agree on its whole run.

Each instruction under test sits behind a label T_<bank>_<opcode>_<n>; build_exerciser.py checks the assembled bytes
at those labels, so the cartridge is known to contain all 500 opcodes in every bank.
"""

import sys
from pathlib import Path

BANKS = 4  # bank 0 (home) and switchable banks 1-3

STACK_TOP = 0xDFF0
SUITE_SP = STACK_TOP - 2    # the opcode suites run one call below the main loop
SCRATCH = 0xC200            # WRAM scratch for pointer targets
COUNTERS = 0xC100           # interrupt and loop counters
RAM_ROUTINE = 0xD800        # a routine copied into WRAM and run there
# Words and bytes in the counter area for the transfers the translator cannot follow.
BANK_POINTER = COUNTERS + 12   # 0x2000, the bank register, as a pointer read from RAM
HOP_BANK = COUNTERS + 14       # the bank that the hop maps under its own feet
SITE_POINTER = COUNTERS + 15   # the address of home_call_site, for a computed jump
LANDED = COUNTERS + 17         # one counter per bank: the hop landed there
CALLED = COUNTERS + 21         # one counter per bank: home_call_site's call ran there
JUMP_TABLE_COUNTER = COUNTERS + 25
# In every switchable bank: the hop, whose store through BANK_POINTER maps HOP_BANK, and where each bank's own tail
# (HOP_LANDING, the next instruction) counts the landing; and a short routine that counts a call.
HOP = 0x7E00
HOP_LANDING = HOP + 12
BANK_COUNT = 0x7E20
HRAM_SCRATCH = 0xFFA0
DMA_ROUTINE = 0xFF80

REG8 = ["b", "c", "d", "e", "h", "l", "(hl)", "a"]
ALU = ["add a, ", "adc a, ", "sub ", "sbc a, ", "and ", "xor ", "or ", "cp "]
CB_OPS = ["rlc", "rrc", "rl", "rr", "sla", "sra", "swap", "srl"]
ILLEGAL = {0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD}

# Pointer targets for (HL), (BC) and (DE) writes: RAM areas only, never ROM (that would switch banks) and never the
# HRAM bytes of the DMA routine.
WRITE_TARGETS = [
    (0xC200, 0x100),  # WRAM bank 0
    (0xD200, 0x100),  # WRAM bank 1
    (0xE200, 0x100),  # echo of C200
    (0xA000, 0x100),  # cartridge RAM (enabled at start)
    (0x8800, 0x100),  # VRAM (tile data; writes land or not by LCD mode, the same on every path)
    (0xFE00, 0xA0),   # OAM (on DMG also the OAM corruption)
    (0xFEA0, 0x60),   # the unusable area
    (HRAM_SCRATCH, 0x40),
]
# Read targets add ROM and the readable I/O registers.
READ_TARGETS = WRITE_TARGETS + [(0x0000, 0x4000), (0x4000, 0x4000), (0xFF00, 0x4C)]

# I/O registers that random writes may touch. Registers that change control flow (LCDC, TAC, IE, IF, SC, DMA, the
# bank and speed registers) are written only in the dedicated I/O section, with chosen values.
SAFE_IO = [0x01, 0x03, 0x05, 0x06, 0x10, 0x11, 0x12, 0x13, 0x16, 0x17, 0x18, 0x1A, 0x1B, 0x1C, 0x1D, 0x20, 0x21,
           0x22, 0x24, 0x25, 0x30, 0x31, 0x3F, 0x42, 0x43, 0x45, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4E, 0x50,
           0x57, 0x6C, 0x70, 0x7F]


class Rng:
    """A small LCG so that every build emits the same cartridge."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1103515245 + 12345) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF

    def byte(self):
        return self.next() & 0xFF

    def word(self):
        return (self.next() << 1 ^ self.next()) & 0xFFFF

    def choice(self, items):
        return items[self.next() % len(items)]

    def target(self, table):
        base, size = self.choice(table)
        return base + self.next() % size


class Emitter:
    def __init__(self, bank, rng):
        self.bank = bank
        self.rng = rng
        self.lines = []
        self.label_id = 0
        self.tests = []  # (label, opcode bytes)

    def emit(self, text):
        self.lines.append("\t" + text)

    def label(self, name=None):
        if name is None:
            name = "L_%d_%d" % (self.bank, self.label_id)
            self.label_id += 1
        self.lines.append(name + ":")
        return name

    def fresh(self):
        name = "L_%d_%d" % (self.bank, self.label_id)
        self.label_id += 1
        return name

    def test(self, opcode_bytes, text):
        name = "T_%d_%s_%d" % (self.bank, "".join("%02x" % b for b in opcode_bytes if b is not None), len(self.tests))
        self.lines.append(name + "::")  # global, so the linker lists it
        self.tests.append((name, opcode_bytes))
        self.emit(text)

    # Scaffolding: load A and F together through the stack, then the other registers.
    def set_af(self, a=None, f=None):
        a = self.rng.byte() if a is None else a
        f = (self.rng.byte() & 0xF0) if f is None else f
        self.emit("ld bc, #0x%04x" % (a << 8 | f))
        self.emit("push bc")
        self.emit("pop af")

    def set_regs(self, hl=None, bc=None, de=None):
        self.set_af()
        self.emit("ld bc, #0x%04x" % (self.rng.word() if bc is None else bc))
        self.emit("ld de, #0x%04x" % (self.rng.word() if de is None else de))
        self.emit("ld hl, #0x%04x" % (self.rng.word() if hl is None else hl))

    def flags(self, z=None, c=None):
        """Sets F with chosen Z and C bits (the others random), keeping A random."""
        f = self.rng.byte() & 0x60
        if z is None:
            z = self.rng.next() & 1
        if c is None:
            c = self.rng.next() & 1
        f |= (0x80 if z else 0) | (0x10 if c else 0)
        self.set_af(f=f)


def emit_base_opcode(em, op):
    """One test of base opcode `op` (not control flow, not CB, not illegal)."""
    r = em.rng
    hi, lo = op >> 6, op & 7
    if 0x40 <= op <= 0x7F:
        dst, src = REG8[(op >> 3) & 7], REG8[lo]
        hl = r.target(WRITE_TARGETS) if "(hl)" in (dst, src) else None
        em.set_regs(hl=hl)
        em.test([op], "ld %s, %s" % (dst, src))
        return
    if 0x80 <= op <= 0xBF:
        src = REG8[lo]
        hl = r.target(READ_TARGETS) if src == "(hl)" else None
        em.set_regs(hl=hl)
        em.test([op], ALU[(op >> 3) & 7] + src)
        return
    if hi == 0 and lo in (4, 5):  # INC r / DEC r
        reg = REG8[(op >> 3) & 7]
        hl = r.target(WRITE_TARGETS) if reg == "(hl)" else None
        em.set_regs(hl=hl)
        em.test([op], ("inc " if lo == 4 else "dec ") + reg)
        return
    if hi == 0 and lo == 6:  # LD r,n
        reg = REG8[(op >> 3) & 7]
        hl = r.target(WRITE_TARGETS) if reg == "(hl)" else None
        em.set_regs(hl=hl)
        n = r.byte()
        em.test([op, n], "ld %s, #0x%02x" % (reg, n))
        return
    pairs = ["bc", "de", "hl", "sp"]
    if hi == 0 and (op & 0xF) == 1:  # LD rr,nn
        pair = pairs[op >> 4]
        nn = r.word()
        if pair == "sp":
            em.emit("di")
            em.set_regs()
            em.test([op, nn & 0xFF, nn >> 8], "ld sp, #0x%04x" % nn)
            em.emit("ld sp, #0x%04x" % SUITE_SP)
            em.emit("ei")
            return
        em.set_regs()
        em.test([op, nn & 0xFF, nn >> 8], "ld %s, #0x%04x" % (pair, nn))
        return
    if hi == 0 and (op & 0xF) in (3, 0xB):  # INC rr / DEC rr
        pair = pairs[op >> 4]
        text = ("inc " if (op & 0xF) == 3 else "dec ") + pair
        if pair == "sp":
            em.emit("di")
            em.set_regs()
            em.emit("ld sp, #0x%04x" % r.word())
            em.test([op], text)
            em.emit("ld sp, #0x%04x" % SUITE_SP)
            em.emit("ei")
            return
        # 16-bit increments make an OAM corruption check at the old value: sometimes aim at OAM.
        value = r.target([(0xFE00, 0x100)]) if r.next() % 4 == 0 else r.word()
        em.set_regs(**{pair: value})
        em.test([op], text)
        return
    if hi == 0 and (op & 0xF) == 9:  # ADD HL,rr
        pair = pairs[op >> 4]
        if pair == "sp":
            em.emit("di")
            em.set_regs()
            em.emit("ld sp, #0x%04x" % r.word())
            em.test([op], "add hl, sp")
            em.emit("ld sp, #0x%04x" % SUITE_SP)
            em.emit("ei")
            return
        em.set_regs()
        em.test([op], "add hl, " + pair)
        return
    if op in (0x02, 0x12):  # LD (BC),A / LD (DE),A
        pair = "bc" if op == 0x02 else "de"
        em.set_regs(**{pair: r.target(WRITE_TARGETS)})
        em.test([op], "ld (%s), a" % pair)
        return
    if op in (0x0A, 0x1A):
        pair = "bc" if op == 0x0A else "de"
        em.set_regs(**{pair: r.target(READ_TARGETS)})
        em.test([op], "ld a, (%s)" % pair)
        return
    if op in (0x22, 0x32, 0x2A, 0x3A):
        em.set_regs(hl=r.target(WRITE_TARGETS))
        text = {0x22: "ld (hl+), a", 0x32: "ld (hl-), a", 0x2A: "ld a, (hl+)", 0x3A: "ld a, (hl-)"}[op]
        em.test([op], text)
        return
    simple = {0x00: "nop", 0x07: "rlca", 0x0F: "rrca", 0x17: "rla", 0x1F: "rra", 0x27: "daa", 0x2F: "cpl",
              0x37: "scf", 0x3F: "ccf"}
    if op in simple:
        em.set_regs()
        em.test([op], simple[op])
        return
    if op == 0x08:  # LD (nn),SP
        nn = r.target([(SCRATCH, 0xFF), (HRAM_SCRATCH, 0x3F)])
        em.set_regs()
        em.test([op, nn & 0xFF, nn >> 8], "ld (0x%04x), sp" % nn)
        return
    if (op & 0xC7) == 0xC6:  # ALU a,n
        n = r.byte()
        em.set_regs()
        em.test([op, n], ALU[(op >> 3) & 7] + "#0x%02x" % n)
        return
    if op in (0xC1, 0xD1, 0xE1, 0xF1, 0xC5, 0xD5, 0xE5, 0xF5):
        pair = ["bc", "de", "hl", "af"][(op >> 4) & 3]
        em.set_regs()
        if op & 4:
            em.test([op], "push " + pair)
            em.emit("pop bc")
        else:
            em.emit("ld bc, #0x%04x" % r.word())  # POP AF keeps only the top four bits of F
            em.emit("push bc")
            em.test([op], "pop " + pair)
        return
    if op in (0xE0, 0xF0):
        n = r.choice([r.target([(HRAM_SCRATCH, 0x40)]) & 0xFF] * 3 + [r.choice(SAFE_IO)])
        em.set_regs()
        if op == 0xE0:
            em.test([op, n], "ldh (0x%02x), a" % n)
        else:
            em.test([op, n], "ldh a, (0x%02x)" % n)
        return
    if op in (0xE2, 0xF2):
        n = r.choice([r.target([(HRAM_SCRATCH, 0x40)]) & 0xFF, r.choice(SAFE_IO)])
        em.set_regs(bc=(r.byte() << 8) | n)
        em.test([op], "ldh (c), a" if op == 0xE2 else "ldh a, (c)")
        return
    if op in (0xEA, 0xFA):
        if op == 0xEA:
            nn = r.choice([r.target(WRITE_TARGETS), 0xFF00 | r.choice(SAFE_IO)])
        else:
            nn = r.choice([r.target(READ_TARGETS), 0xFF00 | r.choice(SAFE_IO)])
        em.set_regs()
        em.test([op, nn & 0xFF, nn >> 8], ("ld (0x%04x), a" if op == 0xEA else "ld a, (0x%04x)") % nn)
        return
    if op in (0xE8, 0xF8, 0xF9):
        em.emit("di")
        em.set_regs()
        sp = r.word() if r.next() % 3 else r.target([(0xFE00, 0x100)])
        if op == 0xF9:
            em.emit("ld hl, #0x%04x" % sp)
            em.test([op], "ld sp, hl")
        else:
            em.emit("ld sp, #0x%04x" % sp)
            e = r.byte()
            signed = e - 256 if e >= 128 else e
            em.test([op, e], ("add sp, #%d" if op == 0xE8 else "ldhl sp, #%d") % signed)
        em.emit("ld sp, #0x%04x" % SUITE_SP)
        em.emit("ei")
        return
    if op in (0xF3, 0xFB):  # DI / EI: the instruction after EI still runs before an interrupt
        em.set_regs()
        if op == 0xF3:
            em.test([op], "di")
            em.emit("nop")
            em.emit("ei")
        else:
            em.emit("di")
            em.test([op], "ei")
            em.emit("inc a")
        return
    raise ValueError("opcode %02x not handled" % op)


def emit_cb(em, cb):
    r = em.rng
    reg = REG8[cb & 7]
    group = cb >> 6
    hl = r.target(WRITE_TARGETS if group != 1 else READ_TARGETS) if reg == "(hl)" else None
    em.set_regs(hl=hl)
    bit = (cb >> 3) & 7
    if group == 0:
        text = "%s %s" % (CB_OPS[bit], reg)
    else:
        text = "%s %d, %s" % (["", "bit", "res", "set"][group], bit, reg)
    em.test([0xCB, cb], text)


def emit_control_flow(em):
    """Every transfer opcode, conditional ones taken and not taken."""
    r = em.rng
    conds = [("nz", 0x00, 1, 0), ("z", 0x08, 1, 1), ("nc", 0x10, 0, 0), ("c", 0x18, 0, 1)]  # name, bits, uses z?, ...

    def set_cond(name, taken):
        # Chooses the Z/C flags so that `name` holds exactly when `taken`.
        if name in ("nz", "z"):
            z = (name == "z") == taken
            em.flags(z=z)
        else:
            c = (name == "c") == taken
            em.flags(c=c)

    for name, bits, _, _ in conds:
        for taken in (True, False):
            # JR cc
            target = em.fresh()
            set_cond(name, taken)
            em.test([0x20 | bits, None], "jr %s, %s" % (name, target))
            em.emit("inc b")  # runs only when not taken
            em.label(target)
            # JP cc
            target = em.fresh()
            set_cond(name, taken)
            em.test([0xC2 | bits, None, None], "jp %s, %s" % (name, target))
            em.emit("inc c")
            em.label(target)
            # CALL cc
            set_cond(name, taken)
            em.test([0xC4 | bits, None, None], "call %s, %s" % (name, "sub_ret_%d" % em.bank))
            # RET cc, inside a subroutine
            set_cond(name, taken)
            em.emit("call sub_retcc_%s_%d" % (name, em.bank))

    # JR backwards in a counted loop, JR forwards, JP, CALL, RET, JP (HL), RST, RETI.
    em.set_regs()
    em.emit("ld b, #3")
    top = em.label()
    em.emit("dec b")
    em.test([0x20, None], "jr nz, %s" % top)
    fwd = em.fresh()
    em.test([0x18, None], "jr %s" % fwd)
    em.emit("inc d")
    em.label(fwd)
    dest = em.fresh()
    em.test([0xC3, None, None], "jp %s" % dest)
    em.emit("inc e")
    em.label(dest)
    em.set_regs()
    em.test([0xCD, None, None], "call sub_ret_%d" % em.bank)
    dest = em.fresh()
    em.emit("ld hl, #%s" % dest)
    em.test([0xE9], "jp (hl)")
    em.emit("inc h")
    em.label(dest)
    for vec in range(8):
        em.set_regs()
        em.test([0xC7 | (vec << 3)], "rst 0x%02x" % (vec * 8))
    em.emit("di")
    em.set_regs()
    em.emit("call sub_reti_%d" % em.bank)
    em.emit("ei")
    emit_jump_table(em)
    # Code right after LD B,B (the test breakpoint when that is switched on).
    em.set_regs()
    em.emit("ld b, b")
    em.emit("inc c")
    em.emit("ld (0x%04x), a" % (SCRATCH + em.bank))


def emit_jump_table(em):
    """JP (HL) through a table of four cases, indexed by a counter that moves on every pass."""
    cases = [em.fresh() for _ in range(4)]
    table, done = em.fresh(), em.fresh()
    em.set_regs()
    em.emit("ld a, (0x%04x)" % JUMP_TABLE_COUNTER)
    em.emit("inc a")
    em.emit("ld (0x%04x), a" % JUMP_TABLE_COUNTER)
    em.emit("and #3")
    em.emit("add a, a")
    em.emit("ld e, a")
    em.emit("ld d, #0")
    em.emit("ld hl, #%s" % table)
    em.emit("add hl, de")
    em.emit("ld a, (hl+)")
    em.emit("ld h, (hl)")
    em.emit("ld l, a")
    em.emit("jp (hl)")
    em.label(table)
    em.emit(".dw %s" % ", ".join(cases))
    for i, case in enumerate(cases):
        em.label(case)
        em.emit(["inc b", "dec c", "rlc d", "swap e"][i])
        em.emit("jr %s" % done)
    em.label(done)


def emit_subroutines(em):
    b = em.bank
    em.label("sub_ret_%d" % b)
    em.test([0xC9], "ret")
    em.label("sub_reti_%d" % b)
    em.test([0xD9], "reti")
    for name, bits in (("nz", 0x00), ("z", 0x08), ("nc", 0x10), ("c", 0x18)):
        em.label("sub_retcc_%s_%d" % (name, b))
        em.test([0xC0 | bits], "ret %s" % name)
        em.emit("inc l")
        em.emit("ret")


def emit_halt_and_stop(em):
    """HALT woken by an interrupt, the HALT bug with IME clear, and STOP ended by a pending interrupt."""
    em.set_regs()
    em.test([0x76], "halt")
    em.emit("nop")
    # HALT with IME clear and an interrupt pending: the next opcode is fetched twice.
    em.emit("di")
    em.emit("ld a, #0x04")
    em.emit("ldh (0x0f), a")
    em.emit("ldh a, (0xff)")
    em.emit("push af")
    em.emit("ld a, #0x04")
    em.emit("ldh (0xff), a")
    em.set_regs(bc=0x1234)
    em.test([0x76], "halt")
    em.emit("inc b")
    # STOP with an interrupt pending resumes at once.
    em.test([0x10, 0x00], "stop")
    em.emit("xor a")
    em.emit("ldh (0x0f), a")
    em.emit("pop af")
    em.emit("ldh (0xff), a")
    em.emit("ei")


def emit_opcode_suite(em):
    for op in range(256):
        if op in ILLEGAL or op == 0xCB:
            continue
        if op in (0x10, 0x76):  # STOP and HALT have their own section
            continue
        if op in (0x18, 0x20, 0x28, 0x30, 0x38, 0xC0, 0xC2, 0xC3, 0xC4, 0xC7, 0xC8, 0xC9, 0xCA, 0xCC, 0xCD,
                  0xCF, 0xD0, 0xD2, 0xD4, 0xD7, 0xD8, 0xD9, 0xDA, 0xDC, 0xDF, 0xE7, 0xE9, 0xEF, 0xF7, 0xFF):
            continue  # transfers: emit_control_flow
        emit_base_opcode(em, op)
    for cb in range(256):
        emit_cb(em, cb)
    emit_control_flow(em)
    emit_halt_and_stop(em)
    # A second pass over the arithmetic with fresh operands, for flag coverage.
    for op in list(range(0x80, 0xC0)) + [0x27, 0x07, 0x0F, 0x17, 0x1F, 0x3C, 0x3D, 0x09, 0x29]:
        emit_base_opcode(em, op)


def home_bank(rng):
    em = Emitter(0, rng)
    out = ["\t.area _HOME (ABS)"]
    # Restart vectors: each returns at once.
    for vec in range(8):
        out.append("\t.org 0x%04x" % (vec * 8))
        out.append("\tret")
    # Interrupt vectors.
    for vec, name in ((0x40, "int_vblank"), (0x48, "int_stat"), (0x50, "int_timer"), (0x58, "int_serial"),
                      (0x60, "int_joypad")):
        out.append("\t.org 0x%04x" % vec)
        out.append("\tjp %s" % name)
    out.append("\t.org 0x0100")
    out.append("\tnop")
    out.append("\tjp start")
    out.append("\t.org 0x0150")
    em.lines = out
    handlers(em)
    em.label("start")
    init(em)
    em.label("main_loop")
    # Interrupts stay off around OAM DMA: the bus blocks the stack while it runs.
    em.emit("di")
    em.emit("call 0x%04x" % DMA_ROUTINE)
    em.emit("ei")
    em.emit("call %s" % "io_section")
    em.emit("call %s" % RAM_ROUTINE_LABEL)
    em.emit("call suite_0")
    # Banks 1-3: constant bank numbers, then a computed one from a table.
    for bank in range(1, BANKS):
        em.emit("ld a, #%d" % bank)
        em.emit("ld (0x2000), a")
        em.emit("call 0x4000")
    em.emit("ld hl, #bank_table")
    em.emit("ld a, (%s)" % "0x%04x" % (COUNTERS + 8))
    em.emit("inc a")
    em.emit("ld (0x%04x), a" % (COUNTERS + 8))
    em.emit("and #3")
    em.emit("ld e, a")
    em.emit("ld d, #0")
    em.emit("add hl, de")
    em.emit("ld a, (hl)")
    em.emit("ld (0x2000), a")
    em.emit("call 0x4000")
    # Bank 1 maps another bank through a pointer from RAM and goes on in the bank it mapped.
    em.emit("ld a, (0x%04x)" % (COUNTERS + 8))
    em.emit("and #3")
    em.emit("ld e, a")
    em.emit("ld d, #0")
    em.emit("ld hl, #hop_banks")
    em.emit("add hl, de")
    em.emit("ld a, (hl)")
    em.emit("ld (0x%04x), a" % HOP_BANK)
    em.emit("ld a, #1")
    em.emit("ld (0x2000), a")
    em.emit("call 0x%04x" % HOP)
    # home_call's call into the switchable area, reached as its flow shows (bank 1), by a computed jump with
    # bank 2 mapped and by a return to a pushed address with bank 3 mapped.
    em.emit("call home_call")
    em.emit("ld a, #2")
    em.emit("ld (0x2000), a")
    em.emit("ld a, (0x%04x)" % SITE_POINTER)
    em.emit("ld l, a")
    em.emit("ld a, (0x%04x)" % (SITE_POINTER + 1))
    em.emit("ld h, a")
    em.emit("call jump_hl")
    em.emit("ld a, #3")
    em.emit("ld (0x2000), a")
    em.emit("ld hl, #main_loop")
    em.emit("push hl")
    em.emit("ld hl, #home_call_site")
    em.emit("push hl")
    em.emit("ret")
    em.label("home_call")
    em.emit("ld a, #1")
    em.emit("ld (0x2000), a")
    em.label("home_call_site")
    em.emit("call 0x%04x" % BANK_COUNT)
    em.emit("ret")
    em.label("jump_hl")
    em.emit("jp (hl)")
    em.label("bank_table")
    em.emit(".db 1, 2, 3, 1")
    em.label("hop_banks")
    em.emit(".db 2, 3, 1, 2")
    io_section(em)
    em.label("suite_0")
    emit_opcode_suite(em)
    em.emit("ret")
    emit_subroutines(em)
    return em


RAM_ROUTINE_LABEL = "0x%04x" % RAM_ROUTINE


def handlers(em):
    for name, counter in (("int_vblank", 0), ("int_stat", 1), ("int_timer", 2), ("int_serial", 3),
                          ("int_joypad", 4)):
        em.label(name)
        em.emit("push af")
        em.emit("push hl")
        em.emit("ld hl, #0x%04x" % (COUNTERS + counter))
        em.emit("inc (hl)")
        if name == "int_stat":
            # A raster change on the LYC line, then the next LYC further down.
            em.emit("ldh a, (0x45)")
            em.emit("add a, #24")
            em.emit("cp #144")
            em.emit("jr c, %s" % "stat_next")
            em.emit("xor a")
            em.label("stat_next")
            em.emit("ldh (0x45), a")
            em.emit("ldh a, (0x43)")
            em.emit("inc a")
            em.emit("ldh (0x43), a")
        em.emit("pop hl")
        em.emit("pop af")
        em.emit("reti")


DMA_ROUTINE_BYTES = [0x3E, 0xC0, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9]
RAM_ROUTINE_BYTES = [0x3E, 0x05, 0x3D, 0x20, 0xFD, 0x21, 0x00, 0xC3, 0x34, 0xC9]  # ld a,5 / dec a / jr nz / inc (C300) / ret


def init(em):
    em.emit("di")
    em.emit("ld sp, #0x%04x" % STACK_TOP)
    # Clear WRAM C000-DFEF: the stack and the shadow OAM start from known bytes.
    em.emit("ld hl, #0xc000")
    em.label("clear_loop")
    em.emit("xor a")
    em.emit("ld (hl+), a")
    em.emit("ld a, h")
    em.emit("cp #0xdf")
    em.emit("jr nz, clear_loop")
    # Cartridge RAM on.
    em.emit("ld a, #0x0a")
    em.emit("ld (0x0000), a")
    # Pointers the translator cannot see: the bank register and home_call_site.
    for addr, value in ((BANK_POINTER, "#0x00"), (BANK_POINTER + 1, "#0x20"), (SITE_POINTER, "#<home_call_site"),
                        (SITE_POINTER + 1, "#>home_call_site")):
        em.emit("ld a, %s" % value)
        em.emit("ld (0x%04x), a" % addr)
    # The standard OAM-DMA routine into HRAM, and a small routine into WRAM.
    for base, data in ((DMA_ROUTINE, DMA_ROUTINE_BYTES), (RAM_ROUTINE, RAM_ROUTINE_BYTES)):
        em.emit("ld hl, #0x%04x" % base)
        for b in data:
            em.emit("ld (hl), #0x%02x" % b)
            em.emit("inc hl")
    # Shadow OAM: twelve objects, several on the same lines.
    for i in range(12):
        em.emit("ld hl, #0x%04x" % (0xC000 + i * 4))
        em.emit("ld (hl), #%d" % (40 + (i % 3) * 4))
        em.emit("inc hl")
        em.emit("ld (hl), #%d" % (16 + i * 12))
        em.emit("inc hl")
        em.emit("ld (hl), #%d" % (i & 7))
        em.emit("inc hl")
        em.emit("ld (hl), #%d" % ((i & 3) << 5))
    # Picture: palettes, a few tiles, window; LCD on with objects and window.
    em.emit("ld a, #0xe4")
    em.emit("ldh (0x47), a")
    em.emit("ldh (0x48), a")
    em.emit("ld a, #0x1b")
    em.emit("ldh (0x49), a")
    em.emit("ld a, #100")
    em.emit("ldh (0x4a), a")
    em.emit("ld a, #87")
    em.emit("ldh (0x4b), a")
    em.emit("ld a, #16")
    em.emit("ldh (0x45), a")
    # Timer at 4096 Hz with an interrupt; STAT on LYC; serial, VBlank, timer and STAT enabled.
    em.emit("ld a, #0x05")
    em.emit("ldh (0x07), a")
    em.emit("ld a, #0x40")
    em.emit("ldh (0x41), a")
    em.emit("ld a, #0xe3")
    em.emit("ldh (0x40), a")
    em.emit("ld a, #0x80")
    em.emit("ldh (0x26), a")
    em.emit("ld a, #0x0f")
    em.emit("ldh (0xff), a")
    em.emit("xor a")
    em.emit("ldh (0x0f), a")
    em.emit("ei")


def io_section(em):
    """Every I/O register class, with chosen values."""
    em.label("io_section")
    r = em.rng
    # Timer: DIV reset, TIMA/TMA, TAC changes that glitch the counter.
    for v in (0x04, 0x07, 0x06, 0x05):
        em.emit("ld a, #0x%02x" % v)
        em.emit("ldh (0x07), a")
        em.emit("ldh (0x04), a")
        em.emit("ldh a, (0x04)")
        em.emit("ldh a, (0x05)")
    em.emit("ld a, #0xf0")
    em.emit("ldh (0x06), a")
    # Serial: an internal-clock transfer that raises the serial interrupt later.
    em.emit("ld a, #0x55")
    em.emit("ldh (0x01), a")
    em.emit("ld a, #0x81")
    em.emit("ldh (0x02), a")
    # Sound: channel triggers with sweep, envelope, wave RAM and noise, then register reads.
    for reg, val in ((0x24, 0x77), (0x25, 0xff), (0x10, 0x15), (0x11, 0x80), (0x12, 0xf3), (0x13, 0x83),
                     (0x14, 0x87), (0x16, 0x40), (0x17, 0x71), (0x18, 0x20), (0x19, 0x86), (0x1a, 0x80),
                     (0x1c, 0x20), (0x1d, 0x40), (0x1e, 0x87), (0x21, 0xa1), (0x22, 0x35), (0x23, 0x80)):
        em.emit("ld a, #0x%02x" % val)
        em.emit("ldh (0x%02x), a" % reg)
    for i in range(16):
        em.emit("ld a, #0x%02x" % r.byte())
        em.emit("ldh (0x%02x), a" % (0x30 + i))
    for reg in range(0x10, 0x40):
        em.emit("ldh a, (0x%02x)" % reg)
    # Picture unit: every register read; scroll and palette writes; STAT read while the LCD runs.
    for reg in range(0x40, 0x4C):
        em.emit("ldh a, (0x%02x)" % reg)
    em.emit("ldh a, (0x42)")
    em.emit("inc a")
    em.emit("ldh (0x42), a")
    # Registers of the colour model read as absent here.
    for reg in (0x4d, 0x4f, 0x51, 0x55, 0x56, 0x68, 0x69, 0x6c, 0x70, 0x72, 0x75, 0x76, 0x77):
        em.emit("ldh a, (0x%02x)" % reg)
    # Joypad both groups, IF, IE.
    for v in (0x20, 0x10, 0x30):
        em.emit("ld a, #0x%02x" % v)
        em.emit("ldh (0x00), a")
        em.emit("ldh a, (0x00)")
    em.emit("ldh a, (0x0f)")
    em.emit("ldh a, (0xff)")
    # The LCD switched off and on again mid-frame, at a point that varies from pass to pass.
    em.emit("ld a, (0x%04x)" % (COUNTERS + 9))
    em.emit("inc a")
    em.emit("ld (0x%04x), a" % (COUNTERS + 9))
    em.emit("and #7")
    em.emit("jr nz, io_lcd_done")
    em.emit("ldh a, (0x40)")
    em.emit("res 7, a")
    em.emit("ldh (0x40), a")
    em.emit("ld hl, #0x9800")
    em.emit("ld b, #64")
    em.label("io_fill")
    em.emit("ld a, b")
    em.emit("ld (hl+), a")
    em.emit("dec b")
    em.emit("jr nz, io_fill")
    em.emit("ldh a, (0x40)")
    em.emit("set 7, a")
    em.emit("ldh (0x40), a")
    em.label("io_lcd_done")
    em.emit("ret")


def switchable_bank(bank, rng):
    em = Emitter(bank, rng)
    em.lines = ["\t.area _BANK%d (ABS)" % bank, "\t.org 0x4000"]
    em.label("suite_%d" % bank)
    emit_opcode_suite(em)
    em.emit("ret")
    emit_subroutines(em)
    em.lines.append("\t.org 0x%04x" % HOP)
    em.emit("ld a, (0x%04x)" % BANK_POINTER)
    em.emit("ld l, a")
    em.emit("ld a, (0x%04x)" % (BANK_POINTER + 1))
    em.emit("ld h, a")
    em.emit("ld a, (0x%04x)" % HOP_BANK)
    em.emit("ld (hl), a")
    # HOP_LANDING: from here on the bytes are this bank's own.
    em.emit("ld hl, #0x%04x" % (LANDED + bank))
    em.emit("inc (hl)")
    em.emit("ret")
    em.lines.append("\t.org 0x%04x" % BANK_COUNT)
    em.emit("ld hl, #0x%04x" % (CALLED + bank))
    em.emit("inc (hl)")
    em.emit("ret")
    return em


def main_into(out_dir):
    out_dir = Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    manifest = []
    for bank in range(BANKS):
        rng = Rng(0x5EED0000 + bank * 7919)
        em = home_bank(rng) if bank == 0 else switchable_bank(bank, rng)
        (out_dir / ("bank%d.s" % bank)).write_text("\n".join(em.lines) + "\n")
        for label, opcode in em.tests:
            manifest.append("%d %s %s" % (bank, label, " ".join("--" if b is None else "%02x" % b for b in opcode)))
    (out_dir / "tests.txt").write_text("\n".join(manifest) + "\n")


if __name__ == "__main__":
    main_into(sys.argv[1])
