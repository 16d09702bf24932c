// The translator's discovery and transfer decisions on small images assembled in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "translator/emit.h"
#include "translator/program.h"

namespace {

using namespace xlat;

struct Code {
    int bank;
    uint16_t addr;
    std::vector<uint8_t> bytes;
};

// An MBC1 image of `banks` banks filled with RET, the given code placed, and 0x0100 jumping to 0x0150.
struct Translated {
    Image image;
    Program prog;

    Translated(std::initializer_list<Code> code, std::vector<EntryPoint> entries = {}, uint8_t type = 0x01,
               int banks = 8) {
        std::vector<uint8_t> rom(static_cast<size_t>(banks) * 0x4000, 0xC9);
        for (int a = 0x100; a < 0x150; ++a) rom[a] = 0;
        rom[0x101] = 0xC3;
        rom[0x102] = 0x50;
        rom[0x103] = 0x01;
        rom[0x147] = type;
        for (const Code& c : code) {
            size_t off = c.addr < 0x4000 ? c.addr : c.bank * 0x4000 + (c.addr - 0x4000);
            for (uint8_t b : c.bytes) rom[off++] = b;
        }
        std::string error;
        EXPECT_TRUE(make_image(std::move(rom), "test.gb", &image, &error)) << error;
        discover(&prog, image, entries);
        layout(&prog, 1, 64);
    }

    bool has_code(int bank, uint16_t addr) const { return prog.spaces[bank].has_code(addr); }
    TransferTarget transfer(int bank, uint16_t addr) const {
        return resolve_transfer(prog, bank, addr, prog.spaces[bank].node(addr)->insn.target);
    }
};

TEST(EntriesFile, ParsesBankAddressLinesAndRejectsMalformedOnes) {
    std::vector<EntryPoint> out;
    std::string error;
    ASSERT_TRUE(parse_entries("# comment\n03:4A10\n\n  00:0150  # trailing\r\n7:7fff\n1FF:4000", &out, &error))
        << error;
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].bank, 3);
    EXPECT_EQ(out[0].addr, 0x4A10);
    EXPECT_EQ(out[1].addr, 0x0150);
    EXPECT_EQ(out[2].bank, 7);
    EXPECT_EQ(out[2].addr, 0x7FFF);
    EXPECT_EQ(out[3].bank, 0x1FF);  // MBC5 numbers 512 banks
    for (const char* bad : {"03-4A10", "03:", ":4000", "03:4A10x", "200:4000", "0100:4000", "01:12345", "01:8000",
                            "01:0150", "zz:4000"}) {
        out.clear();
        EXPECT_FALSE(parse_entries(bad, &out, &error)) << bad;
        EXPECT_NE(error.find("line 1"), std::string::npos) << error;
    }
}

TEST(Discovery, FollowsOverlappingDecodingsAndStopsAtTheBankEdge) {
    // LD A,0x3C at 0x200 whose operand is INC A, reached by JR 0x201; a JP at 0x3FFE whose operand lies in the
    // switchable area.
    Translated t({{0, 0x0150, {0xC3, 0x00, 0x02}},          // JP 0x0200
                  {0, 0x0200, {0x3E, 0x3C, 0x18, 0xFD}},    // LD A,3C; JR 0x0201
                  {0, 0x0300, {0xC3, 0xFE, 0x3F}},          // JP 0x3FFE
                  {0, 0x3FFE, {0xC3, 0x00}}},
                 {{0, 0x0300, 1}});
    for (uint16_t a : {0x0200, 0x0201, 0x0202}) EXPECT_TRUE(t.has_code(0, a)) << std::hex << a;
    EXPECT_FALSE(t.has_code(0, 0x3FFE));  // its last byte would come from whatever bank is mapped
    EXPECT_FALSE(t.transfer(0, 0x0300).direct);
}

TEST(Discovery, ConstantBankWritesRevealBankedCodeAndDecideDirectCalls) {
    struct Case {
        const char* what;
        std::vector<uint8_t> code;  // at 0x0160, an entry where the mapped bank is not known
        int bank_found;             // the bank whose 0x4000 gets code (-1: none)
        bool direct;
    };
    const Case cases[] = {
        {"LD A,1 / LD (2000),A", {0x3E, 0x01, 0xEA, 0x00, 0x20, 0xCD, 0x00, 0x40}, 1, true},
        {"LD A,2 / LD (2100),A", {0x3E, 0x02, 0xEA, 0x00, 0x21, 0xCD, 0x00, 0x40}, 2, false},
        {"LD HL,2000 / LD (HL),1", {0x21, 0x00, 0x20, 0x36, 0x01, 0xCD, 0x00, 0x40}, 1, true},
        {"XOR A / LD HL,3FFF / LD (HL),A", {0xAF, 0x21, 0xFF, 0x3F, 0x77, 0xCD, 0x00, 0x40}, 1, true},
        {"LD A,3 / LD HL,2000 / LD (HL+),A", {0x3E, 0x03, 0x21, 0x00, 0x20, 0x22, 0xCD, 0x00, 0x40}, 3, false},
        {"bank 1 then a store through BC", {0x3E, 0x01, 0xEA, 0x00, 0x20, 0x02, 0xCD, 0x00, 0x40}, -1, false},
        {"bank 1 then a call", {0x3E, 0x01, 0xEA, 0x00, 0x20, 0xCD, 0x00, 0x10, 0xCD, 0x00, 0x40}, -1, false},
        {"LD A,(HL) / LD (2000),A", {0x7E, 0xEA, 0x00, 0x20, 0xCD, 0x00, 0x40}, -1, false},
        {"bank 1 then RAM enable", {0x3E, 0x01, 0xEA, 0x00, 0x20, 0x3E, 0x0A, 0xEA, 0x00, 0x00, 0xCD, 0x00, 0x40}, 1,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Translated t({{0, 0x0160, c.code}}, {{0, 0x0160, 1}});
        for (int b = 1; b < 8; ++b) EXPECT_EQ(t.has_code(b, 0x4000), b == c.bank_found) << "bank " << b;
        const uint16_t call = static_cast<uint16_t>(0x0160 + c.code.size() - 3);
        EXPECT_EQ(t.transfer(0, call).direct, c.direct);
    }
}

TEST(Discovery, PowerOnBankHoldsAtTheStartButNotAtOtherEntries) {
    // 0x0150 is reached from 0x0100 with bank 1 mapped; 0x0160 is only an entry from the entries file.
    Translated t({{0, 0x0150, {0xC3, 0x00, 0x40}}, {0, 0x0160, {0xC3, 0x00, 0x40}}}, {{0, 0x0160, 1}});
    EXPECT_TRUE(t.transfer(0, 0x0150).direct);
    EXPECT_FALSE(t.transfer(0, 0x0160).direct);
    EXPECT_EQ(t.transfer(0, 0x0150).space, 1);
}

TEST(Discovery, BankedCodeSwitchingBanksEndsItsRunInTheNewBank) {
    // Bank 1 maps bank 2 under its own feet; the next instruction is fetched from bank 2.
    Translated t({{1, 0x4000, {0x3E, 0x02, 0xEA, 0x00, 0x20, 0x3C, 0xC9}},
                  {2, 0x4005, {0x3D, 0xC9}}},
                 {{1, 0x4000, 1}});
    EXPECT_TRUE(t.prog.spaces[1].node(0x4002)->bank_switch_exit);
    EXPECT_FALSE(t.has_code(1, 0x4005));
    EXPECT_TRUE(t.has_code(2, 0x4005));
    EXPECT_EQ(t.prog.spaces[2].node(0x4005)->insn.opcode, 0x3D);
}

TEST(Discovery, ControllerRulesDecideWhichWritesSwitchBanks) {
    struct Case {
        const char* what;
        uint8_t type;
        std::vector<uint8_t> code;  // runs after bank 2 was mapped through 0x2100
        int bank_found;
    };
    const Case cases[] = {
        {"MBC1 bank 0 reads as 1", 0x01, {0xAF, 0xEA, 0x00, 0x20}, 1},
        {"MBC1 upper bits wrap away", 0x01, {0x3E, 0x01, 0xEA, 0x00, 0x40}, 2},
        {"MBC2 register needs address bit 8", 0x05, {0x3E, 0x03, 0xEA, 0x00, 0x21}, 3},
        {"MBC2 RAM enable leaves the bank", 0x05, {0x3E, 0x03, 0xEA, 0x00, 0x20}, 2},
        {"MBC3 bank number wraps", 0x11, {0x3E, 0x0D, 0xEA, 0x00, 0x20}, 5},
        {"MBC3 RAM bank leaves the bank", 0x11, {0x3E, 0x03, 0xEA, 0x00, 0x40}, 2},
        {"MBC5 maps bank 0", 0x19, {0xAF, 0xEA, 0x00, 0x20}, -1},
        {"no controller keeps bank 1", 0x00, {0x3E, 0x03, 0xEA, 0x00, 0x20}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> code = {0x3E, 0x02, 0xEA, 0x00, 0x21};
        code.insert(code.end(), c.code.begin(), c.code.end());
        code.insert(code.end(), {0xC3, 0x00, 0x40});
        Translated t({{0, 0x0150, code}}, {}, c.type);
        for (int b = 1; b < 8; ++b) EXPECT_EQ(t.has_code(b, 0x4000), b == c.bank_found) << "bank " << b;
    }
}

TEST(Discovery, AnEntryWhoseFirstWayInFadesKeepsAState) {
    // Bank 1's 4100 is first found through the JP (HL) at 4060 with HL known. Rounds later, code reached only through
    // it (bank 2 after its bank switch, then home code at 0200 pushing 4070) brings HL unknown to the same JP (HL).
    std::vector<uint8_t> known_hl = {0x21, 0x00, 0x41};
    known_hl.insert(known_hl.end(), 70, 0x0C);  // INC C: longer than the paths that computed jumps are followed
    known_hl.insert(known_hl.end(), {0xC3, 0x60, 0x40});
    Translated t({{0, 0x0150, {0x3E, 0x01, 0xEA, 0x00, 0x20, 0xCD, 0x00, 0x40}},
                  {1, 0x4000, known_hl},
                  {1, 0x4060, {0xE9}},
                  {1, 0x4070, {0xFA, 0x00, 0xC0, 0x6F, 0xFA, 0x01, 0xC0, 0x67, 0xC3, 0x60, 0x40}},
                  {1, 0x4100, {0x3E, 0x02, 0xEA, 0x00, 0x20, 0x3E, 0x11}},
                  {2, 0x4105, {0xCD, 0x00, 0x02}},
                  {0, 0x0200, {0x3E, 0x01, 0xEA, 0x00, 0x20, 0x21, 0x70, 0x40, 0xE5, 0xC9}}});
    ASSERT_TRUE(t.has_code(0, 0x0200));
    EXPECT_TRUE(t.prog.spaces[1].node(0x4100)->has_state);
    EXPECT_TRUE(t.prog.spaces[1].node(0x4102)->bank_switch_exit);
}

TEST(Decoding, WritesThatMayReachTheControllerAreKnownFromTheInstructionAlone) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool may_write;
    };
    const Case cases[] = {
        {"LD (HL),A", {0x77}, true},
        {"LD (BC),A", {0x02}, true},
        {"LD (DE),A", {0x12}, true},
        {"LD (HL+),A", {0x22}, true},
        {"LD (HL),d8", {0x36, 0x01}, true},
        {"INC (HL)", {0x34}, true},
        {"SET 0,(HL)", {0xCB, 0xC6}, true},
        {"RLC (HL)", {0xCB, 0x06}, true},
        {"BIT 0,(HL)", {0xCB, 0x46}, false},
        {"LD (2000),A", {0xEA, 0x00, 0x20}, true},
        {"LD (C000),A", {0xEA, 0x00, 0xC0}, false},
        {"LDH (00),A", {0xE0, 0x00}, false},
        {"LD (C),A", {0xE2}, false},
        {"LD (7FFF),SP", {0x08, 0xFF, 0x7F}, true},
        {"LD (FFFF),SP wraps to 0000", {0x08, 0xFF, 0xFF}, true},
        {"LD (C000),SP", {0x08, 0x00, 0xC0}, false},
        {"PUSH BC", {0xC5}, true},
        {"PUSH AF", {0xF5}, true},
        {"CALL", {0xCD, 0x00, 0x50}, true},
        {"CALL NZ", {0xC4, 0x00, 0x50}, true},
        {"RST 08", {0xCF}, true},
        {"LD A,(HL)", {0x7E}, false},
        {"POP BC", {0xC1}, false},
        {"JP", {0xC3, 0x00, 0x50}, false},
    };
    for (const Case& c : cases) {
        uint8_t buf[3] = {0, 0, 0};
        for (size_t i = 0; i < c.bytes.size(); ++i) buf[i] = c.bytes[i];
        EXPECT_EQ(sm83_may_write_rom_area(sm83_decode(0x4000, buf)), c.may_write) << c.what;
    }
}

TEST(Discovery, DirectTransfersCheckTheTargetsMappingWhereItMayDiffer) {
    // Home code calls bank 1, which jumps and calls inside its bank and calls home code.
    const std::initializer_list<Code> code = {
        {0, 0x0150, {0x3E, 0x01, 0xEA, 0x00, 0x20, 0xCD, 0x00, 0x40}},
        {1, 0x4000, {0xC3, 0x03, 0x40, 0xCD, 0x10, 0x40, 0xCD, 0x00, 0x02}},
        {0, 0x0200, {0xC3, 0x03, 0x02}},
    };
    struct Site {
        const char* what;
        int bank;
        uint16_t addr;
        // 0 direct, 1 direct after a check of the target's mapping, -1 indirect; on an image of 8 banks, and on one
        // of 64, where the upper bank bits leave the bank unknown and can map another bank at 0x0000
        int small, large;
    };
    const Site sites[] = {
        {"home calls bank 1", 0, 0x0155, 1, -1},
        {"a jump inside bank 1", 1, 0x4000, 0, 0},
        {"a call inside bank 1 pushed first", 1, 0x4003, 1, 1},
        {"bank 1 calls home code", 1, 0x4006, 0, 1},
        {"a jump inside home code", 0, 0x0200, 0, 0},
    };
    for (int banks : {8, 64}) {
        Translated t(code, {{1, 0x4000, 1}}, 0x01, banks);
        EXPECT_EQ(t.image.home_switchable(), banks == 64);
        for (const Site& s : sites) {
            SCOPED_TRACE(testing::Message() << s.what << ", " << banks << " banks");
            const TransferTarget r = t.transfer(s.bank, s.addr);
            const int expected = banks == 64 ? s.large : s.small;
            EXPECT_EQ(r.direct, expected >= 0);
            if (r.direct) {
                EXPECT_EQ(r.bank_check, expected == 1);
            }
        }
    }
}

TEST(Layout, EveryInstructionHasOneBodyAndEveryEntryAThunk) {
    Translated t({{0, 0x0150, {0xCD, 0x00, 0x02, 0x18, 0xFB}}, {0, 0x0200, {0x00, 0x00, 0xC9}}});
    for (const CodeSpace& cs : t.prog.spaces) {
        for (uint32_t i = 0; i < cs.size; ++i) {
            const Node& n = cs.nodes[i];
            if (n.decoded && n.translatable) {
                EXPECT_GE(n.body, 0);
            }
        }
    }
    EXPECT_EQ(thunk_for(t.prog, 0, 0x0000), "rst_00");
    EXPECT_EQ(thunk_for(t.prog, 0, 0x0060), "int_joypad");
    EXPECT_EQ(thunk_for(t.prog, 0, 0x0100), "gb_main");
    EXPECT_EQ(thunk_for(t.prog, 0, 0x0200), "func_0200");
    EXPECT_EQ(thunk_for(t.prog, t.prog.hram_space(), 0xFF87), "func_ff80");
}

bool covers(const std::vector<ImageSpan>& spans, size_t offset) {
    for (const ImageSpan& s : spans)
        if (offset >= s.offset && offset < s.offset + s.length) return true;
    return false;
}

TEST(ImageSpans, AreTheTranslatedInstructionsBytesAndTheHeaderFactsTheCodeDependsOn) {
    // LD A,01; STOP (its second byte is never read); CALL 0x4000; RET; in bank 1 NOP; RET.
    const std::initializer_list<Code> code = {{0, 0x0150, {0x3E, 0x01, 0x10, 0x00, 0xCD, 0x00, 0x40, 0xC9}},
                                              {1, 0x4000, {0x00, 0xC9}}};
    const Translated small(code);
    const std::vector<ImageSpan> spans = translated_spans(small.prog);
    for (size_t i = 1; i < spans.size(); ++i) {
        EXPECT_GT(spans[i].offset, spans[i - 1].offset + spans[i - 1].length) << "ascending and apart, at " << i;
    }
    auto has = [&](ImageSpan s) { return std::find(spans.begin(), spans.end(), s) != spans.end(); };
    EXPECT_TRUE(has({0x0100, 4}));  // NOP; JP 0x0150
    EXPECT_TRUE(has({0x0150, 3}));
    EXPECT_FALSE(covers(spans, 0x0153));
    EXPECT_TRUE(has({0x0154, 4}));
    EXPECT_TRUE(has({0x4000, 2}));  // bank 1 at its image offset
    EXPECT_TRUE(has({0x0147, 1}));  // the controller the mapping checks were made for
    EXPECT_FALSE(covers(spans, 0x0134));
    EXPECT_FALSE(covers(spans, 0x40104));

    // A second header at 0x40104 makes an MBC1 image a multicart; no other controller reads it.
    const Translated large(code, {}, 0x01, 32);
    EXPECT_TRUE(covers(translated_spans(large.prog), 0x40104));
    EXPECT_TRUE(covers(translated_spans(large.prog), 0x40133));
    const Translated mbc3(code, {}, 0x13, 32);
    EXPECT_FALSE(covers(translated_spans(mbc3.prog), 0x40104));
}

}  // namespace
