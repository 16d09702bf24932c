// Writes the translator's test image and its entries file: make_fixture IMAGE ENTRIES
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "translator/fixture_layout.h"

namespace {

using namespace fixture;

// Eight 16 KiB banks give the 128 KiB size that the header byte at 0x0148 declares.
constexpr int kBanks = 8;

struct Writer {
    // Every byte starts as kFill, so bytes that no put call writes keep that value.
    std::vector<uint8_t> rom = std::vector<uint8_t>(kBanks * 0x4000, kFill);
    std::vector<std::pair<int, uint16_t>> entries;

    void put(int bank, uint16_t addr, std::initializer_list<uint8_t> bytes) {
        // Addresses below 0x4000 ignore the bank and index the first bank directly. Higher
        // addresses land in the given bank: bank 3, address 0x4010 gives offset 3*0x4000 + 0x10 =
        // 0xC010.
        size_t off = addr < 0x4000 ? addr : static_cast<size_t>(bank) * 0x4000 + (addr - 0x4000);
        for (uint8_t b : bytes) rom[off++] = b;
    }
    // Addresses below 0x4000 are recorded as bank 0, so a fixed-area entry is listed the same way
    // whatever bank the caller passes.
    void entry(int bank, uint16_t addr) { entries.emplace_back(addr < 0x4000 ? 0 : bank, addr); }
    // Writes the bytes and lists their address in the entries file. Places written with put alone
    // are left for the translator to reach on its own.
    void code(int bank, uint16_t addr, std::initializer_list<uint8_t> bytes) {
        put(bank, addr, bytes);
        entry(bank, addr);
    }
};

uint8_t lo(uint16_t v) { return static_cast<uint8_t>(v); }
uint8_t hi(uint16_t v) { return static_cast<uint8_t>(v >> 8); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_fixture IMAGE ENTRIES\n");
        return 2;
    }
    Writer w;
    // Header: NOP; JP 0x0150; an idle loop there.
    w.put(0, 0x0100, {0x00, 0xC3, 0x50, 0x01});
    for (uint16_t a = 0x0104; a < 0x0150; ++a) w.put(0, a, {0x00});
    const char title[] = "XLATFIXTURE";
    for (int i = 0; title[i]; ++i) w.put(0, static_cast<uint16_t>(0x134 + i), {static_cast<uint8_t>(title[i])});
    w.put(0, 0x0147, {0x01, 0x02, 0x00});  // MBC1, 128 KiB, no RAM
    w.put(0, 0x0150, {0x18, 0xFE});
    uint8_t sum = 0;
    // Game Boy header checksum: start at 0 and, for each byte from 0x134 through 0x14C, subtract
    // the byte and 1. The result is stored at 0x14D.
    for (int i = 0x134; i <= 0x14C; ++i) sum = static_cast<uint8_t>(sum - w.rom[i] - 1);
    w.rom[0x14D] = sum;

    for (int op = 0; op < 256; ++op) {
        // The opcode is followed by kImmLow and kImmHigh, so two- and three-byte forms read known
        // operands.
        w.code(0, opcode_slot(static_cast<uint8_t>(op)), {static_cast<uint8_t>(op), kImmLow, kImmHigh, 0x00});
        w.code(0, cb_slot(static_cast<uint8_t>(op)), {0xCB, static_cast<uint8_t>(op), 0x00, 0x00});
    }
    // An empty byte list only records the entry; the sled bytes and the closing JR -2 are written
    // with put.
    w.code(0, kNopSled, {});
    for (int i = 0; i < kNopSledLength; ++i) w.put(0, static_cast<uint16_t>(kNopSled + i), {0x00});
    w.put(0, static_cast<uint16_t>(kNopSled + kNopSledLength), {0x18, 0xFE});
    w.code(0, kOverlap, {0x3E, 0x3C, 0x18, 0xFE});
    // The displacement counts from the byte after the two-byte JR, so the jump lands on kOverlap +
    // 1. That is the 0x3C operand byte of LD A,0x3C, decoded there as an instruction of its own.
    w.code(0, kOverlapJump, {0x18, static_cast<uint8_t>(kOverlap + 1 - (kOverlapJump + 2))});
    w.code(0, kSelfLoop, {0x18, 0xFE});
    w.code(0, kLoadThenIllegal, {0x3E, 0x55, 0xD3});
    for (auto [site, bank] : {std::pair<uint16_t, uint8_t>{kCallBank1, 1}, {kCallBank3, 3}}) {
        // Stores the bank number at 0x2000 to map it, calls kBankedTarget, then spins in JR -2.
        w.code(0, site, {0x3E, bank, 0xEA, 0x00, 0x20, 0xCD, lo(kBankedTarget), hi(kBankedTarget), 0x18, 0xFE});
        // Each bank's copy loads 0x11 times its bank number, so bank 3 returns with A = 0x33.
        w.put(bank, kBankedTarget, {0x3E, static_cast<uint8_t>(0x11 * bank), 0xC9});
    }
    // Written without an entry, so it is reached only through the jump from kRingBanked.
    w.put(0, kRingHome, {0xC3, lo(kRingBanked), hi(kRingBanked)});
    w.code(1, kRingBanked, {0xC3, lo(kRingHome), hi(kRingHome)});
    w.code(0, kJpOperand, {0xC3, lo(kJpOperand + 3), hi(kJpOperand + 3), 0x18, 0xFE});
    w.code(0, kConstAccesses, {0xF0, 0x44, 0xF0, 0x04, 0xFA, lo(kConstWram), hi(kConstWram), 0xEA, lo(kConstWram),
                               hi(kConstWram), 0xF0, 0x80, 0x18, 0xFE});
    w.code(0, kWorkLoop, {0x21, 0x00, 0xC0, 0x06, 0x00, 0x7E, 0x80, 0x22, 0x04, 0x20, 0xFA, 0xCD, lo(kWorkLoop + 0x10),
                          hi(kWorkLoop + 0x10), 0x18, 0xF0, 0x3E, 0x05, 0x3D, 0x20, 0xFD, 0xC9});
    w.code(1, kPointerSwitch, {0xFA, lo(kPointer), hi(kPointer), 0x6F, 0xFA, lo(kPointer + 1), hi(kPointer + 1), 0x67,
                               0x3E, 0x02, 0x77});
    // Both banks hold the code after kPointerSwitch, each storing its own value (0x11 or 0x22) at
    // kResult.
    for (int bank : {1, 2}) {
        w.code(bank, kPointerSwitch + 11,
               {0x3E, static_cast<uint8_t>(0x11 * bank), 0xEA, lo(kResult), hi(kResult), 0x18, 0xFE});
    }
    w.code(0, kMapsBank1, {0x3E, 0x01, 0xEA, 0x00, 0x20});
    // Not listed as an entry; kPushedReturn reaches it by pushing its address and returning.
    w.put(0, kBank1Call, {0xCD, lo(kBankedTarget), hi(kBankedTarget), 0xEA, lo(kResult), hi(kResult), 0x18, 0xFE});
    w.code(0, kPushedReturn, {0x3E, 0x03, 0xEA, 0x00, 0x20, 0x21, lo(kBank1Call), hi(kBank1Call), 0xE5, 0xC9});
    w.code(0, kHaltBug, {0x76, 0x3C, 0xEA, lo(kResult), hi(kResult), 0x18, 0xFE});
    w.code(1, kBankedPage, {0x3E, 0x41, 0xC9});
    w.code(2, kBankedPage, {0x3E, 0x42, 0xC9});

    FILE* f = std::fopen(argv[1], "wb");
    // A failed open, a short write or a failed close all report the image path and return 1.
    if (!f || std::fwrite(w.rom.data(), 1, w.rom.size(), f) != w.rom.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "make_fixture: cannot write %s\n", argv[1]);
        return 1;
    }
    f = std::fopen(argv[2], "w");
    if (!f) {
        std::fprintf(stderr, "make_fixture: cannot write %s\n", argv[2]);
        return 1;
    }
    std::fprintf(f, "# entries of the translator's test image\n");
    // Each entry is written as two hex digits of bank, a colon, then four hex digits of address,
    // such as 01:4000.
    for (auto [bank, addr] : w.entries) std::fprintf(f, "%02X:%04X\n", bank, addr);
    return std::fclose(f) == 0 ? 0 : 1;
}
