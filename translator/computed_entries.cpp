// Ways into the code that no instruction names: found by walking short paths with the propagated constants.
#include "translator/dataflow.h"

namespace xlat {

namespace {

// The space whose code runs at `addr` when code of space `s` gets there with `st`, or -1 when that is not known.
int space_at(const Program& prog, int s, const FlowState& st, uint16_t addr) {
    if (addr < 0x4000) return 0;
    if (addr >= 0x8000) return -1;
    if (st.bank >= 1 && st.bank <= prog.image->last_translated_bank()) return st.bank;
    return s >= 1 ? s : -1;
}

// Follows one path from a way in, with the registers, the mapped bank and the words pushed on the stack known where
// the path fixes them, to the target of a JP (HL) or of a RET to a pushed word: the code a helper, a restart with
// inline data or an interrupt handler goes on to. Conditions are taken as not met; the walk gives up at anything
// it does not know and after a few dozen instructions. What it finds is only ever an extra entry, so a path that
// cannot run costs code size, never correctness.
struct Walk {
    const Program& prog;
    std::vector<std::pair<int, uint16_t>>* found;

    static constexpr int kMaxSteps = 64;
    static constexpr int32_t kReturn = 1 << 16;  // marks a return address a call pushed; its space above it

    static int32_t return_to(int s, uint16_t addr) { return addr | kReturn | (s << 17); }

    void take(int s, const FlowState& st, uint16_t target) {
        const int t = space_at(prog, s, st, target);
        if (t >= 0) found->emplace_back(t, target);
    }

    // The byte a load reads, when it reads the cartridge at a known address.
    int16_t rom_byte(int s, const FlowState& st, uint16_t addr) const {
        size_t off = 0;
        const int bank = addr < 0x4000 ? 0 : st.bank >= 1 ? st.bank : s;
        if (addr >= 0x8000 || !prog.image->offset_of(bank, addr, &off)) return -1;
        return prog.image->bytes[off];
    }

    void loads_from_rom(int s, const Insn& in, const FlowState& st, FlowState* out) const {
        const uint8_t op = in.opcode;
        auto pair = [&](int hi, int lo) { return pair_known(st, hi, lo) ? int32_t(pair_value(st, hi, lo)) : -1; };
        int32_t addr = -1;
        int dst = kA;
        if (op == 0x0A) addr = pair(kB, kC);
        else if (op == 0x1A) addr = pair(kD, kE);
        else if (op == 0x2A || op == 0x3A) addr = pair(kH, kL);
        else if (op == 0xFA) addr = in.imm16;
        else if ((op & 0xC7) == 0x46 && op != 0x76) addr = pair(kH, kL), dst = r8_index((op >> 3) & 7);
        if (addr >= 0) out->r[dst] = rom_byte(s, st, static_cast<uint16_t>(addr));
    }

    void run(int s, uint16_t addr, FlowState st, std::vector<int32_t> stack) {
        for (int steps = 0; steps < kMaxSteps; ++steps) {
            const CodeSpace& cs = prog.spaces[s];
            const Node* n = cs.node(addr);
            if (!n || !n->decoded || !n->translatable) return;
            Node at = *n;
            at.in = st;
            const Transfer t = flow_step(*prog.image, cs.bank, at);
            if (t.bank_switch_exit) return;
            const Insn& in = n->insn;
            FlowState out = t.out;
            loads_from_rom(s, in, st, &out);
            const uint8_t op = in.opcode;
            const int rp = (op >> 4) & 3;  // BC DE HL AF of PUSH and POP
            const int hi = rp == 0 ? kB : rp == 1 ? kD : kH, lo = hi + 1;
            if ((op & 0xCF) == 0xC5) {
                stack.push_back(rp < 3 && pair_known(st, hi, lo) ? int32_t(pair_value(st, hi, lo)) : -1);
            } else if ((op & 0xCF) == 0xC1) {
                if (stack.empty()) return;  // what the way in left on the stack is not known
                const int32_t v = stack.back();
                stack.pop_back();
                if (rp < 3) set_pair(&out, hi, lo, v >= 0 ? (v & 0xFFFF) : -1);
            } else if (op == 0x31 || op == 0xF9 || op == 0xE8 || op == 0x33 || op == 0x3B) {
                return;  // the stack moves
            }
            st = out;
            const uint16_t next = static_cast<uint16_t>(addr + in.length);
            switch (in.flow) {
                case Flow::Next:
                case Flow::CondJump:
                case Flow::CondCall:
                case Flow::CondRet:
                    if (!cs.contains(next)) return;
                    addr = next;
                    continue;
                case Flow::Call:
                case Flow::Rst:
                    stack.push_back(return_to(s, next));
                    [[fallthrough]];
                case Flow::Jump:
                    s = space_at(prog, s, st, in.target);
                    if (s < 0) return;
                    addr = in.target;
                    continue;
                case Flow::JumpHl:
                    if (pair_known(st, kH, kL)) take(s, st, pair_value(st, kH, kL));
                    return;
                case Flow::Ret: {
                    if (stack.empty() || stack.back() < 0) return;
                    const int32_t v = stack.back();
                    stack.pop_back();
                    if (!(v & kReturn)) {
                        take(s, st, static_cast<uint16_t>(v));
                        return;
                    }
                    s = v >> 17;
                    addr = static_cast<uint16_t>(v);
                    continue;
                }
                default:
                    return;
            }
        }
    }
};

// A table of code addresses that a JP (HL) indexes: a constant pair loaded at most a few instructions before it on
// the straight line that reaches it. The table ends at the first word that cannot be code of that space, or where
// decoded code begins.
void jump_table(const Program& prog, int s, uint16_t jp, std::vector<std::pair<int, uint16_t>>* found) {
    constexpr int kLookBack = 24, kMaxPath = 16, kMaxWords = 64;
    const CodeSpace& cs = prog.spaces[s];
    for (int back = kLookBack; back >= 3; --back) {
        if (jp < cs.base + back) continue;
        const uint16_t at = static_cast<uint16_t>(jp - back);
        const Node* n = cs.node(at);
        if (!n || !n->has_state || !n->translatable) continue;
        const uint8_t op = n->insn.opcode;
        if (op != 0x01 && op != 0x11 && op != 0x21) continue;
        uint16_t a = static_cast<uint16_t>(at + 3);
        for (int i = 0; i < kMaxPath && a != jp; ++i) {
            const Node* m = cs.node(a);
            if (!m || !m->translatable || m->insn.flow != Flow::Next) break;
            a = static_cast<uint16_t>(a + m->insn.length);
        }
        if (a != jp) continue;
        const uint16_t table = n->insn.imm16;
        const FlowState& st = cs.node(jp)->in;
        const int ts = space_at(prog, s, st, table);
        if (ts < 0) continue;
        for (int k = 0; k < kMaxWords; ++k) {
            const uint16_t w = static_cast<uint16_t>(table + 2 * k);
            const CodeSpace& ws = prog.spaces[ts];
            if (!ws.contains(w) || !ws.contains(static_cast<uint16_t>(w + 1)) || ws.has_code(w)) break;
            const uint32_t off = w - ws.base;
            if (off + 1 >= ws.bytes.size()) break;
            const uint16_t target = static_cast<uint16_t>(ws.bytes[off] | (ws.bytes[off + 1] << 8));
            const int t = space_at(prog, s, st, target);
            if (t < 0 || !prog.spaces[t].contains(target)) break;
            const uint32_t toff = target - prog.spaces[t].base;
            if (toff >= prog.spaces[t].bytes.size() || sm83_is_illegal(prog.spaces[t].bytes[toff])) break;
            found->emplace_back(t, target);
        }
    }
}

}  // namespace

std::vector<std::pair<int, uint16_t>> computed_ways_in(const Program& prog) {
    constexpr uint16_t kInterrupts[] = {0x40, 0x48, 0x50, 0x58, 0x60};
    std::vector<std::pair<int, uint16_t>> found;
    Walk walk{prog, &found};
    for (int s = 0; s < prog.hram_space(); ++s) {
        const CodeSpace& cs = prog.spaces[s];
        for (uint32_t i = 0; i < cs.size; ++i) {
            const Node& n = cs.nodes[i];
            if (!n.has_state || !n.translatable) continue;
            const uint16_t addr = static_cast<uint16_t>(cs.base + i);
            const Insn& in = n.insn;
            const uint8_t op = in.opcode;
            const uint16_t next = static_cast<uint16_t>(addr + in.length);
            if (op == 0xC5 || op == 0xD5 || op == 0xE5) {
                const int hi = op == 0xC5 ? kB : op == 0xD5 ? kD : kH;
                if (pair_known(n.in, hi, hi + 1)) walk.run(s, addr, n.in, {});
            } else if (flow_has_target(in.flow)) {
                // Calls with their return address, and jumps to a routine entry (tail calls).
                const int t = space_at(prog, s, n.in, in.target);
                const bool call = in.flow == Flow::Call || in.flow == Flow::CondCall || in.flow == Flow::Rst;
                if (t >= 0 && call) walk.run(t, in.target, n.in, {Walk::return_to(s, next)});
                else if (t >= 0 && prog.spaces[t].entries.count(in.target)) walk.run(t, in.target, n.in, {});
            } else if (in.flow == Flow::Halt) {
                for (uint16_t v : kInterrupts)
                    if (prog.spaces[0].has_code(v)) walk.run(0, v, n.in, {Walk::return_to(s, next)});
            } else if (in.flow == Flow::JumpHl && !pair_known(n.in, kH, kL)) {
                jump_table(prog, s, addr, &found);
            }
        }
    }
    return found;
}

}  // namespace xlat
