#!/usr/bin/env python3
"""Writes a random test cartridge for one seed: a program that mixes the idioms translated code must get right on
any cartridge, and reports over the serial port where it went and what its registers held.

usage: gen_program.py SEED OUTPUT

What a program holds:
- a bank controller and size chosen by the seed: MBC1 (small, 1 MiB using mode 1, a 1 MiB multicart), MBC2, MBC3 or
  MBC5 (small, or 8 MiB with banks 0x100 and up);
- home routines, and banked routines laid out alike in every bank the program maps ("skeleton" banks): the same
  instructions at the same addresses, with other constants in each bank, so that a bank switch anywhere, under the
  running code's feet or from an interrupt handler, goes on in well-formed code;
- constant and computed bank stores (through A, through HL, BC or DE, through a pointer read from RAM, with values that
  wrap or carry ignored bits), in home and banked code, and mode and upper-bit stores where the controller has them;
- calls, jumps and returns between home and banks, into the middles of routines (at a bank store among others), JP
  (HL), PUSH + RET, restarts followed by inline data, a far-call restart, jump tables;
- VBlank, STAT and timer handlers that count, switch banks with and without restoring them, and set A when the
  program allows it (between a bank number and its store);
- EI, DI, HALT (and the HALT bug), code in work RAM and HRAM that the program changes before it calls it, and the
  standard OAM-DMA routine;
- a trail byte at the start of every routine and at marks inside, a checksum of all registers after every step, and
  "END" once the program is done; it then halts for good.

Every choice comes from the seed, so a seed names one image for good.
"""

import random
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import kit  # noqa: E402
from sm83asm import Hi, Lo  # noqa: E402

# Work RAM.
CSUM = 0xC000        # two bytes, the running checksum of the registers
IRQ_COUNT = 0xC002   # three bytes: VBlank, STAT and timer handler runs
CLOB = 0xC005        # not 0: what a handler leaves in A
CUR_BANK = 0xC006    # the bank value the far call restores (kept by the program, not always true)
HANDLER_MIX = 0xC007  # what the handlers read from the banks they map
RAM_POINTER = 0xC008  # two bytes: a pointer to the bank register, for stores through it
LOOPS = 0xC010       # one loop counter per routine
DATA = 0xC080        # 128 bytes that random loads and stores touch
DMA_SOURCE = 0xC000
RAM_CODE = 0xD000    # a far-jump trampoline, patched before each use
HRAM_CODE = 0xFF90   # a small routine, patched before each use
OAM_DMA = 0xFF80
OAM_DMA_ROUTINE = [0x3E, 0xC0, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9]

WORK_REGS = ["a", "b", "d", "e"]


# The controllers in turn, so that any eight seeds in a row cover them all (plain MBC1 twice).
KINDS = ["mbc1", "mbc1_large", "mbc1_multicart", "mbc2", "mbc1", "mbc3", "mbc5", "mbc5_large"]


class Cart:
    """The bank controller: which bank numbers the program maps and how it writes them."""

    def __init__(self, kind, rng):
        self.kind = kind
        self.rng = rng
        self.uppers = [0]
        self.home_copies = []
        if kind == "mbc1":
            self.mbc, self.banks = 0x01, rng.choice([8, 16])
        elif kind == "mbc1_large":
            self.mbc, self.banks = 0x01, 64
            self.uppers = [0, 1]
            self.home_copies = [0x20]
        elif kind == "mbc1_multicart":
            self.mbc, self.banks = 0x01, 64
            self.uppers = [0, 1, 2, 3]
            self.home_copies = [0x10, 0x20, 0x30]
        elif kind == "mbc2":
            self.mbc, self.banks = 0x05, rng.choice([8, 16])
        elif kind == "mbc3":
            self.mbc, self.banks = rng.choice([0x11, 0x13]), rng.choice([16, 32, 128])
        elif kind == "mbc5":
            self.mbc, self.banks = 0x19, rng.choice([16, 32])
        else:
            self.mbc, self.banks = 0x19, 512
            self.uppers = [0, 1]
        top = {"mbc1_large": 31, "mbc1_multicart": 15, "mbc5_large": 255}.get(kind, self.banks - 1)
        count = rng.randint(2, 4)
        # Translated banks (1-7) and others; never a low value that maps a home bank.
        pool = [b for b in range(1, top + 1) if not (kind == "mbc1_multicart" and b & 0x0F == 0)]
        low = [b for b in pool if b <= 7]
        self.lowers = sorted(set(rng.sample(low, min(len(low), count - 1)) + [rng.choice(pool)]))

    @property
    def has_mode(self):
        return self.mbc == 0x01

    def bank_of(self, upper, lower):
        if self.kind == "mbc1_multicart":
            return (upper << 4 | (lower & 0x0F)) % self.banks
        if self.mbc == 0x01:
            return (upper << 5 | lower) % self.banks
        if self.mbc == 0x19:
            return (upper << 8 | lower) % self.banks
        return lower % self.banks

    def lower_of(self, bank):
        """The low register value of a skeleton bank."""
        for u in self.uppers:
            for l in self.lowers:
                if self.bank_of(u, l) == bank:
                    return l
        raise ValueError(bank)

    def skeleton_banks(self):
        return sorted({self.bank_of(u, l) for u in self.uppers for l in self.lowers})

    def low_value(self, lower):
        """A byte that selects `lower` when written to the low bank register: wrapped, or with bits that do not
        count."""
        r = self.rng
        if self.kind == "mbc1_multicart":
            return lower | (r.randint(0, 1) << 4) | (r.randint(0, 7) << 5)  # bit 4 does not count there
        if self.mbc == 0x01:
            base = lower + self.banks * r.randint(0, (31 - lower) // self.banks) if self.banks < 32 else lower
            return base | (r.randint(0, 7) << 5)
        if self.mbc in (0x05, 0x06):
            return (lower + self.banks * r.randint(0, 1) if self.banks == 8 else lower) | (r.randint(0, 15) << 4)
        if self.mbc == 0x19:
            return lower + (self.banks * r.randint(0, 255 // self.banks - 1) if self.banks < 256 else 0)
        wrap = [lower + self.banks * k for k in range(0, 0x80 // self.banks) if lower + self.banks * k < 0x80]
        return r.choice(wrap) | (r.randint(0, 1) << 7)

    def low_register(self):
        r = self.rng
        if self.mbc in (0x05, 0x06):
            return r.choice([0x0100, 0x2100, 0x3F00, 0x01FF, 0x2DFF])
        if self.mbc == 0x19:
            return r.choice([0x2000, 0x2FFF, 0x2A55])
        return r.choice([0x2000, 0x3FFF, 0x2B00])

    def upper_register(self):
        if self.mbc == 0x19:
            return self.rng.choice([0x3000, 0x3FFF])
        return self.rng.choice([0x4000, 0x5FFF, 0x5123])

    def harmless_store(self):
        """(address, value) that changes nothing about the mapping: RAM enable, RAM bank, clock latch."""
        r = self.rng
        if self.mbc in (0x05, 0x06):
            return r.choice([0x0000, 0x2000, 0x3E00]), r.choice([0x0A, 0x00])
        choices = [(r.choice([0x0000, 0x1FFF, 0x0A00]), r.choice([0x0A, 0x00]))]
        if self.mbc in (0x11, 0x13):
            choices.append((r.choice([0x4000, 0x5FFF]), r.randint(0, 3)))
        if self.mbc == 0x19:
            choices.append((r.choice([0x4000, 0x5FFF]), r.randint(0, 15)))
        if self.mbc == 0x01 and not self.uppers[1:]:
            choices.append((r.choice([0x4000, 0x6000]), r.randint(0, 3)))  # wrapped away on a small image
        return r.choice(choices)


class Variant:
    """One emission of a piece of code: home (bank 0) or one skeleton bank. Labels are defined by the first one and
    checked by the others, so that every bank has its code at the same addresses."""

    def __init__(self, bank, first):
        self.bank = bank
        self.first = first


class Gen:
    def __init__(self, seed):
        self.seed = seed
        self.rng = random.Random(seed)
        self.cart = Cart(KINDS[seed % len(KINDS)], self.rng)
        self.skel = self.cart.skeleton_banks()
        self.next_label = 0
        self.trail_id = 0x20
        self.home_marks = []  # labels of trail bytes in home code, changed in the home copies
        # Routines: (name, home, ops, entries). Entries: (label, needs): needs "" or "a" (A holds a bank value) or
        # "hl" (A a bank value and HL the low bank register).
        self.routines = []

    def label(self, stem):
        self.next_label += 1
        return "%s_%d" % (stem, self.next_label)

    def pick_values(self, fn):
        """A value for each skeleton bank (for home code, the value for bank 0)."""
        return {b: fn() for b in self.skel + [0]}

    # ----- pieces of code, as functions (asm, variant) -----

    def op_label(self, name):
        def emit(a, v):
            if v.first:
                a.label(name)
            elif a.rom.labels[name] != a.pc:
                raise RuntimeError("bank %X puts %s at %04X" % (v.bank, name, a.pc))
        return emit

    def op_mark(self, home, keep_a=True):
        """LD A,id; CALL print_a: the trail byte, another in every bank (and home copy). Right after a bank switch
        the load comes first, so that code going on in the wrong bank sends the wrong byte; elsewhere A is kept."""
        base = self.trail_id
        self.trail_id = (self.trail_id + 1) & 0xFF
        name = self.label("mark")
        if home:
            self.home_marks.append(name)

        def emit(a, v):
            if keep_a:
                a.push("af")
            a.byte(0x3E)
            if v.first:
                a.label(name)
            a.byte((base + v.bank * 0x35) & 0xFF)
            a.call("print_a")
            if keep_a:
                a.pop("af")
        return emit

    def op_work(self, home, count):
        """Register and memory operations that keep HL, the loop counters and the stack alone."""
        r = self.rng
        ops = []
        for _ in range(count):
            k = r.randint(0, 9)
            reg = r.choice(WORK_REGS)
            if k <= 2:
                vals = self.pick_values(lambda: r.randint(0, 255))
                ops.append(lambda a, v, reg=reg, vals=vals: a.ld(reg, vals[v.bank]))
            elif k <= 4:
                op = r.choice(["add", "adc", "sub", "sbc", "and", "xor", "or", "cp"])
                src = r.choice(WORK_REGS + ["c", "h", "l", None])
                vals = self.pick_values(lambda: r.randint(0, 255))
                ops.append(lambda a, v, op=op, src=src, vals=vals: a.alu(op, src if src else vals[v.bank]))
            elif k == 5:
                ops.append(lambda a, v, reg=reg, inc=r.random() < 0.5: a.inc(reg) if inc else a.dec(reg))
            elif k == 6:
                rot = r.choice(["rlc", "rrc", "rl", "rr", "sla", "sra", "swap", "srl"])
                ops.append(lambda a, v, rot=rot, reg=reg: a.cb(rot, reg))
            elif k == 7:
                addr = DATA + r.randint(0, 127)
                store = r.random() < 0.5
                ops.append(lambda a, v, addr=addr, store=store: a.ld_mem(addr, "a") if store else a.ld_a_mem(addr))
            elif k == 8:
                dst = r.choice(WORK_REGS)
                ops.append(lambda a, v, dst=dst, reg=reg: a.ld(dst, reg) if dst != reg else a.nop())
            else:
                addr = DATA + r.randint(0, 126)
                which = r.randint(0, 3)

                def emit(a, v, addr=addr, which=which):
                    a.push("hl").ld("hl", addr)
                    [lambda: a.ld("(hl)", "a"), lambda: a.inc("(hl)"), lambda: a.ld("a", "(hl+)"),
                     lambda: a.cb("set", "(hl)", 3)][which]()
                    a.pop("hl")
                ops.append(emit)
        return ops

    def bank_value(self):
        """A byte for the low bank register that maps a skeleton bank from any mapping the program uses."""
        return self.cart.low_value(self.rng.choice(self.cart.lowers))

    def bank_values(self, home):
        """Bank values for each emission of a store: random ones, or often each bank's own (a store that maps
        the bank already mapped, as far as that bank's code can tell)."""
        if home or self.rng.random() < 0.5:
            return self.pick_values(self.bank_value)
        own = {b: self.cart.low_value(self.cart.lower_of(b)) for b in self.skel}
        own[0] = self.bank_value()
        return own

    def op_bank_store(self, home):
        """One store that switches the bank: constant or computed, through A, HL, BC, DE or a RAM pointer; in home
        code also the upper bits and the mode."""
        r, cart = self.rng, self.cart
        reg = cart.low_register()
        vals = self.bank_values(home)
        form = r.choice(["const", "const", "hl", "bc", "de", "pointer", "computed", "harmless", "upper", "mode"])
        if form in ("upper", "mode") and not (cart.uppers[1:] or cart.has_mode):
            form = "harmless"
        if form == "mode" and not cart.has_mode:
            form = "harmless"
        if form == "upper":
            ureg = cart.upper_register()
            uvals = self.pick_values(lambda: r.choice(cart.uppers) | (r.randint(0, 63) << 2 if cart.mbc == 0x01 else 0))
            return [lambda a, v: a.ld("a", uvals[v.bank]).ld_mem(ureg, "a")]
        if form == "mode":
            mreg = r.choice([0x6000, 0x7FFF])
            mvals = self.pick_values(lambda: r.randint(0, 1) | (r.randint(0, 127) << 1))
            return [lambda a, v: a.ld("a", mvals[v.bank]).ld_mem(mreg, "a")]
        if form == "harmless":
            addr, value = cart.harmless_store()
            return [lambda a, v: a.ld("a", value).ld_mem(addr, "a")]
        if form == "const":
            return [lambda a, v: a.ld("a", vals[v.bank]).ld_mem(reg, "a")]
        if form in ("hl", "bc", "de"):
            pair = form
            return [lambda a, v: a.push(pair).ld(pair, reg).ld("a", vals[v.bank]).ld("(%s)" % pair if pair != "hl"
                                                                                       else "(hl)", "a").pop(pair)]
        if form == "pointer":
            return [lambda a, v: a.push("hl").ld_a_mem(RAM_POINTER).ld("l", "a").ld_a_mem(RAM_POINTER + 1)
                    .ld("h", "a").ld("a", vals[v.bank]).ld("(hl)", "a").pop("hl")]
        # computed: a table of bank values indexed by a register
        table = self.label("banktab")
        size = 4
        entries = [self.bank_value() for _ in range(size)]
        src = r.choice(WORK_REGS)
        self.tables.append((table, home, entries))
        return [lambda a, v: a.push("hl").ld("a", src).alu("and", size - 1).ld("hl", table).alu("add", "l")
                .ld("l", "a").ld("a", "h").alu("adc", 0).ld("h", "a").ld("a", "(hl)").ld_mem(reg, "a").pop("hl")]

    def op_mid_store(self, home, entries):
        """LD A,v / LD (reg),A with an entry at the store (A must hold a bank value there), or LD HL,RAM /
        LD (HL),A with an entry at the store (HL the bank register there)."""
        reg = self.cart.low_register()
        vals = self.bank_values(home)
        name = self.label("midstore")
        if self.rng.random() < 0.5:
            entries.append((name, "a", reg))
            mark = self.op_label(name)
            return [lambda a, v: a.ld("a", vals[v.bank]), mark, lambda a, v: a.ld_mem(reg, "a")]
        entries.append((name, "hl", reg))
        mark = self.op_label(name)
        return [lambda a, v: a.ld("hl", DATA + 0x40), mark, lambda a, v: a.ld("(hl)", "a")]

    def op_clobber_window(self, home):
        """A bank number and its store with an interrupt allowed between them that sets A to another bank number;
        sometimes with the interrupt already requested, so that it is taken right after the load."""
        r = self.rng
        reg = self.cart.low_register()
        vals = self.bank_values(home)
        other = self.pick_values(self.bank_value)
        forced = r.random() < 0.6
        source = r.choice(self.irq_sources)
        mark = self.op_mark(home, keep_a=False)

        def emit(a, v):
            a.ld("a", other[v.bank]).ld_mem(CLOB, "a")
            if forced:
                a.di().ld("a", source).ldh_out(kit.IF)
            a.ei().ld("a", vals[v.bank]).ld_mem(reg, "a")
            mark(a, v)  # the bank that goes on sends its byte (or a handler's A, which is as good)
            a.push("hl").ld("hl", CLOB).ld("(hl)", 0).pop("hl")  # not through A, which a handler may still set
        return [emit]

    def op_if(self, ops):
        """JR cc over some code."""
        skip = self.label("skip")
        cc = self.rng.choice(["nz", "z", "nc", "c"])
        return [lambda a, v: a.jr(skip, cc)] + ops + [self.op_label(skip)]

    def op_loop(self, index, ops):
        count = self.pick_values(lambda: self.rng.randint(1, 12))
        top = self.label("loop")
        counter = LOOPS + index

        def head(a, v):
            a.push("hl").ld("hl", counter).ld("(hl)", count[v.bank]).pop("hl")

        def tail(a, v):
            a.push("hl").ld("hl", counter).dec("(hl)").pop("hl").jr(top, "nz")
        return [head, self.op_label(top)] + ops + [tail]

    def op_jump_table(self, home, case_ops):
        """A jump table indexed by a register through `jt_jump` (JP (HL) in home code); every case joins after."""
        n = len(case_ops)
        table = self.label("jt")
        join = self.label("join")
        cases = [self.label("case") for _ in range(n)]
        src = self.rng.choice(WORK_REGS)
        self.tables.append((table, home, cases))
        ops = [lambda a, v: a.push("af").ld("a", src).alu("and", n - 1).ld("hl", table).jp("jt_jump")]
        for i, body in enumerate(case_ops):
            ops.append(self.op_label(cases[i]))
            ops.append(lambda a, v: a.pop("af"))
            ops.extend(body)
            ops.append(lambda a, v: a.jr(join))
        ops.append(self.op_label(join))
        return ops

    def op_rst_inline(self, home):
        vals = self.pick_values(lambda: self.rng.randint(0, 255))
        n = self.rng.choice([0x08, 0x10])
        return [lambda a, v: a.rst(n).byte(vals[v.bank])]

    def op_misc(self, home):
        r = self.rng
        k = r.randint(0, 5)
        if k == 0:
            return [lambda a, v: a.ei()]
        if k == 1:
            return [lambda a, v: a.di()]
        if k == 2:  # VBlank is always enabled, so the wait ends; with IME clear and a request pending, the HALT bug
            return [lambda a, v: a.halt().nop()]
        if k == 3:
            return [lambda a, v: a.ei().halt().nop()]
        if k == 4:  # the standard OAM-DMA routine in HRAM; no interrupt may fetch from ROM while it copies
            return [lambda a, v: a.di().call(OAM_DMA).ei()]
        vals = self.pick_values(lambda: r.randint(0, 255))  # change the HRAM routine, then run it
        return [lambda a, v: a.push("af").ld("a", vals[v.bank]).ldh_out(HRAM_CODE + 1).pop("af").call(HRAM_CODE)]

    def op_call(self, caller, home):
        """(callee, code): a call of a later routine, in one of the ways games call."""
        r = self.rng
        callee = r.randint(caller + 1, min(caller + 6, len(self.routines) - 1))
        return callee, self.call_code(callee, home)

    def call_code(self, callee, home):
        r = self.rng
        name, callee_home, _, entries = self.routines[callee]
        entry, needs, reg = r.choice(entries)
        setup = []
        if needs:
            vals = self.pick_values(self.bank_value)
            setup.append(lambda a, v: a.ld("a", vals[v.bank]))
            if needs == "hl":
                setup.append(lambda a, v: a.ld("hl", reg))
        ways = ["call", "call", "call_cc", "hl", "push_ret"]
        if not callee_home:
            ways += ["far", "ram"]
            if needs:
                ways = ["call", "hl", "push_ret"]
        way = r.choice(ways)
        if way == "call":
            return setup + [lambda a, v: a.call(entry)]
        if way == "call_cc":
            cc = r.choice(["nz", "z", "nc", "c"])
            return setup + [lambda a, v: a.call(entry, cc)]
        if way == "hl":
            if needs == "hl":
                return setup + [lambda a, v: a.call(entry)]
            return setup + [lambda a, v: a.push("hl").ld("hl", entry).call("call_hl").pop("hl")]
        if way == "push_ret":
            back = self.label("back")
            if needs == "hl":
                return [lambda a, v: a.push("hl").ld("hl", back).push("hl").ld("hl", entry).push("hl")] + setup[:1] + [
                    lambda a, v: a.ld("hl", reg).ret(), self.op_label(back), lambda a, v: a.pop("hl")]
            return [lambda a, v: a.push("hl").ld("hl", back).push("hl").ld("hl", entry).push("hl")] + setup + [
                lambda a, v: a.ret(), self.op_label(back), lambda a, v: a.pop("hl")]
        vals = self.pick_values(self.bank_value)
        if way == "far":  # RST 18 with the bank value and the address inline
            return [lambda a, v: a.rst(0x18).byte(vals[v.bank]).word(entry)]
        # ram: patch the work-RAM trampoline's bank value and target, then call it
        return [lambda a, v: a.push("af").ld("a", vals[v.bank]).ld_mem(RAM_CODE + 1, "a").ld("a", Lo(entry))
                .ld_mem(RAM_CODE + 6, "a").ld("a", Hi(entry)).ld_mem(RAM_CODE + 7, "a").pop("af").call(RAM_CODE)]

    # ----- routines -----

    def make_routine(self, index, home):
        """The routine's pieces: lists of code that each leave the stack as they found it, and between which a call
        may go."""
        r = self.rng
        name = ("home_%d" if home else "bank_%d") % index
        entries = [(name, "", 0)]
        pieces = [[self.op_label(name), self.op_mark(home)]]
        for _ in range(r.randint(4, 9)):
            k = r.randint(0, 11)
            piece = []
            if k <= 2:
                piece = self.op_work(home, r.randint(1, 5))
            elif k == 3:
                piece = self.op_bank_store(home) + [self.op_mark(home, keep_a=False)]
            elif k == 4:
                piece = self.op_mid_store(home, entries) + [self.op_mark(home, keep_a=False)]
            elif k == 5:
                body = self.op_work(home, r.randint(1, 3))
                if r.random() < 0.3:
                    body += self.op_bank_store(home)
                piece = self.op_if(body)
            elif k == 6:
                body = self.op_work(home, r.randint(1, 4))
                if r.random() < 0.4:
                    body += self.op_bank_store(home)
                piece = self.op_loop(index, body)
            elif k == 7:
                piece = self.op_jump_table(home, [self.op_work(home, r.randint(0, 2)) + [self.op_mark(home)]
                                                  for _ in range(r.choice([2, 4]))])
            elif k == 8:
                piece = self.op_clobber_window(home)
            elif k == 9:
                piece = self.op_rst_inline(home)
            elif k == 10:
                piece = self.op_misc(home)
            else:
                mid = self.label("mid")
                entries.append((mid, "", 0))
                piece = [self.op_label(mid), self.op_mark(home)]
            if r.random() < 0.25:
                piece.append(lambda a, v: a.call("mix_regs"))
            pieces.append(piece)
        return name, pieces, entries

    def plan(self):
        r = self.rng
        self.tables = []
        count = r.randint(8, 14)
        kinds = [r.random() < 0.4 for _ in range(count)]  # True: home
        self.routines = [None] * count
        for i in reversed(range(count)):
            name, pieces, entries = self.make_routine(i, kinds[i])
            self.routines[i] = (name, kinds[i], pieces, entries)
        # Calls between pieces, to later routines only, so that every program ends; what one call of a routine
        # runs stays small.
        cost = [1] * count
        limit = 24
        for i in reversed(range(count)):
            name, home, pieces, entries = self.routines[i]
            for _ in range(r.randint(0, 3) if i + 1 < count else 0):
                callee, call = self.op_call(i, home)
                if cost[i] + cost[callee] > limit:
                    continue
                cost[i] += cost[callee]
                pieces.insert(r.randint(1, len(pieces)), call)
            end = []
            tail = r.random()
            if tail < 0.15 and i + 1 < count and cost[i] + cost[i + 1] <= limit:
                cost[i] += cost[i + 1]
                target = self.routines[i + 1][0]
                end.append(lambda a, v, target=target: a.jp(target))  # a tail call
            else:
                if tail < 0.3:
                    cc = r.choice(["nz", "z", "nc", "c"])
                    end.append(lambda a, v, cc=cc: a.ret(cc))
                    end += self.op_work(home, 1)
                end.append(lambda a, v, reti=r.random() < 0.05: a.reti() if reti else a.ret())
            pieces.append(end)
            self.routines[i] = (name, home, [op for piece in pieces for op in piece], entries)

    # ----- the fixed parts -----

    def emit_fixed_home(self, rom):
        cart = self.cart
        a = kit.home(rom)
        low_reg = cart.low_register()
        # RST 08: send the byte after the RST, go on after it (JP (HL)). RST 10: mix the byte after the RST into the
        # checksum, return after it (PUSH + RET). RST 18: far call, bank value and address inline.
        rom.asm(0, 0x0008).pop("hl").ld("a", "(hl+)").call("print_a").jp_hl()
        rom.asm(0, 0x0010).pop("hl").ld("a", "(hl+)").push("hl").jp("mix_a")
        rom.asm(0, 0x0018).jp("far_call")
        for vec, handler in ((0x40, "irq_vblank"), (0x48, "irq_stat"), (0x50, "irq_timer")):
            rom.asm(0, vec).jp(handler)
        rom.asm(0, 0x0058).reti()
        rom.asm(0, 0x0060).reti()

        a.label("call_hl").jp_hl()
        # HL = table, A = index (the caller pushed AF): continue at the table's entry.
        a.label("jt_jump").alu("add", "a").alu("add", "l").ld("l", "a").ld("a", "h").alu("adc", 0).ld("h", "a")
        a.ld("a", "(hl+)").ld("h", "(hl)").ld("l", "a").jp_hl()

        # Folds every register into the checksum and keeps them all.
        a.label("mix_regs").push("af").push("hl").push("de").push("bc")
        a.ld("hl", 0)
        a.byte(0x39)  # ADD HL,SP: HL points at the saved registers
        a.ld("d", 8).ld_a_mem(CSUM).ld("e", "a")
        a.label("mix_loop").ld("a", "e").rlca().alu("xor", "(hl)").inc("hl").ld("e", "a").dec("d").jr("mix_loop", "nz")
        a.ld("a", "e").ld_mem(CSUM, "a").ld_a_mem(CSUM + 1).alu("add", "e").ld_mem(CSUM + 1, "a")
        a.pop("bc").pop("de").pop("hl").pop("af").ret()
        # Mixes A into the checksum (for RST 10), keeps every register but A and F.
        a.label("mix_a").push("hl").ld("hl", CSUM).alu("xor", "(hl)").rlca().ld("(hl)", "a").pop("hl").ret()

        # The far call: bank value and address after the RST; the bank held before is mapped again after.
        a.label("far_call").pop("hl").ld("a", "(hl+)").ld("b", "a").ld("a", "(hl+)").ld("e", "a")
        a.ld("a", "(hl+)").ld("d", "a").push("hl")
        a.ld_a_mem(CUR_BANK).push("af").ld("a", "b").ld_mem(CUR_BANK, "a").ld_mem(low_reg, "a")
        a.ld("h", "d").ld("l", "e").call("call_hl")
        a.pop("af").ld_mem(CUR_BANK, "a").ld_mem(low_reg, "a").ret()

        # The report after each step: the checksum, the handler runs, and which home bank runs it.
        a.label("report").call("mix_regs").push("af").push("hl")
        for addr in (CSUM, CSUM + 1, HANDLER_MIX):
            a.ld_a_mem(addr).call("print_a")
        a.ld("hl", IRQ_COUNT).ld("a", "(hl+)").alu("add", "(hl)").inc("hl").alu("add", "(hl)").call("print_a")
        a.pop("hl")
        a.byte(0x3E)
        a.label("home_id")
        a.byte(0x00)
        a.call("print_a").pop("af").ret()

        self.emit_handlers(a, low_reg)
        self.emit_init(a, low_reg)
        return a

    def emit_handlers(self, a, low_reg):
        r, cart = self.rng, self.cart
        for i, name in enumerate(("irq_vblank", "irq_stat", "irq_timer")):
            a.label(name).push("af").push("hl")
            a.ld("hl", IRQ_COUNT + i).inc("(hl)")
            action = r.choice(["none", "switch", "switch", "restore"])
            if action == "switch":  # maps another bank and leaves it mapped
                a.ld("a", self.bank_value()).ld_mem(low_reg, "a")
            elif action == "restore":  # reads a byte of another bank, then maps the bank the far call keeps
                a.ld("a", self.bank_value()).ld_mem(low_reg, "a")
                a.ld_a_mem(0x4000 + r.randint(0, 0x3FFF)).ld("hl", HANDLER_MIX).alu("xor", "(hl)").ld("(hl)", "a")
                a.ld_a_mem(CUR_BANK).ld_mem(low_reg, "a")
            # A becomes what CLOB holds, when it is not 0 (F stays: it is saved on the stack).
            keep = self.label("keep")
            a.ld_a_mem(CLOB).alu("and", "a").jr(keep, "z")
            a.byte(0xF8, 0x03)  # LD HL,SP+3: the saved A
            a.ld("(hl)", "a")
            a.label(keep).pop("hl").pop("af").reti()

    def emit_init(self, a, low_reg):
        r, cart = self.rng, self.cart
        a.label("init")
        # Clear C000-C0FF, set up the RAM pointer and the first bank.
        a.ld("hl", 0xC000).alu("xor", "a")
        a.label("clear").ld("(hl+)", "a").ld("a", "l").alu("and", "a").ld("a", 0).jr("clear", "nz")
        a.ld("a", low_reg & 0xFF).ld_mem(RAM_POINTER, "a").ld("a", low_reg >> 8).ld_mem(RAM_POINTER + 1, "a")
        first = cart.low_value(cart.lowers[0])
        a.ld("a", first).ld_mem(CUR_BANK, "a").ld_mem(low_reg, "a")
        # The work-RAM trampoline: LD A,n / LD (reg),A / JP nn.
        tramp = [0x3E, first, 0xEA, low_reg & 0xFF, low_reg >> 8, 0xC3, 0x00, 0x40]
        # The HRAM routine: LD A,n / XOR B / LD B,A / RET.
        hram = [0x3E, 0x5A, 0xA8, 0x47, 0xC9]
        for base, code in ((RAM_CODE, tramp), (HRAM_CODE, hram), (OAM_DMA, OAM_DMA_ROUTINE)):
            for i, b in enumerate(code):
                a.ld("a", b).ld_mem(base + i, "a")
        # Interrupts: VBlank always (HALT relies on it), STAT and the timer as the seed says.
        ie = 0x01
        sources = [0x01]
        if r.random() < 0.6:
            ie |= 0x02
            sources.append(0x02)
            stat, lyc = r.choice([(0x08, 0), (0x40, r.randint(0, 153)), (0x20, 0), (0x48, r.randint(0, 143))])
            a.ld("a", lyc).ldh_out(kit.LYC).ld("a", stat).ldh_out(kit.STAT)
        if r.random() < 0.7:
            ie |= 0x04
            sources.append(0x04)
            # At least 1024 cycles between overflows, so that the program goes on between them.
            tac = r.choice([0x04, 0x05, 0x06, 0x07])
            top = {0x04: 0xFF, 0x05: 0xC0, 0x06: 0xF0, 0x07: 0xFC}[tac]
            a.ld("a", r.randint(0x80, top)).ldh_out(kit.TMA).ldh_out(kit.TIMA)
            a.ld("a", tac).ldh_out(kit.TAC)
        self.irq_sources = sources
        a.alu("xor", "a").ldh_out(kit.IF).ld("a", ie).ldh_out(kit.IE)
        a.ret()

    def emit_main(self, a):
        r = self.rng
        a.label("main").call("init")
        if r.random() < 0.7:
            a.ei()
        steps = r.randint(6, 12)
        top = [i for i in range(len(self.routines))]
        for _ in range(steps):
            i = r.choice(top[:4]) if r.random() < 0.6 else r.choice(top)
            name, home, _, entries = self.routines[i]
            # Some steps first map a bank: through both registers and the mode, where the controller has them.
            if r.random() < 0.5:
                for op in self.op_bank_store(True):
                    op(a, Variant(0, True))
            entry, needs, reg = r.choice(entries)
            for reg8 in ("b", "d", "e"):
                a.ld(reg8, r.randint(0, 255))
            if needs:
                a.ld("a", self.bank_value())
                if needs == "hl":
                    a.ld("hl", reg)
            a.call(entry)
            a.call("report")
        a.jp("the_end")

    def build(self):
        cart = self.cart
        self.irq_sources = [0x01]
        rom = kit.new_rom(cart.banks, cart.mbc, ram_code=0x02 if cart.mbc != 0x05 else 0,
                          cgb_flag=self.rng.choice([0x00, 0x80]), title=b"FUZZ%05d" % (self.seed % 100000))
        a = self.emit_fixed_home(rom)
        self.plan()
        self.emit_main(a)
        # Home routines once; banked routines once per skeleton bank, at the same addresses.
        for name, home, ops, _ in self.routines:
            if home:
                for op in ops:
                    op(a, Variant(0, True))
        start = 0x4000
        for n, bank in enumerate(self.skel):
            b = rom.asm(bank, start)
            for name, home, ops, _ in self.routines:
                if not home:
                    for op in ops:
                        op(b, Variant(bank, n == 0))
            end = b.pc
        for table, home, entries in self.tables:
            if home:
                a.label(table)
                for e in entries:
                    a.byte(e) if isinstance(e, int) else a.word(e)
        for n, bank in enumerate(self.skel):
            b = rom.asm(bank, end)
            for table, home, entries in self.tables:
                if not home:
                    if n == 0:
                        b.label(table)
                    for e in entries:
                        b.byte(e) if isinstance(e, int) else b.word(e)
        if a.pc >= 0x4000 or b.pc >= 0x8000:
            raise RuntimeError("program too large")
        rom.finish()
        for copy in cart.home_copies:
            base = copy * 0x4000
            rom.data[base:base + 0x4000] = rom.data[0:0x4000]
            rom.data[base + rom.labels["home_id"]] = copy
            for mark in self.home_marks:
                rom.data[base + rom.labels[mark]] ^= 0x80
        rom.finish()
        return rom


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: gen_program.py SEED OUTPUT")
    rom = Gen(int(sys.argv[1])).build()
    out = Path(sys.argv[2])
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_bytes(rom.image())


if __name__ == "__main__":
    main()
