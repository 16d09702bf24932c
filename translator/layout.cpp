// Routines, bodies, thunk names and translation units.
#include <algorithm>
#include <cstdio>

#include "translator/program.h"

namespace xlat {

namespace {

// Maps the fixed addresses that have vector names; any other address below 0x40 on a multiple of 8
// becomes rst_XX, so 0x18 gives "rst_18" while 0x1C gives an empty string, which thunk_name takes
// as "no vector name".
std::string vector_name(uint16_t addr) {
    char buf[16];
    switch (addr) {
        case 0x40: return "int_vblank";
        case 0x48: return "int_lcd_stat";
        case 0x50: return "int_timer";
        case 0x58: return "int_serial";
        case 0x60: return "int_joypad";
        case 0x100: return "gb_main";
        default:
            if (addr < 0x40 && (addr & 7) == 0) {
                std::snprintf(buf, sizeof buf, "rst_%02x", addr);
                return buf;
            }
            return "";
    }
}

// Home and HRAM addresses are written alone as four hex digits, and banked ones get the bank in
// front: bank 3, 0x4A20 gives "03_4a20".
std::string suffix(int bank, uint16_t addr) {
    char buf[16];
    if (bank == 0 || bank == kHramSpace) std::snprintf(buf, sizeof buf, "%04x", addr);
    else std::snprintf(buf, sizeof buf, "%02x_%04x", bank, addr);
    return buf;
}

// Vector names apply only to bank 0. Every other address gets func_ plus its suffix, so bank 0,
// 0x0200 gives "func_0200".
std::string thunk_name(int bank, uint16_t addr) {
    if (bank == 0) {
        std::string v = vector_name(addr);
        if (!v.empty()) return v;
    }
    return "func_" + suffix(bank, addr);
}

// Claims every instruction reachable from `entry` by flow inside the routine (not through calls).
void flood(Program* prog, int s, uint16_t entry, int rid) {
    CodeSpace& cs = prog->spaces[s];
    // Depth-first walk over an explicit stack. Each node is claimed once, so the order of the walk
    // does not change which nodes a routine gets.
    std::vector<uint16_t> stack{entry};
    while (!stack.empty()) {
        const uint16_t a = stack.back();
        stack.pop_back();
        Node* n = cs.node(a);
        // A node that is outside the space, undecoded, untranslatable or already claimed ends this
        // path. The first routine to reach an instruction owns it, and because claimed nodes are
        // skipped the loop ends.
        if (!n || !n->decoded || !n->translatable || n->routine >= 0) continue;
        n->routine = rid;
        const Insn& in = n->insn;
        // The walk falls through to the next instruction unless the flow stops there or the
        // successor runs from another bank. The next address wraps at 16 bits, so it is checked
        // against the space.
        if (!n->bank_switch_exit && flow_reaches_successor(in.flow)) {
            const uint16_t next = static_cast<uint16_t>(a + in.length);
            if (cs.contains(next)) stack.push_back(next);
        }
        // Only jumps inside the same space are followed. Call targets are not followed here; they
        // start routines of their own when they are entries.
        if ((in.flow == Flow::Jump || in.flow == Flow::CondJump) && prog->target_space(s, in.target) == s)
            stack.push_back(in.target);
    }
}

void assign_routines(Program* prog) {
    for (int s = 0; s < static_cast<int>(prog->spaces.size()); ++s) {
        CodeSpace& cs = prog->spaces[s];
        auto start_routine = [&](uint16_t addr) {
            const int rid = static_cast<int>(prog->routines.size());
            prog->routines.push_back(Routine{s, addr, {}});
            flood(prog, s, addr, rid);
        };
        // Entries are taken in ascending address order. An entry that an earlier routine's walk
        // has already claimed stays part of that routine and starts none of its own.
        for (const auto& [addr, kind] : cs.entries) {
            const Node* n = cs.node(addr);
            if (n && n->decoded && n->translatable && n->routine < 0) start_routine(addr);
        }
        // Code reached only from places that are not entries of this bank (a jump from another bank).
        for (uint32_t i = 0; i < cs.size; ++i) {
            const Node& n = cs.nodes[i];
            if (n.decoded && n.translatable && n.routine < 0) {
                const uint16_t addr = static_cast<uint16_t>(cs.base + i);
                // Marking the address as an entry makes name_thunks give it a thunk. Its walk
                // claims what follows it, so the scan skips those addresses.
                cs.entries[addr] |= kEntryOrphan;
                start_routine(addr);
            }
        }
        // The scan runs in ascending address order, so every Routine.addrs comes out ascending,
        // which the binary_search in make_bodies relies on.
        for (uint32_t i = 0; i < cs.size; ++i) {
            const Node& n = cs.nodes[i];
            if (n.routine >= 0) prog->routines[n.routine].addrs.push_back(static_cast<uint16_t>(cs.base + i));
        }
    }
}

// Splits each routine into bodies of at most max_insns instructions in address order. For example,
// 600 addresses with a limit of 256 give bodies of 256, 256 and 88 instructions.
void make_bodies(Program* prog, size_t max_insns) {
    for (int rid = 0; rid < static_cast<int>(prog->routines.size()); ++rid) {
        const Routine& r = prog->routines[rid];
        CodeSpace& cs = prog->spaces[r.space];
        for (size_t i = 0; i < r.addrs.size(); i += max_insns) {
            Body b;
            b.space = r.space;
            b.routine = rid;
            const size_t end = std::min(r.addrs.size(), i + max_insns);
            b.addrs.assign(r.addrs.begin() + static_cast<long>(i), r.addrs.begin() + static_cast<long>(end));
            const bool has_entry = std::binary_search(b.addrs.begin(), b.addrs.end(), r.entry);
            // A body that holds the routine entry is named after it; every other body is named
            // after its lowest address.
            const uint16_t named = has_entry ? r.entry : b.addrs.front();
            b.name = "body_" + suffix(cs.bank, named);
            // bid is the index that push_back gives this body, so the nodes can point at it before
            // it is stored.
            const int bid = static_cast<int>(prog->bodies.size());
            for (uint16_t a : b.addrs) cs.node(a)->body = bid;
            prog->bodies.push_back(std::move(b));
        }
    }
}

void name_thunks(Program* prog) {
    const int hram = prog->hram_space();
    for (int s = 0; s < static_cast<int>(prog->spaces.size()); ++s) {
        const CodeSpace& cs = prog->spaces[s];
        for (const auto& [addr, kind] : cs.entries) {
            const Node* n = cs.node(addr);
            // Entries whose instruction lies in no body get no thunk.
            if (!n || n->body < 0) continue;
            // The HRAM routine has one thunk for all of its instruction starts.
            if (s == hram) continue;
            prog->thunks[{s, addr}] = thunk_name(cs.bank, addr);
        }
    }
    // Each body's primary thunk is the first entry thunk found among its addresses in ascending
    // order. A body with no entry gets a new thunk for its first address, so every body ends with
    // a primary thunk, which thunk_for falls back on.
    for (Body& b : prog->bodies) {
        if (b.space == hram) {
            b.primary_thunk = "func_ff80";
            prog->thunks[{b.space, b.addrs.front()}] = b.primary_thunk;
            continue;
        }
        const CodeSpace& cs = prog->spaces[b.space];
        for (uint16_t a : b.addrs) {
            auto it = prog->thunks.find({b.space, a});
            if (it != prog->thunks.end()) {
                b.primary_thunk = it->second;
                break;
            }
        }
        if (b.primary_thunk.empty()) {
            b.primary_thunk = thunk_name(cs.bank, b.addrs.front());
            prog->thunks[{b.space, b.addrs.front()}] = b.primary_thunk;
        }
    }
}

void assign_units(Program* prog, int units) {
    prog->units = units < 1 ? 1 : units;
    size_t total = 0;
    for (const Body& b : prog->bodies) total += b.addrs.size();
    // per_unit is total / units + 1, so 1000 instructions over 3 units give 334. A unit is left
    // only once it holds at least that many and another unit remains, and the last unit takes the
    // rest.
    const size_t per_unit = total / static_cast<size_t>(prog->units) + 1;
    size_t filled = 0;
    int unit = 0;
    for (Body& b : prog->bodies) {
        // Bodies stay in order and are never split. With bodies of 256, 256, 256 and 232 and a
        // per_unit of 334, unit 0 gets the first two, unit 1 the other two, and unit 2 gets none.
        if (filled >= per_unit && unit + 1 < prog->units) {
            ++unit;
            filled = 0;
        }
        b.unit = unit;
        filled += b.addrs.size();
    }
}

}  // namespace

TransferTarget resolve_transfer(const Program& prog, int space, uint16_t addr, uint16_t target) {
    // The default result is an indirect dispatch to the target address.
    TransferTarget r;
    r.addr = target;
    int ts = prog.target_space(space, target);
    const Node* n = prog.spaces[space].node(addr);
    if (space == 0 && target >= 0x4000 && target < 0x8000) {
        // Home code tries bank 1 where its flow maps bank 1. Computed jumps, returns and interrupts may enter it
        // with any bank mapped, so the transfer checks the bank when it runs.
        if (n && n->has_state && n->in.bank == 1 && prog.image->last_translated_bank() >= 1) ts = 1;
    }
    // The transfer stays indirect when no space holds the target, no translated instruction starts
    // there, or that instruction has no body.
    if (ts < 0 || !prog.spaces[ts].has_code(target) || prog.spaces[ts].node(target)->body < 0) return r;
    r.direct = true;
    r.space = ts;
    // Code of another space may run under another mapping; a push (CALL, RST) may have changed this space's own.
    r.bank_check = prog.switchable(ts) && (ts != space || (n && sm83_may_write_rom_area(n->insn)));
    return r;
}

// Precondition: an address without its own thunk must lie in a body, since its node's body index
// is used directly.
const std::string& thunk_for(const Program& prog, int space, uint16_t addr) {
    auto it = prog.thunks.find({space, addr});
    if (it != prog.thunks.end()) return it->second;
    return prog.bodies[prog.spaces[space].node(addr)->body].primary_thunk;
}

// The order is required. Bodies are cut from the routines' address lists, thunks need each node's
// body, and units are dealt from the finished bodies. A limit of 0 is raised to 1 because
// make_bodies would never advance with a step of zero.
void layout(Program* prog, int units, size_t max_body_insns) {
    assign_routines(prog);
    make_bodies(prog, max_body_insns < 1 ? 1 : max_body_insns);
    name_thunks(prog);
    assign_units(prog, units);
}

}  // namespace xlat
