// What the translator knows about the cartridge's code: decoded instructions per bank, entry points, the bank
// mapped at each home instruction, routines and bodies.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "translator/entries.h"
#include "translator/image.h"
#include "translator/sm83.h"

namespace xlat {

// Why an address is a routine entry (bit set).
enum EntryKind : uint32_t {
    kEntryVector = 1u << 0,      // restart or interrupt vector
    kEntryStart = 1u << 1,       // 0x0100
    kEntryCall = 1u << 2,        // CALL target
    kEntryRst = 1u << 3,         // RST target
    kEntryExtra = 1u << 4,       // listed in the entries file
    kEntryBanked = 1u << 5,      // reached after a constant bank switch
    kEntryCrossBank = 1u << 6,   // home code reached by a jump from a switchable bank
    kEntryComputed = 1u << 7,    // JP (HL) with HL known
    kEntryOrphan = 1u << 8,      // code no other entry's routine claimed
    kEntryHram = 1u << 9,        // an instruction start of the HRAM routine
    kEntryFound = 1u << 10,      // a computed way in: through a helper, a pushed address, an interrupt, a jump table
};

// Constant-propagation state: registers A B C D E H L and the bank mapped at 0x4000; -1 is unknown.
struct FlowState {
    int16_t r[7] = {-1, -1, -1, -1, -1, -1, -1};
    int16_t bank = -1;
    bool operator==(const FlowState&) const = default;
};

enum Reg8 : int { kA = 0, kB, kC, kD, kE, kH, kL };

struct Node {
    bool decoded = false;
    bool translatable = false;  // every byte it needs lies inside its bank's area
    Insn insn;
    // Banked code that maps another bank (or an unknown one): its successor runs from that bank.
    bool bank_switch_exit = false;
    bool has_state = false;
    FlowState in;  // state before the instruction
    int routine = -1;
    int body = -1;
};

// One bank's translated area, or the HRAM routine.
struct CodeSpace {
    int bank = 0;  // 0 home, 1..7 switchable, kHramSpace
    uint16_t base = 0;
    uint32_t size = 0;
    std::vector<uint8_t> bytes;  // the area's bytes that exist (fewer than size when the image ends early)
    std::vector<Node> nodes;     // indexed by address - base
    std::map<uint16_t, uint32_t> entries;  // entry address -> EntryKind bits

    bool contains(uint16_t addr) const { return addr >= base && uint32_t(addr - base) < size; }
    Node* node(uint16_t addr) { return contains(addr) ? &nodes[addr - base] : nullptr; }
    const Node* node(uint16_t addr) const { return contains(addr) ? &nodes[addr - base] : nullptr; }
    // A translated instruction starts here.
    bool has_code(uint16_t addr) const {
        const Node* n = node(addr);
        return n && n->decoded && n->translatable;
    }
};

struct Routine {
    int space = 0;
    uint16_t entry = 0;
    std::vector<uint16_t> addrs;  // ascending
};

struct Body {
    int space = 0;
    int routine = 0;
    std::vector<uint16_t> addrs;  // ascending; its cases
    std::string name;             // body_...
    std::string primary_thunk;    // the thunk the page dispatchers use for its addresses
    int unit = 0;
};

struct Program {
    const Image* image = nullptr;
    std::vector<CodeSpace> spaces;  // banks 0..last translated, then the HRAM routine
    std::vector<Routine> routines;
    std::vector<Body> bodies;
    std::map<std::pair<int, uint16_t>, std::string> thunks;  // (space index, address) -> thunk name
    int units = 1;
    int run_entries = 0;  // entries taken from a run's list because nothing else reached them
    std::vector<std::string> warnings;

    int hram_space() const { return static_cast<int>(spaces.size()) - 1; }
    int space_of_bank(int bank) const { return bank == kHramSpace ? hram_space() : bank; }
    // The code space that holds `addr` when running code of space `from` jumps there, or -1 for none.
    int target_space(int from, uint16_t addr) const;
    // The space's code is right only while the controller maps its bank: a switchable bank, and the home area on
    // images whose controller can map another bank there.
    bool switchable(int space) const;
};

// Where a fixed transfer goes in the translated code.
struct TransferTarget {
    bool direct = false;  // false: an indirect dispatch through gb_dispatch
    bool bank_check = false;  // the target's mapping is checked first: direct only while it holds, else indirect
    int space = 0;
    uint16_t addr = 0;
};

// The standard OAM-DMA routine copied to HRAM.
inline constexpr uint8_t kHramRoutine[10] = {0x3E, 0xC0, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};

// Decodes everything reachable from the vectors, 0x0100, the extra entries and constant bank switches.
void discover(Program* prog, const Image& image, const std::vector<EntryPoint>& extra);

// discover(), then every address of `entered` (where a run entered the code) that is not yet an instruction of its
// bank becomes an entry too, until none is left. Addresses of banks without translation are passed over.
void discover_with_run(Program* prog, const Image& image, std::vector<EntryPoint> extra,
                       const std::vector<EntryPoint>& entered);

// Assigns routines, bodies, thunk names and translation units.
void layout(Program* prog, int units, size_t max_body_insns);

// The translated form of the transfer at `addr` in `space` to `target` (a fixed target).
TransferTarget resolve_transfer(const Program& prog, int space, uint16_t addr, uint16_t target);

// Thunk name of (space, addr): an entry's own thunk, or that of the body holding the address.
const std::string& thunk_for(const Program& prog, int space, uint16_t addr);

}  // namespace xlat
