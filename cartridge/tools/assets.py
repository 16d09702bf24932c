#!/usr/bin/env python3
"""Turns the game's text assets (pixel art, font, rooms, music) into C sources for sdcc.

Usage: assets.py ASSET_DIR OUT_DIR
Writes gfx.c/gfx.h (bank 2), rooms.c/rooms.h (bank 4) and music.c/music.h (bank 5).
The output depends only on the input files, so the image stays reproducible.
"""
import os
import sys

SHADES = {'.': 0, '-': 1, 'o': 2, '#': 3}

TILE_FONT = 0x00
TILE_META = 0x40
TILE_SPRITE = 0xA0
TILE_LOGO = 0xE4
ROOM_RECORD = 128


class AssetError(Exception):
    pass


def encode_tile(rows):
    """8 rows of 8 shade values -> 16 bytes of 2bpp tile data."""
    out = []
    for row in rows:
        lo = hi = 0
        for x, v in enumerate(row):
            bit = 7 - x
            lo |= (v & 1) << bit
            hi |= ((v >> 1) & 1) << bit
        out += [lo, hi]
    return out


def sub_tile(pixels, x0, y0):
    return [pixels[y0 + y][x0:x0 + 8] for y in range(8)]


def parse_art(path):
    """Returns an ordered list of (kind, name, pixel rows)."""
    blocks = []
    sizes = {'tile': (8, 8), 'meta': (16, 16), 'sprite': (16, 16), 'tall': (8, 16)}
    with open(path) as f:
        lines = [l.rstrip('\n') for l in f]
    i = 0
    while i < len(lines):
        line = lines[i].strip()
        i += 1
        if not line or line.startswith('#'):
            continue
        kind, name = line.split()
        if kind not in sizes:
            raise AssetError(f'{path}: unknown block kind {kind}')
        w, h = sizes[kind]
        rows = []
        for _ in range(h):
            row = lines[i]
            i += 1
            if len(row) != w or any(c not in SHADES for c in row):
                raise AssetError(f'{path}: bad row in {name}: {row!r}')
            rows.append([SHADES[c] for c in row])
        blocks.append((kind, name, rows))
    return blocks


def parse_font(path):
    glyphs = {}
    with open(path) as f:
        lines = [l.rstrip('\n') for l in f]
    i = 0
    while i < len(lines):
        line = lines[i].strip()
        if not line or line.startswith('# '):
            i += 1
            continue
        head = line.split()
        if head[0] != 'glyph' or len(head) != 2:
            raise AssetError(f'{path}: expected glyph, got {lines[i]!r}')
        rows = lines[i + 1:i + 8]
        if any(len(r) != 5 for r in rows):
            raise AssetError(f'{path}: glyph {head[1]} is not 5x7')
        glyphs[head[1]] = [[1 if c == '#' else 0 for c in r] for r in rows]
        i += 8
    return glyphs


def glyph_cell(glyph):
    """A 5x7 glyph placed in an 8x8 cell: ink shade 3 at columns 1..5."""
    rows = []
    for y in range(8):
        row = [0] * 8
        if y < 7:
            for x in range(5):
                if glyph[y][x]:
                    row[1 + x] = 3
        rows.append(row)
    return rows


def logo_letter(glyph):
    """A 16x16 title letter: the glyph doubled in black over a dark shadow to the lower right."""
    px = [[0] * 16 for _ in range(16)]
    for layer, (ox, oy, shade) in enumerate(((1, 1, 2), (0, 0, 3))):
        for y in range(7):
            for x in range(5):
                if glyph[y][x]:
                    for dy in range(2):
                        for dx in range(2):
                            px[1 + 2 * y + dy + oy][2 + 2 * x + dx + ox] = shade
    return px


def c_bytes(name, data, per_line=16):
    body = []
    for i in range(0, len(data), per_line):
        body.append('  ' + ', '.join(f'0x{b:02X}' for b in data[i:i + per_line]) + ',')
    return f'const uint8_t {name}[{len(data)}] = {{\n' + '\n'.join(body) + '\n};\n'


def build_gfx(asset_dir):
    art = parse_art(os.path.join(asset_dir, 'art.txt'))
    glyphs = parse_font(os.path.join(asset_dir, 'font.txt'))
    icons = {name: rows for kind, name, rows in art if kind == 'tile'}
    icon_chars = {'#': 'heart_full', '$': 'heart_half', '%': 'heart_empty', '*': 'stone_icon',
                  '_': 'hud_bar', '@': 'cursor'}

    font = []
    for code in range(0x20, 0x60):
        ch = chr(code)
        if ch in icon_chars:
            font += encode_tile(icons[icon_chars[ch]])
        elif ch in glyphs:
            font += encode_tile(glyph_cell(glyphs[ch]))
        else:
            font += [0] * 16

    defines = []
    meta = []
    meta_names = []
    water2 = None
    for kind, name, rows in art:
        if kind != 'meta':
            continue
        tiles = []
        for (x0, y0) in ((0, 0), (8, 0), (0, 8), (8, 8)):
            tiles += encode_tile(sub_tile(rows, x0, y0))
        if name == 'water2':
            water2 = tiles
            continue
        meta_names.append(name)
        meta += tiles
    if TILE_META + len(meta) // 16 > TILE_SPRITE:
        raise AssetError('background blocks overflow into the object tiles')
    for i, name in enumerate(meta_names):
        defines.append(f'#define MT_{name.upper()} {i}')
    water_index = meta_names.index('water')
    water = meta[water_index * 64:(water_index + 1) * 64]
    defines.append(f'#define TILE_WATER 0x{TILE_META + 4 * water_index:02X}')

    sprites = []
    tile = TILE_SPRITE
    for kind, name, rows in art:
        if kind == 'sprite':
            # 8x16 object order: left column top/bottom, then right column top/bottom
            for (x0, y0) in ((0, 0), (0, 8), (8, 0), (8, 8)):
                sprites += encode_tile(sub_tile(rows, x0, y0))
            defines.append(f'#define SPR_{name.upper()} 0x{tile:02X}')
            tile += 4
        elif kind == 'tall':
            for y0 in (0, 8):
                sprites += encode_tile(sub_tile(rows, 0, y0))
            defines.append(f'#define SPR_{name.upper()} 0x{tile:02X}')
            tile += 2
    if tile > TILE_LOGO:
        raise AssetError('object tiles overflow into the title letters')

    logo_word = 'ORLENVALE'
    letters = []
    for ch in logo_word:
        if ch not in letters:
            letters.append(ch)
    logo = []
    for ch in letters:
        px = logo_letter(glyphs[ch])
        for (x0, y0) in ((0, 0), (8, 0), (0, 8), (8, 8)):
            logo += encode_tile(sub_tile(px, x0, y0))
    if TILE_LOGO + len(logo) // 16 > 0x100:
        raise AssetError('title letters do not fit')
    # tile map of the word: two rows of 18 tiles
    top, bottom = [], []
    for ch in logo_word:
        base = TILE_LOGO + 4 * letters.index(ch)
        top += [base, base + 1]
        bottom += [base + 2, base + 3]

    c = ['// Generated by tools/assets.py from assets/art.txt and assets/font.txt.',
         '#include <stdint.h>', '#include "gfx.h"', '']
    c.append(c_bytes('gfx_font', font))
    c.append(c_bytes('gfx_meta', meta))
    c.append(c_bytes('gfx_sprites', sprites))
    c.append(c_bytes('gfx_logo', logo))
    c.append(c_bytes('gfx_logo_map', top + bottom))
    c.append(c_bytes('gfx_water', water + water2))
    h = ['// Generated by tools/assets.py.', '#ifndef ORLENVALE_GFX_H', '#define ORLENVALE_GFX_H',
         '#include <stdint.h>', '']
    h += defines
    h += [f'#define GFX_FONT_SIZE {len(font)}', f'#define GFX_META_SIZE {len(meta)}',
          f'#define GFX_SPRITES_SIZE {len(sprites)}', f'#define GFX_LOGO_SIZE {len(logo)}',
          f'#define TILE_LOGO 0x{TILE_LOGO:02X}', f'#define LOGO_WIDTH {len(top)}', '']
    for name, size in (('gfx_font', len(font)), ('gfx_meta', len(meta)), ('gfx_sprites', len(sprites)),
                       ('gfx_logo', len(logo)), ('gfx_logo_map', len(top) * 2), ('gfx_water', 128)):
        h.append(f'extern const uint8_t {name}[{size}];')
    h += ['', '#endif', '']
    return '\n'.join(c), '\n'.join(h), meta_names


ATTR_BITS = {'solid': 0x01, 'water': 0x02, 'door': 0x04, 'shrine': 0x08, 'crystal': 0x10, 'sign': 0x20}
CREATURES = {'slime': 1, 'bat': 2, 'crab': 3, 'wisp': 4}
MUSIC_IDS = {'title': 0, 'field': 1, 'hollow': 2, 'ending': 3}
ROOM_FLAGS = {'water': 0x01, 'dark': 0x02}
MAX_SPAWNS = 6

# room record layout (offsets inside the 128-byte record)
R_MAP, R_EXITS, R_MUSIC, R_FLAGS, R_DOOR, R_ITEM, R_NSPAWN, R_SPAWNS = 0, 80, 84, 85, 86, 89, 92, 93
R_RASTER = R_SPAWNS + 3 * MAX_SPAWNS


def build_rooms(asset_dir, meta_names):
    path = os.path.join(asset_dir, 'rooms.txt')
    with open(path) as f:
        lines = [l.rstrip('\n') for l in f]
    legend = {}
    rooms = {}
    names = {}
    i = 0

    def fail(msg):
        raise AssetError(f'{path}:{i}: {msg}')

    while i < len(lines):
        line = lines[i].strip()
        i += 1
        if not line or line.startswith('#'):
            continue
        words = line.split()
        if words[0] == 'legend':
            ch, block, flags = words[1], words[2], words[3:]
            if block not in meta_names:
                fail(f'unknown block {block}')
            attr = 0
            for fl in flags:
                attr |= ATTR_BITS[fl]
            legend[ch] = (meta_names.index(block), attr)
        elif words[0] == 'room':
            num = int(words[1])
            names[num] = line.split('"')[1]
            rec = [0] * ROOM_RECORD
            rec[R_ITEM] = 0xFF
            rec[R_DOOR] = 0xFF
            spawns = []
            while True:
                if i >= len(lines):
                    fail('room without end')
                w = lines[i].split()
                i += 1
                if not w:
                    continue
                if w[0] == 'end':
                    break
                if w[0] == 'exits':
                    for k, v in enumerate(w[1:5]):
                        rec[R_EXITS + k] = 0xFF if v == '-' else int(v)
                elif w[0] == 'music':
                    rec[R_MUSIC] = MUSIC_IDS[w[1]]
                elif w[0] == 'flags':
                    for fl in w[1:]:
                        rec[R_FLAGS] |= ROOM_FLAGS[fl]
                elif w[0] == 'raster':
                    rec[R_RASTER], rec[R_RASTER + 1] = int(w[1]), int(w[2])
                elif w[0] == 'map':
                    for y in range(8):
                        row = lines[i]
                        i += 1
                        if len(row) != 10:
                            fail(f'map row must have 10 blocks: {row!r}')
                        for x, ch in enumerate(row):
                            if ch not in legend:
                                fail(f'unknown map character {ch!r}')
                            rec[R_MAP + y * 10 + x] = legend[ch][0]
                elif w[0] == 'door':
                    rec[R_DOOR] = int(w[1])
                    rec[R_DOOR + 1], rec[R_DOOR + 2] = int(w[2]) * 16, int(w[3]) * 16
                elif w[0] == 'item':
                    rec[R_ITEM] = int(w[1])
                    rec[R_ITEM + 1], rec[R_ITEM + 2] = int(w[2]) * 16, int(w[3]) * 16
                elif w[0] == 'spawn':
                    spawns.append((CREATURES[w[1]], int(w[2]) * 16, int(w[3]) * 16))
                else:
                    fail(f'unknown room line {w[0]}')
            if len(spawns) > MAX_SPAWNS:
                fail('too many creatures')
            rec[R_NSPAWN] = len(spawns)
            for k, s in enumerate(spawns):
                rec[R_SPAWNS + 3 * k:R_SPAWNS + 3 * k + 3] = list(s)
            rooms[num] = rec
        else:
            fail(f'unknown line {words[0]}')
    count = len(rooms)
    if sorted(rooms) != list(range(count)):
        raise AssetError('rooms must be numbered 0..n-1')
    # every exit must lead back
    opposite = {0: 1, 1: 0, 2: 3, 3: 2}
    for num, rec in rooms.items():
        for k in range(4):
            dest = rec[R_EXITS + k]
            if dest != 0xFF and rooms[dest][R_EXITS + opposite[k]] != num:
                raise AssetError(f'room {num} exit {k} to {dest} has no way back')
    attrs = [0] * len(meta_names)
    for block, attr in legend.values():
        attrs[block] |= attr
    data = []
    for num in range(count):
        data += rooms[num]
    c = ['// Generated by tools/assets.py from assets/rooms.txt.', '#include <stdint.h>', '#include "rooms.h"', '']
    c.append(c_bytes('room_data', data))
    c.append(c_bytes('meta_attr_rom', attrs))
    h = ['// Generated by tools/assets.py.', '#ifndef ORLENVALE_ROOMS_H', '#define ORLENVALE_ROOMS_H',
         '#include <stdint.h>', '', f'#define ROOM_RECORD {ROOM_RECORD}', f'#define META_COUNT {len(meta_names)}',
         f'#define R_MAP {R_MAP}', f'#define R_EXITS {R_EXITS}', f'#define R_MUSIC {R_MUSIC}',
         f'#define R_FLAGS {R_FLAGS}', f'#define R_DOOR {R_DOOR}', f'#define R_ITEM {R_ITEM}',
         f'#define R_NSPAWN {R_NSPAWN}', f'#define R_SPAWNS {R_SPAWNS}', f'#define R_RASTER {R_RASTER}',
         f'#define MAX_SPAWNS {MAX_SPAWNS}']
    for k, v in ATTR_BITS.items():
        h.append(f'#define A_{k.upper()} 0x{v:02X}')
    for k, v in CREATURES.items():
        h.append(f'#define CR_{k.upper()} {v}')
    for k, v in ROOM_FLAGS.items():
        h.append(f'#define RF_{k.upper()} 0x{v:02X}')
    h += ['', f'extern const uint8_t room_data[{len(data)}];', f'extern const uint8_t meta_attr_rom[{len(attrs)}];',
          '', '#endif', '']
    names_c = ['// Generated by tools/assets.py from assets/rooms.txt.', '#include <stdint.h>', '',
               'const char* const room_names[%d] = {' % count]
    for num in range(count):
        if len(names[num]) > 20:
            raise AssetError(f'room name too long: {names[num]}')
        names_c.append('  "%s",' % names[num].center(20))
    names_c += ['};', '']
    return '\n'.join(c), '\n'.join(h), '\n'.join(names_c)


NOTE_NAMES = {'C': 0, 'D': 2, 'E': 4, 'F': 5, 'G': 7, 'A': 9, 'B': 11}
DRUMS = {'k': 0, 's': 1, 'h': 2, 'o': 3}
CMD_REST, CMD_INST, CMD_LOOP, CMD_END = 0xF0, 0xF1, 0xF2, 0xFF
LOWEST_OCTAVE = 2  # note 0 is C2
NOTE_COUNT = 72


def note_index(tok, shift):
    name = tok[0]
    rest = tok[1:]
    semi = NOTE_NAMES[name]
    if rest.startswith('#'):
        semi += 1
        rest = rest[1:]
    elif rest.startswith('b'):
        semi -= 1
        rest = rest[1:]
    idx = (int(rest) - LOWEST_OCTAVE) * 12 + semi + shift
    if not 0 <= idx < NOTE_COUNT:
        raise AssetError(f'note {tok} out of range')
    return idx


def encode_stream(tokens, channel, allow_loop=True):
    out = []
    loop_at = None
    length = 16
    total = 0
    shift = 12 if channel == 3 else 0  # the wave channel sounds an octave below a pulse channel
    for tok in tokens:
        if tok == '|':
            continue
        if tok == '[':
            if not allow_loop or loop_at is not None:
                raise AssetError('misplaced loop point')
            loop_at = len(out)
            total = 0
            continue
        if tok[0] == 'i' and tok[1:].isdigit():
            out += [CMD_INST, int(tok[1:])]
            continue
        if tok[0] == 'l' and tok[1:].isdigit():
            length = int(tok[1:])
            continue
        name, _, dur = tok.partition('/')
        ticks = int(dur) if dur else length
        if not 0 < ticks < 256:
            raise AssetError(f'bad length in {tok}')
        total += ticks
        if name == 'r':
            out += [CMD_REST, ticks]
        elif channel == 4:
            out += [DRUMS[name], ticks]
        else:
            out += [note_index(name, shift), ticks]
    return out, loop_at, total


def build_music(asset_dir):
    path = os.path.join(asset_dir, 'music.txt')
    tracks = []
    sfx = []
    current = None
    with open(path) as f:
        for raw in f:
            # '#' also marks sharps: only lines that start with it are comments
            line = raw.strip() if not raw.lstrip().startswith('#') else ''
            if not line:
                continue
            words = line.split()
            if words[0] == 'track':
                current = (words[1], {})
                tracks.append(current)
            elif words[0] == 'sfx':
                ch = int(words[2][2])
                data, _, _ = encode_stream(words[3:], ch, allow_loop=False)
                sfx.append((words[1], ch, data + [CMD_END]))
            elif words[0].startswith('ch') and current is not None:
                ch = int(words[0][2])
                data, loop_at, total = encode_stream(words[1:], ch)
                if loop_at is None:
                    raise AssetError(f'track {current[0]} channel {ch} has no loop point')
                current[1][ch] = (data + [CMD_LOOP], loop_at, total)
            else:
                raise AssetError(f'{path}: cannot read {line!r}')
    c = ['// Generated by tools/assets.py from assets/music.txt.', '#include <stdint.h>', '#include "music.h"', '']
    # register values for C2..B7: 2048 - 131072 / f
    freqs = []
    for n in range(NOTE_COUNT):
        f = 440.0 * 2 ** ((n + (LOWEST_OCTAVE - 4) * 12 - 9) / 12.0)
        freqs.append(max(0, min(2047, int(round(2048 - 131072 / f)))))
    c.append('const uint16_t note_freq[%d] = {\n  %s\n};\n' % (NOTE_COUNT, ', '.join(str(v) for v in freqs)))
    for name, chans in tracks:
        lengths = {ch: chans[ch][2] for ch in chans}
        if len(set(lengths.values())) != 1 or sorted(chans) != [1, 2, 3, 4]:
            raise AssetError(f'track {name}: channels differ in length {lengths}')
        for ch in (1, 2, 3, 4):
            c.append(c_bytes(f'mus_{name}_{ch}', chans[ch][0]))
    c.append('const MusicTrack music_tracks[%d] = {' % len(tracks))
    for name, chans in tracks:
        parts = []
        for ch in (1, 2, 3, 4):
            parts.append(f'{{mus_{name}_{ch}, mus_{name}_{ch} + {chans[ch][1]}}}')
        c.append('  {{' + ', '.join(parts) + '}},')
    c.append('};\n')
    for name, ch, data in sfx:
        c.append(c_bytes(f'sfx_{name}', data))
    c.append('const SfxDef sfx_table[%d] = {' % len(sfx))
    for name, ch, data in sfx:
        c.append(f'  {{ sfx_{name}, {ch - 1} }},')
    c.append('};\n')
    h = ['// Generated by tools/assets.py.', '#ifndef ORLENVALE_MUSIC_H', '#define ORLENVALE_MUSIC_H',
         '#include <stdint.h>', '',
         f'#define CMD_REST 0x{CMD_REST:02X}', f'#define CMD_INST 0x{CMD_INST:02X}',
         f'#define CMD_LOOP 0x{CMD_LOOP:02X}', f'#define CMD_END 0x{CMD_END:02X}',
         f'#define NOTE_COUNT {NOTE_COUNT}', f'#define TRACK_COUNT {len(tracks)}', f'#define SFX_COUNT {len(sfx)}',
         '', 'typedef struct { const uint8_t* start; const uint8_t* loop; } MusicChannel;',
         'typedef struct { MusicChannel ch[4]; } MusicTrack;',
         'typedef struct { const uint8_t* data; uint8_t channel; } SfxDef;', '',
         f'extern const uint16_t note_freq[{NOTE_COUNT}];', f'extern const MusicTrack music_tracks[{len(tracks)}];',
         f'extern const SfxDef sfx_table[{len(sfx)}];', '', '#endif', '']
    return '\n'.join(c), '\n'.join(h)


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path) as f:
            if f.read() == text:
                return
    with open(path, 'w') as f:
        f.write(text)


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    asset_dir, out_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    try:
        gfx_c, gfx_h, meta_names = build_gfx(asset_dir)
        rooms_c, rooms_h, names_c = build_rooms(asset_dir, meta_names)
        music_c, music_h = build_music(asset_dir)
    except (AssetError, KeyError, ValueError, IndexError) as e:
        sys.stderr.write(f'assets.py: {e}\n')
        return 1
    for name, text in (('gfx.c', gfx_c), ('gfx.h', gfx_h), ('rooms.c', rooms_c), ('rooms.h', rooms_h), ('room_names.c', names_c),
                       ('music.c', music_c), ('music.h', music_h)):
        write_if_changed(os.path.join(out_dir, name), text)
    return 0


if __name__ == '__main__':
    sys.exit(main())
