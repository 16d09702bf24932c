// Writes the discovery test image: make_fixture IMAGE
//
// Each step of the program reaches its code in one of the ways that only a run-time value names, prints its
// letter on the serial port and goes on to the next; the whole run prints "ABCDEFGHI" and then idles.
//   A  DI; HALT, woken by the V-blank flag, falls through
//   B  LD B,B falls through
//   C  LD HL,target; CALL helper, where the helper is JP (HL)
//   D  LD A,bank; LD DE,target; CALL helper, where the helper maps the bank and jumps through HL
//   E  LD DE,target; PUSH DE; RET
//   F  a jump table of code addresses indexed through HL
//   G  RST 08 followed by two bytes of inline data, which the restart skips
//   H  LD HL,target; EI; HALT, continued by the V-blank vector's JP (HL)
//   I  a jump through an address the program stores in work RAM and reads back: found only by running
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <vector>

namespace {

struct Image {
    std::vector<uint8_t> rom = std::vector<uint8_t>(4 * 0x4000, 0xC9);  // MBC1, four banks, RET everywhere else

    void put(int bank, uint16_t addr, std::initializer_list<uint8_t> bytes) {
        size_t off = addr < 0x4000 ? addr : static_cast<size_t>(bank) * 0x4000 + (addr - 0x4000);
        for (uint8_t b : bytes) rom[off++] = b;
    }
    void put(uint16_t addr, std::initializer_list<uint8_t> bytes) { put(0, addr, bytes); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fixture IMAGE\n");
        return 2;
    }
    Image w;
    w.put(0x0100, {0x00, 0xC3, 0x50, 0x01});
    for (uint16_t a = 0x0104; a < 0x0150; ++a) w.put(a, {0x00});
    const char title[] = "DISCOVERY";
    for (int i = 0; title[i]; ++i) w.put(static_cast<uint16_t>(0x134 + i), {static_cast<uint8_t>(title[i])});
    w.put(0x0147, {0x01, 0x01, 0x00});  // MBC1, 64 KiB, no RAM
    uint8_t sum = 0;
    for (int i = 0x134; i <= 0x14C; ++i) sum = static_cast<uint8_t>(sum - w.rom[i] - 1);
    w.rom[0x14D] = sum;

    // RST 08: POP HL; LD A,(HL+); INC HL; PUSH HL; JP print: prints the inline byte, returns past both.
    w.put(0x0008, {0xE1, 0x2A, 0x23, 0xE5, 0xC3, 0x00, 0x03});
    w.put(0x0040, {0xE9});  // V-blank: JP (HL)

    w.put(0x0150, {0x31, 0xFF, 0xDF,    // LD SP,DFFF
                   0x3E, 0x01,          // LD A,1
                   0xE0, 0xFF,          // LDH (IE),A: V-blank only
                   0xF3,                // DI
                   0xAF, 0xE0, 0x0F,    // XOR A; LDH (IF),A
                   0x76,                // HALT
                   0x3E, 'A', 0xCD, 0x00, 0x03,
                   0x40,                // LD B,B
                   0x3E, 'B', 0xCD, 0x00, 0x03,
                   0x21, 0x00, 0x04,    // LD HL,C
                   0xCD, 0x10, 0x03,    // CALL jp_hl
                   0x3E, 0x02,          // LD A,2
                   0x11, 0x00, 0x41,    // LD DE,4100
                   0xCD, 0x18, 0x03,    // CALL far
                   0xC3, 0x00, 0x02});  // JP 0200
    w.put(0x0200, {0x11, 0x10, 0x04, 0xD5, 0xC9});  // LD DE,E; PUSH DE; RET
    w.put(0x0220, {0x3E, 0x01, 0x87, 0x5F, 0x16, 0x00,  // LD A,1; ADD A,A; LD E,A; LD D,0
                   0x21, 0x00, 0x05, 0x19,              // LD HL,table; ADD HL,DE
                   0x2A, 0x66, 0x6F, 0xE9});            // LD A,(HL+); LD H,(HL); LD L,A; JP (HL)
    w.put(0x0240, {0xCF, 'G', 0x01, 0xC3, 0x60, 0x02});  // RST 08; inline 'G', 01; JP 0260
    w.put(0x0260, {0x21, 0x40, 0x04,                    // LD HL,H
                   0xAF, 0xE0, 0x0F, 0xFB, 0x76,        // XOR A; LDH (IF),A; EI; HALT
                   0x18, 0xFE});
    w.put(0x0280, {0x3E, 0x04, 0xEA, 0x00, 0xC0,        // LD A,04; LD (C000),A
                   0xFA, 0x00, 0xC0, 0x67, 0x2E, 0x50,  // LD A,(C000); LD H,A; LD L,50
                   0xE9});                              // JP (HL): 0450
    w.put(0x02A0, {0x18, 0xFE});

    // print: the byte in A on the serial port, waiting for the transfer to end.
    w.put(0x0300, {0xE0, 0x01, 0x3E, 0x81, 0xE0, 0x02, 0xF0, 0x02, 0xCB, 0x7F, 0x20, 0xFA, 0xC9});
    w.put(0x0310, {0xE9});                                // jp_hl: JP (HL)
    w.put(0x0318, {0xEA, 0x00, 0x20, 0x62, 0x6B, 0xE9});  // far: LD (2000),A; LD H,D; LD L,E; JP (HL)

    w.put(0x0400, {0x3E, 'C', 0xCD, 0x00, 0x03, 0xC9});
    w.put(2, 0x4100, {0x3E, 'D', 0xCD, 0x00, 0x03, 0xC9});
    w.put(0x0410, {0x3E, 'E', 0xCD, 0x00, 0x03, 0xC3, 0x20, 0x02});
    w.put(0x0420, {0x3E, 'F', 0xCD, 0x00, 0x03, 0xC3, 0x40, 0x02});
    w.put(0x0430, {0x3E, 'x', 0xCD, 0x00, 0x03, 0xC3, 0x40, 0x02});
    w.put(0x0500, {0x30, 0x04, 0x20, 0x04, 0x30, 0x04});  // the table: x, F, x
    w.put(0x0440, {0xF3, 0xF1,                            // DI; POP AF: the interrupt's return address
                   0x3E, 'H', 0xCD, 0x00, 0x03, 0xC3, 0x80, 0x02});
    w.put(0x0450, {0x3E, 'I', 0xCD, 0x00, 0x03, 0xC3, 0xA0, 0x02});

    FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(w.rom.data(), 1, w.rom.size(), f) != w.rom.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "make_fixture: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
