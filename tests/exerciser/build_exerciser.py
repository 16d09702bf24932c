#!/usr/bin/env python3
"""Builds the exerciser cartridge: generates its assembly, assembles every bank with sdasgb/sdldgb/makebin, joins
the banks into one MBC1 image with a valid header, and checks that every bank holds all 500 opcodes at their test
labels.

usage: build_exerciser.py <work dir> <output image>
"""

import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import gen_exerciser  # noqa: E402

LOGO = bytes([
    0xCE, 0xED, 0x66, 0x66, 0xCC, 0x0D, 0x00, 0x0B, 0x03, 0x73, 0x00, 0x83, 0x00, 0x0C, 0x00, 0x0D,
    0x00, 0x08, 0x11, 0x1F, 0x88, 0x89, 0x00, 0x0E, 0xDC, 0xCC, 0x6E, 0xE6, 0xDD, 0xDD, 0xD9, 0x99,
    0xBB, 0xBB, 0x67, 0x63, 0x6E, 0x0E, 0xEC, 0xCC, 0xDD, 0xDC, 0x99, 0x9F, 0xBB, 0xB9, 0x33, 0x3E,
])
ILLEGAL = gen_exerciser.ILLEGAL


def run(*args, cwd):
    result = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        sys.exit("%s failed:\n%s" % (args[0], result.stdout))
    return result.stdout


def assemble_bank(work, bank):
    name = "bank%d" % bank
    run("sdasgb", "-o", name + ".rel", name + ".s", cwd=work)
    run("sdldgb", "-n", "-j", "-i", name + ".ihx", name + ".rel", cwd=work)
    run("makebin", "-s", "32768", name + ".ihx", name + ".bin", cwd=work)
    low, high = (0x4000, 0x8000) if bank else (0x0000, 0x4000)
    for record in (work / (name + ".ihx")).read_text().split():
        count, addr, kind = int(record[1:3], 16), int(record[3:7], 16), int(record[7:9], 16)
        if kind == 0 and count and not (low <= addr and addr + count <= high):
            sys.exit("%s does not fit its bank: bytes at %04x" % (name, addr))
    image = (work / (name + ".bin")).read_bytes()
    data = image[0x4000:0x8000] if bank else image[0:0x4000]
    symbols = {}
    for line in (work / (name + ".noi")).read_text().splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0] == "DEF":
            symbols[parts[1]] = int(parts[2], 16)
    return data, symbols


def check_tests(work, banks):
    """Every test label holds its opcode bytes; every bank covers all 500 opcodes."""
    seen = {b: set() for b in range(len(banks))}
    for line in (work / "tests.txt").read_text().splitlines():
        bank_text, label, *expect = line.split()
        bank = int(bank_text)
        data, symbols = banks[bank]
        addr = symbols[label] - (0x4000 if bank else 0)
        for i, text in enumerate(expect):
            if text != "--" and data[addr + i] != int(text, 16):
                sys.exit("%s: expected %s at +%d, found %02x" % (label, text, i, data[addr + i]))
        seen[bank].add(tuple(int(t, 16) for t in expect[: 2 if expect[0] == "cb" else 1]))
    want = {(op,) for op in range(256) if op not in ILLEGAL and op != 0xCB} | {(0xCB, cb) for cb in range(256)}
    for bank, ops in seen.items():
        missing = want - ops
        if missing:
            sys.exit("bank %d lacks opcodes %s" % (bank, sorted(missing)[:16]))


def main():
    work = Path(sys.argv[1])
    output = Path(sys.argv[2])
    gen_exerciser.main_into(work)
    banks = [assemble_bank(work, b) for b in range(gen_exerciser.BANKS)]
    check_tests(work, banks)
    rom = bytearray(b"".join(data for data, _ in banks))
    rom[0x104:0x134] = LOGO
    title = b"EXERCISER"
    rom[0x134:0x144] = title + bytes(16 - len(title))
    rom[0x144:0x146] = b"00"
    rom[0x146] = 0x00
    rom[0x147] = 0x02  # MBC1 with RAM
    rom[0x148] = 0x01  # 64 KiB
    rom[0x149] = 0x02  # 8 KiB
    rom[0x14A] = 0x01
    rom[0x14B] = 0x00
    rom[0x14C] = 0x00
    check = 0
    for b in rom[0x134:0x14D]:
        check = (check - b - 1) & 0xFF
    rom[0x14D] = check
    rom[0x14E:0x150] = b"\x00\x00"
    total = sum(rom) & 0xFFFF
    rom[0x14E] = total >> 8
    rom[0x14F] = total & 0xFF
    output.parent.mkdir(parents=True, exist_ok=True)
    output.write_bytes(bytes(rom))


if __name__ == "__main__":
    main()
