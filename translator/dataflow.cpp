// Constant propagation: a worklist over decoded instructions, joining the states that meet at each one.
#include <deque>

#include "translator/dataflow.h"

namespace xlat {

int r8_index(int code) {
    static const int kMap[8] = {kB, kC, kD, kE, kH, kL, -1, kA};
    return kMap[code & 7];
}

uint16_t pair_value(const FlowState& st, int hi, int lo) {
    return static_cast<uint16_t>((st.r[hi] << 8) | st.r[lo]);
}

bool pair_known(const FlowState& st, int hi, int lo) { return st.r[hi] >= 0 && st.r[lo] >= 0; }

void set_pair(FlowState* st, int hi, int lo, int32_t v) {
    if (v < 0) {
        st->r[hi] = st->r[lo] = -1;
    } else {
        st->r[hi] = static_cast<int16_t>((v >> 8) & 0xFF);
        st->r[lo] = static_cast<int16_t>(v & 0xFF);
    }
}

namespace {

FlowState join(const FlowState& a, const FlowState& b) {
    FlowState r;
    for (int i = 0; i < 7; ++i) r.r[i] = a.r[i] == b.r[i] ? a.r[i] : -1;
    r.bank = a.bank == b.bank ? a.bank : -1;
    return r;
}

struct Analyzer {
    const Image& image;
    int space_bank;  // bank of the space being analysed

    // A CPU write; `addr_known` false for a store through a pointer whose value is not known.
    void store(Transfer* t, bool addr_known, uint16_t addr, int16_t value) {
        if (!addr_known) {
            // Home code may map anything through an unknown pointer. Banked code checks its bank after the store
            // and goes on only while that bank is still mapped.
            if (space_bank == 0) t->out.bank = -1;
            return;
        }
        if (addr >= 0x8000) return;
        int bank = -1;
        const BankEffect e = image.rom_write_effect(addr, value >= 0, static_cast<uint8_t>(value & 0xFF), &bank);
        if (e == BankEffect::Unchanged) return;
        const int16_t now = e == BankEffect::Set ? int16_t(bank) : int16_t(-1);
        if (space_bank >= 1 && now != space_bank) {
            t->bank_switch_exit = true;
            t->exit_bank = now;
        }
        t->out.bank = now;
    }

    // A store through BC, DE or HL: a known high byte of 0x80 or more keeps it away from the controller.
    void store_via(Transfer* t, const FlowState& in, int hi, int lo, int16_t value) {
        if (pair_known(in, hi, lo)) store(t, true, pair_value(in, hi, lo), value);
        else if (in.r[hi] < 0x80) store(t, false, 0, value);
    }

    void store_hl(Transfer* t, const FlowState& in, int16_t value) { store_via(t, in, kH, kL, value); }

    static int16_t alu(int op, int16_t a, int16_t v) {
        if (a < 0 || v < 0) return -1;
        switch (op) {
            case 0: return int16_t((a + v) & 0xFF);
            case 2: return int16_t((a - v) & 0xFF);
            case 4: return int16_t(a & v);
            case 5: return int16_t(a ^ v);
            case 6: return int16_t(a | v);
            case 7: return a;  // CP
            default: return -1;  // ADC, SBC need the carry
        }
    }

    Transfer step(const Node& n) {
        Transfer t;
        const FlowState& in = n.in;
        t.out = in;
        FlowState& o = t.out;
        const Insn& ins = n.insn;
        const uint8_t op = ins.opcode;
        const int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
        if (op == 0xCB) {
            const int cx = ins.cb >> 6, reg = r8_index(ins.cb);
            if (cx == 1) return t;  // BIT
            if (reg >= 0) o.r[reg] = -1;
            else store_hl(&t, in, -1);
            return t;
        }
        if (x == 1) {
            if (op == 0x76) return t;
            const int dst = r8_index(y), src = r8_index(z);
            if (dst < 0) store_hl(&t, in, in.r[src]);
            else o.r[dst] = src < 0 ? int16_t(-1) : in.r[src];
            return t;
        }
        if (x == 2 || (x == 3 && z == 6)) {
            const int src = x == 2 ? r8_index(z) : -2;
            const int16_t v = x == 2 ? (src < 0 ? int16_t(-1) : in.r[src]) : int16_t(ins.imm8);
            if (x == 2 && src == kA && (y == 2 || y == 5)) o.r[kA] = 0;  // SUB A, XOR A
            else if (x == 2 && src == kA && (y == 4 || y == 6)) o.r[kA] = in.r[kA];
            else o.r[kA] = alu(y, in.r[kA], v);
            return t;
        }
        if (x == 0) {
            switch (z) {
                case 1:
                    if (y & 1) set_pair(&o, kH, kL, -1);  // ADD HL,rr
                    else if (y == 0) set_pair(&o, kB, kC, ins.imm16);
                    else if (y == 2) set_pair(&o, kD, kE, ins.imm16);
                    else if (y == 4) set_pair(&o, kH, kL, ins.imm16);
                    return t;
                case 2: {
                    const bool load = y & 1;
                    const int which = y >> 1;  // (BC) (DE) (HL+) (HL-)
                    if (load) o.r[kA] = -1;
                    if (which < 2) {
                        const int hi = which == 0 ? kB : kD, lo = which == 0 ? kC : kE;
                        if (!load) store_via(&t, in, hi, lo, in.r[kA]);
                    } else {
                        if (!load) store_hl(&t, in, in.r[kA]);
                        if (pair_known(in, kH, kL))
                            set_pair(&o, kH, kL, (pair_value(in, kH, kL) + (which == 2 ? 1 : 0xFFFF)) & 0xFFFF);
                        else
                            set_pair(&o, kH, kL, -1);
                    }
                    return t;
                }
                case 3: {
                    if ((y >> 1) == 3) return t;  // SP
                    const int hi = (y >> 1) == 0 ? kB : (y >> 1) == 1 ? kD : kH;
                    const int lo = hi + 1;
                    if (pair_known(in, hi, lo))
                        set_pair(&o, hi, lo, (pair_value(in, hi, lo) + ((y & 1) ? 0xFFFF : 1)) & 0xFFFF);
                    else
                        set_pair(&o, hi, lo, -1);
                    return t;
                }
                case 4: case 5: {
                    const int reg = r8_index(y);
                    if (reg < 0) store_hl(&t, in, -1);
                    else o.r[reg] = in.r[reg] < 0 ? int16_t(-1) : int16_t((in.r[reg] + (z == 4 ? 1 : 255)) & 0xFF);
                    return t;
                }
                case 6: {
                    const int reg = r8_index(y);
                    if (reg < 0) store_hl(&t, in, ins.imm8);
                    else o.r[reg] = ins.imm8;
                    return t;
                }
                case 7:
                    if (y <= 5) o.r[kA] = -1;  // rotates, DAA, CPL
                    return t;
                default:  // z == 0: NOP, LD (a16),SP, STOP, JR
                    if (op == 0x08) {
                        store(&t, true, ins.imm16, -1);
                        store(&t, true, static_cast<uint16_t>(ins.imm16 + 1), -1);
                    }
                    return t;
            }
        }
        // x == 3
        switch (op) {
            case 0xEA: store(&t, true, ins.imm16, in.r[kA]); return t;
            case 0xFA: case 0xF0: case 0xF2: o.r[kA] = -1; return t;
            case 0xF8: set_pair(&o, kH, kL, -1); return t;
            case 0xC1: set_pair(&o, kB, kC, -1); return t;
            case 0xD1: set_pair(&o, kD, kE, -1); return t;
            case 0xE1: set_pair(&o, kH, kL, -1); return t;
            case 0xF1: o.r[kA] = -1; return t;
            default: return t;
        }
    }

    // The state at the successor of a CALL or RST, once the callee has returned.
    FlowState after_call() const {
        FlowState s;
        // Code in a switchable bank only runs again when its bank is mapped.
        s.bank = space_bank >= 1 ? int16_t(space_bank) : int16_t(-1);
        return s;
    }
};

struct Dataflow {
    Program* prog;
    const Image& image;
    std::deque<std::pair<int, uint16_t>> work;
    std::vector<std::pair<int, uint16_t>> found;  // transfer targets in another bank not decoded yet

    void seed(int s, uint16_t addr, const FlowState& st) {
        CodeSpace& cs = prog->spaces[s];
        Node* n = cs.node(addr);
        if (!n) return;
        if (!n->decoded) {
            found.emplace_back(s, addr);
            return;
        }
        if (!n->translatable) return;
        const FlowState merged = n->has_state ? join(n->in, st) : st;
        if (n->has_state && merged == n->in) return;
        n->in = merged;
        n->has_state = true;
        work.emplace_back(s, addr);
    }

    void run() {
        const int last = static_cast<int>(prog->spaces.size()) - 1;  // the HRAM space is not analysed
        for (int s = 0; s < last; ++s) {
            for (Node& n : prog->spaces[s].nodes) {
                n.has_state = false;
                n.in = FlowState{};
                n.bank_switch_exit = false;
            }
        }
        // Entries found through edges (cross-bank jumps, bank switches, JP (HL)) get their state from those edges.
        constexpr uint32_t kExternal =
            kEntryVector | kEntryStart | kEntryCall | kEntryRst | kEntryExtra | kEntryFound;
        for (int s = 0; s < last; ++s) {
            for (const auto& [addr, kind] : prog->spaces[s].entries) {
                if (!(kind & kExternal)) continue;
                FlowState st;
                if (s >= 1) st.bank = static_cast<int16_t>(s);
                else if ((kind & kEntryStart) && !(kind & ~kEntryStart)) st.bank = static_cast<int16_t>(image.power_on_bank());
                seed(s, addr, st);
            }
        }
        drain();
        // An entry that no edge of this round reaches is still a way in (the edge that found it in an earlier round
        // may now lead anywhere): only its bank is known there.
        for (int s = 0; s < last; ++s) {
            for (const auto& [addr, kind] : prog->spaces[s].entries) {
                const Node* n = prog->spaces[s].node(addr);
                if (!n || !n->decoded || n->has_state) continue;
                FlowState st;
                if (s >= 1) st.bank = static_cast<int16_t>(s);
                seed(s, addr, st);
            }
        }
        drain();
    }

    void drain() {
        while (!work.empty()) {
            auto [s, addr] = work.front();
            work.pop_front();
            CodeSpace& cs = prog->spaces[s];
            Node& n = *cs.node(addr);
            Analyzer an{image, cs.bank};
            const Transfer t = an.step(n);
            n.bank_switch_exit = t.bank_switch_exit;
            const Insn& in = n.insn;
            const uint16_t next = static_cast<uint16_t>(addr + in.length);
            if (t.bank_switch_exit) {
                // The successor runs from the bank just mapped.
                if (t.exit_bank >= 1 && t.exit_bank <= image.last_translated_bank() && next >= 0x4000 &&
                    next < 0x8000) {
                    seed_entry(t.exit_bank, next, t.out, kEntryBanked);
                }
                continue;
            }
            if (flow_reaches_successor(in.flow)) {
                const bool call = in.flow == Flow::Call || in.flow == Flow::CondCall || in.flow == Flow::Rst;
                const FlowState st = call ? an.after_call() : t.out;
                if (cs.contains(next)) seed(s, next, st);
                else if (s == 0 && next == 0x4000) cross_into_bank(st, next);
            }
            if (in.flow == Flow::Jump || in.flow == Flow::CondJump) {
                const int ts = prog->target_space(s, in.target);
                if (ts >= 0) seed(ts, in.target, t.out);
                else if (s == 0 && in.target >= 0x4000 && in.target < 0x8000) cross_into_bank(t.out, in.target);
            } else if ((in.flow == Flow::Call || in.flow == Flow::CondCall) && s == 0 && in.target >= 0x4000 &&
                       in.target < 0x8000) {
                cross_into_bank(t.out, in.target);
            } else if (in.flow == Flow::JumpHl && pair_known(t.out, kH, kL)) {
                const uint16_t target = pair_value(t.out, kH, kL);
                const int ts = prog->target_space(s, target);
                if (ts >= 0) {
                    FlowState st;
                    if (ts >= 1) st.bank = static_cast<int16_t>(ts);
                    seed_entry(ts, target, st, kEntryComputed);
                }
                else if (s == 0 && target >= 0x4000 && target < 0x8000) cross_into_bank(t.out, target);
            }
        }
    }

    // Home code entering the switchable area: when the bank there is known, that bank's code is reached.
    void cross_into_bank(const FlowState& st, uint16_t target) {
        if (st.bank >= 1 && st.bank <= image.last_translated_bank()) seed_entry(st.bank, target, st, kEntryBanked);
    }

    void seed_entry(int s, uint16_t addr, const FlowState& st, uint32_t kind) {
        CodeSpace& cs = prog->spaces[s];
        if (!cs.contains(addr)) return;
        cs.entries[addr] |= kind;
        seed(s, addr, st);
    }
};

}  // namespace

Transfer flow_step(const Image& image, int space_bank, const Node& n) { return Analyzer{image, space_bank}.step(n); }

std::vector<std::pair<int, uint16_t>> propagate_constants(Program* prog, const Image& image) {
    Dataflow df{prog, image, {}, {}};
    df.run();
    return std::move(df.found);
}

}  // namespace xlat
