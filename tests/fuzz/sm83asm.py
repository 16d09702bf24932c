"""A small SM83 assembler for test cartridges built in Python: code placed bank by bank at fixed addresses, labels
resolved when the image is finished, and a valid cartridge header.

    rom = Rom(banks=8, mbc_type=0x01)
    a = rom.asm(0, 0x0150)
    a.label("start")
    a.ld("a", 1)
    a.ld_mem(0x2000, "a")
    a.call("banked")
    rom.finish()
    open("x.gb", "wb").write(rom.image())

Operands: registers are strings ("a", "hl", "(hl)", "(hl+)"), numbers are ints, and a label name stands for the
address it gets (code at 0x4000-0x7FFF is addressed as the CPU sees it, whatever its bank).
"""

LOGO = bytes([
    0xCE, 0xED, 0x66, 0x66, 0xCC, 0x0D, 0x00, 0x0B, 0x03, 0x73, 0x00, 0x83, 0x00, 0x0C, 0x00, 0x0D,
    0x00, 0x08, 0x11, 0x1F, 0x88, 0x89, 0x00, 0x0E, 0xDC, 0xCC, 0x6E, 0xE6, 0xDD, 0xDD, 0xD9, 0x99,
    0xBB, 0xBB, 0x67, 0x63, 0x6E, 0x0E, 0xEC, 0xCC, 0xDD, 0xDC, 0x99, 0x9F, 0xBB, 0xB9, 0x33, 0x3E,
])

R8 = {"b": 0, "c": 1, "d": 2, "e": 3, "h": 4, "l": 5, "(hl)": 6, "a": 7}
RP = {"bc": 0, "de": 1, "hl": 2, "sp": 3}
RP2 = {"bc": 0, "de": 1, "hl": 2, "af": 3}
CC = {"nz": 0, "z": 1, "nc": 2, "c": 3}
ALU = {"add": 0, "adc": 1, "sub": 2, "sbc": 3, "and": 4, "xor": 5, "or": 6, "cp": 7}
ROT = {"rlc": 0, "rrc": 1, "rl": 2, "rr": 3, "sla": 4, "sra": 5, "swap": 6, "srl": 7}

# ROM size codes of the header by number of banks.
ROM_SIZE_CODE = {2: 0, 4: 1, 8: 2, 16: 3, 32: 4, 64: 5, 128: 6, 256: 7, 512: 8}


class AsmError(Exception):
    pass


class Lo:
    """The low byte of a label's address, as an 8-bit operand."""

    def __init__(self, label):
        self.label = label


class Hi:
    """The high byte of a label's address, as an 8-bit operand."""

    def __init__(self, label):
        self.label = label


class Rom:
    def __init__(self, banks, mbc_type, ram_code=0, cgb_flag=0x00, title=b"FUZZ", fill=0xFF):
        self.banks = banks
        self.data = bytearray([fill]) * (banks * 0x4000)
        self.mbc_type = mbc_type
        self.ram_code = ram_code
        self.cgb_flag = cgb_flag
        self.title = title
        self.labels = {}
        self.fixups = []  # (offset, kind, label, cpu address of the byte after the operand)
        self.used = bytearray(banks * 0x4000)

    def asm(self, bank, addr):
        return Asm(self, bank, addr)

    def offset(self, bank, addr):
        """Image offset of addr in bank: bank 0 for the home area, or the bank MBC1 maps there in mode 1."""
        if not 0 <= addr < 0x8000:
            raise AsmError("no ROM at %04X" % addr)
        return (bank % self.banks) * 0x4000 + (addr & 0x3FFF)

    def put(self, bank, addr, value):
        off = self.offset(bank, addr)
        if self.used[off]:
            raise AsmError("byte %X:%04X written twice" % (bank, addr))
        self.used[off] = 1
        self.data[off] = value & 0xFF

    def define(self, name, addr):
        if name in self.labels:
            raise AsmError("label %s defined twice" % name)
        self.labels[name] = addr

    def resolve(self, value):
        if isinstance(value, str):
            if value not in self.labels:
                raise AsmError("undefined label %s" % value)
            return self.labels[value]
        return value

    def finish(self):
        for off, kind, value, after in self.fixups:
            v = self.resolve(value)
            if kind == "abs16":
                self.data[off] = v & 0xFF
                self.data[off + 1] = (v >> 8) & 0xFF
            elif kind == "abs8":
                self.data[off] = v & 0xFF
            elif kind == "hi8":
                self.data[off] = (v >> 8) & 0xFF
            elif kind == "rel8":
                d = v - after
                if not -128 <= d <= 127:
                    raise AsmError("relative jump to %s out of range (%d)" % (value, d))
                self.data[off] = d & 0xFF
        self.header()

    def header(self, base=0):
        d = self.data
        d[base + 0x104:base + 0x134] = LOGO
        title = self.title[:15]
        d[base + 0x134:base + 0x143] = title + bytes(15 - len(title))
        d[base + 0x143] = self.cgb_flag
        d[base + 0x144:base + 0x146] = b"00"
        d[base + 0x146] = 0
        d[base + 0x147] = self.mbc_type
        d[base + 0x148] = ROM_SIZE_CODE.get(self.banks, 0)
        d[base + 0x149] = self.ram_code
        d[base + 0x14A] = 1
        d[base + 0x14B] = 0
        d[base + 0x14C] = 0
        check = 0
        for b in d[base + 0x134:base + 0x14D]:
            check = (check - b - 1) & 0xFF
        d[base + 0x14D] = check
        if base == 0:
            d[0x14E] = d[0x14F] = 0
            total = sum(d) & 0xFFFF
            d[0x14E] = total >> 8
            d[0x14F] = total & 0xFF

    def image(self):
        return bytes(self.data)


class Asm:
    """Emits instructions from (bank, addr) on."""

    def __init__(self, rom, bank, addr):
        self.rom = rom
        self.bank = bank
        self.pc = addr

    # Raw bytes and data.
    def byte(self, *values):
        for v in values:
            self.rom.put(self.bank, self.pc, v)
            self.pc += 1
        return self

    def word(self, value):
        self._abs16(value)
        return self

    def label(self, name):
        self.rom.define(name, self.pc)
        return self

    def _operand(self, kind, value, size, after):
        off = self.rom.offset(self.bank, self.pc)
        for _ in range(size):
            self.rom.put(self.bank, self.pc, 0)
            self.pc += 1
        if isinstance(value, int) and kind != "rel8":
            v = value
            if kind == "abs16":
                self.rom.data[off] = v & 0xFF
                self.rom.data[off + 1] = (v >> 8) & 0xFF
            else:
                self.rom.data[off] = v & 0xFF
        else:
            self.rom.fixups.append((off, kind, value, after))

    def _abs16(self, value):
        self._operand("abs16", value, 2, None)

    def _imm8(self, value):
        if isinstance(value, Hi):
            self._operand("hi8", value.label, 1, None)
        elif isinstance(value, Lo):
            self._operand("abs8", value.label, 1, None)
        else:
            self._operand("abs8", value, 1, None)

    # Loads.
    def ld(self, dst, src):
        if dst in R8 and src in R8:
            if dst == "(hl)" and src == "(hl)":
                raise AsmError("ld (hl),(hl) is HALT")
            return self.byte(0x40 | R8[dst] << 3 | R8[src])
        if dst == "sp" and src == "hl":
            return self.byte(0xF9)
        if dst in R8 and not isinstance(src, str):
            self.byte(0x06 | R8[dst] << 3)
            self._imm8(src)
            return self
        if dst in RP and src not in R8:
            self.byte(0x01 | RP[dst] << 4)
            self._abs16(src)
            return self
        memory = {"(bc)": 0x02, "(de)": 0x12, "(hl+)": 0x22, "(hl-)": 0x32}
        if dst == "a" and src in memory:
            return self.byte(memory[src] | 0x08)
        if src == "a" and dst in memory:
            return self.byte(memory[dst])
        if dst == "a" and src == "(c)":
            return self.byte(0xF2)
        if dst == "(c)" and src == "a":
            return self.byte(0xE2)
        raise AsmError("ld %s,%s" % (dst, src))

    def ld_mem(self, addr, src):
        """LD (a16),A or LD (a16),SP."""
        self.byte(0xEA if src == "a" else 0x08)
        self._abs16(addr)
        return self

    def ld_a_mem(self, addr):
        self.byte(0xFA)
        self._abs16(addr)
        return self

    def ldh_out(self, port):
        return self.byte(0xE0, port & 0xFF)

    def ldh_in(self, port):
        return self.byte(0xF0, port & 0xFF)

    def push(self, rr):
        return self.byte(0xC5 | RP2[rr] << 4)

    def pop(self, rr):
        return self.byte(0xC1 | RP2[rr] << 4)

    # Arithmetic.
    def alu(self, op, src):
        if src in R8:
            return self.byte(0x80 | ALU[op] << 3 | R8[src])
        self.byte(0xC6 | ALU[op] << 3)
        self._imm8(src)
        return self

    def inc(self, r):
        if r in R8:
            return self.byte(0x04 | R8[r] << 3)
        return self.byte(0x03 | RP[r] << 4)

    def dec(self, r):
        if r in R8:
            return self.byte(0x05 | R8[r] << 3)
        return self.byte(0x0B | RP[r] << 4)

    def add_hl(self, rr):
        return self.byte(0x09 | RP[rr] << 4)

    def cb(self, op, r, bit=0):
        if op in ROT:
            return self.byte(0xCB, ROT[op] << 3 | R8[r])
        base = {"bit": 0x40, "res": 0x80, "set": 0xC0}[op]
        return self.byte(0xCB, base | bit << 3 | R8[r])

    def rlca(self):
        return self.byte(0x07)

    def rra(self):
        return self.byte(0x1F)

    def cpl(self):
        return self.byte(0x2F)

    def scf(self):
        return self.byte(0x37)

    def ccf(self):
        return self.byte(0x3F)

    def daa(self):
        return self.byte(0x27)

    # Control.
    def nop(self):
        return self.byte(0x00)

    def halt(self):
        return self.byte(0x76)

    def di(self):
        return self.byte(0xF3)

    def ei(self):
        return self.byte(0xFB)

    def jp(self, target, cc=None):
        self.byte(0xC3 if cc is None else 0xC2 | CC[cc] << 3)
        self._abs16(target)
        return self

    def jp_hl(self):
        return self.byte(0xE9)

    def jr(self, target, cc=None):
        self.byte(0x18 if cc is None else 0x20 | CC[cc] << 3)
        self._operand("rel8", target, 1, self.pc + 1)
        return self

    def call(self, target, cc=None):
        self.byte(0xCD if cc is None else 0xC4 | CC[cc] << 3)
        self._abs16(target)
        return self

    def ret(self, cc=None):
        return self.byte(0xC9 if cc is None else 0xC0 | CC[cc] << 3)

    def reti(self):
        return self.byte(0xD9)

    def rst(self, n):
        return self.byte(0xC7 | n)
