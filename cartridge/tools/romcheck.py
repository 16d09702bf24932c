#!/usr/bin/env python3
"""Checks the linked game image and writes its pointer-only entry points.

- every bank's areas fit their 16 KiB window and the work-RAM variables leave room for the stack;
- the compiled C holds no JP (HL) of its own (switch tables, stack-argument returns, calls through
  pointers): indirect jumps are kept to the assembly routines, whose targets are listed;
- every routine held in the room handler table, whose bank and address are data, is listed in entries.txt (the
  translator finds the routines handed to far_call by name itself);
- each listed symbol resolves to a ROM address, written as "BB:AAAA" (bank 0 below 0x4000).
"""
import argparse
import re
import sys

ROM_SIZE = 0x20000
STACK_RESERVE = 0x200  # bytes below 0xE000 kept for the stack

SYMBOL_LINE = re.compile(r'^\s+([0-9A-F]{8})\s+(\S+)(?:\s+\S+)?\s*$')
AREA_LINE = re.compile(r'^(_\w+)\s+([0-9A-F]{8})\s+([0-9A-F]{8})\s+=')


class CheckError(Exception):
    pass


def read_map(path):
    symbols = {}
    areas = {}
    with open(path) as f:
        for line in f:
            m = AREA_LINE.match(line)
            if m:
                areas[m.group(1)] = (int(m.group(2), 16), int(m.group(3), 16))
                continue
            m = SYMBOL_LINE.match(line)
            if m and not m.group(2).startswith(('s__', 'l__')):
                symbols[m.group(2)] = int(m.group(1), 16)
    return symbols, areas


def check_areas(areas):
    for name, (addr, size) in sorted(areas.items()):
        if size == 0 or name.startswith('_HEADER'):
            continue
        m = re.match(r'_CODE_(\d)$', name)
        if m:
            bank = int(m.group(1))
            if addr != (bank << 16) | 0x4000:
                raise CheckError(f'{name} starts at {addr:#x}')
            if size > 0x4000:
                raise CheckError(f'bank {bank} overflows by {size - 0x4000} bytes')
        elif addr < 0x4000:
            if addr + size > 0x4000:
                raise CheckError(f'home bank overflows: {name} ends at {addr + size:#x}')
        elif 0xC000 <= addr < 0xE000:
            if addr + size > 0xE000 - STACK_RESERVE:
                raise CheckError(f'work RAM too full: {name} ends at {addr + size:#x}')
        else:
            raise CheckError(f'unexpected area {name} at {addr:#x}')


def check_asm(paths):
    for path in paths:
        with open(path) as f:
            for n, line in enumerate(f, 1):
                code = line.split(';')[0]
                if re.search(r'\bjp\s+\(hl\)', code) or '___sdcc_call_hl' in code:
                    raise CheckError(f'{path}:{n}: compiled code jumps through HL: {line.strip()}')


def pointer_targets(paths):
    """Routines in the room handler table."""
    targets = set()
    for path in paths:
        with open(path) as f:
            text = f.read()
        table = re.search(r'RoomHandlers room_handlers\[[^]]*\] = \{(.*?)\};', text, re.S)
        if table:
            for m in re.finditer(r'\{\s*\w+\s*,\s*(\w+)\s*,\s*(\w+)\s*\}', table.group(1)):
                targets.update('_' + name for name in m.groups())
    return targets


def read_entries(path):
    names = []
    with open(path) as f:
        for line in f:
            line = line.split('#')[0].strip()
            if line:
                names.append(line)
    return names


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--rom', required=True)
    ap.add_argument('--map', required=True)
    ap.add_argument('--entries', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--asm', nargs='*', default=[])
    ap.add_argument('--sources', nargs='*', default=[])
    args = ap.parse_args()
    try:
        with open(args.rom, 'rb') as f:
            rom = f.read()
        if len(rom) != ROM_SIZE:
            raise CheckError(f'image is {len(rom)} bytes, not {ROM_SIZE}')
        symbols, areas = read_map(args.map)
        check_areas(areas)
        check_asm(args.asm)
        names = read_entries(args.entries)
        missing = sorted(pointer_targets(args.sources) - set(names))
        if missing:
            raise CheckError('routines reached through pointers are missing from entries.txt: ' + ', '.join(missing))
        lines = []
        for name in names:
            if name not in symbols:
                raise CheckError(f'entry {name} is not a linked symbol')
            value = symbols[name]
            bank, addr = value >> 16, value & 0xFFFF
            if (bank == 0 and addr >= 0x4000) or (bank and not 0x4000 <= addr < 0x8000) or bank > 7:
                raise CheckError(f'entry {name} at {value:#x} is not in ROM')
            lines.append(f'{bank:02X}:{addr:04X}\n')
    except (CheckError, OSError) as e:
        sys.stderr.write(f'romcheck: {e}\n')
        return 1
    with open(args.out, 'w') as f:
        f.writelines(lines)
    return 0


if __name__ == '__main__':
    sys.exit(main())
