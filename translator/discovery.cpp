// Recursive descent over the cartridge's code, with a constant propagation that follows writes to the bank
// register so that banked routines are found and calls from home code into bank 1 can go direct.
#include <cstdio>
#include <cstring>
#include <deque>
#include <set>
#include <utility>

#include "translator/program.h"

namespace xlat {

namespace {

constexpr uint16_t kVectors[] = {0x00, 0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38, 0x40, 0x48, 0x50, 0x58, 0x60};

struct Discovery {
    Program* prog;
    const Image& image;
    std::deque<std::pair<int, uint16_t>> queue;

    CodeSpace& space(int s) { return prog->spaces[s]; }

    void add_entry(int s, uint16_t addr, uint32_t kind) {
        CodeSpace& cs = space(s);
        if (!cs.contains(addr)) return;
        cs.entries[addr] |= kind;
        visit(s, addr);
    }

    void visit(int s, uint16_t addr) {
        Node* n = space(s).node(addr);
        if (n && !n->decoded) queue.emplace_back(s, addr);
    }

    void decode(int s, uint16_t addr) {
        CodeSpace& cs = space(s);
        Node& n = *cs.node(addr);
        if (n.decoded) return;
        n.decoded = true;
        const uint32_t off = addr - cs.base;
        if (off >= cs.bytes.size()) return;  // past the end of the image
        uint8_t buf[3] = {0, 0, 0};
        const uint8_t len = sm83_length(cs.bytes[off]);
        // STOP never reads the byte it skips, so only its opcode has to be in this bank.
        const uint32_t needed = cs.bytes[off] == 0x10 ? 1 : len;
        if (off + needed > cs.bytes.size() || off + needed > cs.size) return;
        std::memcpy(buf, &cs.bytes[off], needed);
        n.insn = sm83_decode(addr, buf);
        n.translatable = true;
        const Insn& in = n.insn;
        if (flow_reaches_successor(in.flow)) {
            const uint16_t next = static_cast<uint16_t>(addr + in.length);
            if (cs.contains(next)) visit(s, next);
        }
        if (flow_has_target(in.flow)) {
            const int t = prog->target_space(s, in.target);
            if (t >= 0) {
                uint32_t kind = 0;
                if (in.flow == Flow::Call || in.flow == Flow::CondCall) kind = kEntryCall;
                else if (in.flow == Flow::Rst) kind = kEntryRst;
                else if (t != s) kind = kEntryCrossBank;
                if (kind) add_entry(t, in.target, kind);
                else visit(t, in.target);
            }
        }
    }

    // Decodes everything queued; returns whether anything new was decoded.
    bool drain() {
        bool any = false;
        while (!queue.empty()) {
            auto [s, addr] = queue.front();
            queue.pop_front();
            if (!space(s).node(addr)->decoded) {
                decode(s, addr);
                any = true;
            }
        }
        return any;
    }
};

// ---- constant propagation ----

FlowState join(const FlowState& a, const FlowState& b) {
    FlowState r;
    for (int i = 0; i < 7; ++i) r.r[i] = a.r[i] == b.r[i] ? a.r[i] : -1;
    r.bank = a.bank == b.bank ? a.bank : -1;
    return r;
}

// Register index of the r8 operand encoding (6 is (HL): -1).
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

struct Transfer {
    FlowState out;
    bool bank_switch_exit = false;  // banked code changed the bank under itself
    int exit_bank = -1;             // the bank it mapped, when known
    bool bank_check = false;        // banked code stored where the controller may be
};

struct Analyzer {
    const Image& image;
    int space_bank;  // bank of the space being analysed

    // A CPU write; `addr_known` false for a store through a pointer whose value is not known.
    void store(Transfer* t, bool addr_known, uint16_t addr, int16_t value) {
        if (!addr_known) {
            // Home code may map anything through an unknown pointer. Banked code checks the mapped bank after
            // such a store and goes on in its own bank only while that bank is still mapped.
            if (space_bank == 0) t->out.bank = -1;
            else t->bank_check = true;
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

    // PUSH, CALL and RST write where SP points, which nothing here tracks.
    void store_stack(Transfer* t) {
        if (space_bank >= 1) t->bank_check = true;
    }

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
        if (ins.flow == Flow::Call || ins.flow == Flow::CondCall || ins.flow == Flow::Rst || (op & 0xCF) == 0xC5)
            store_stack(&t);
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
                n.bank_check = false;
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
        while (!work.empty()) {
            auto [s, addr] = work.front();
            work.pop_front();
            CodeSpace& cs = prog->spaces[s];
            Node& n = *cs.node(addr);
            Analyzer an{image, cs.bank};
            const Transfer t = an.step(n);
            n.bank_switch_exit = t.bank_switch_exit;
            n.bank_check = t.bank_check;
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

// ---- computed ways in ----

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
            const Transfer t = Analyzer{*prog.image, cs.bank}.step(at);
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

// Ways in that only a value computed at run time names, found from what the propagation knows: constant addresses
// pushed (to be returned to), handed to a helper that jumps to them, left in a pair for the interrupt that ends a
// HALT, or read from a jump table.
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

// Decoding ran ahead of the propagation: what only a bank switch's successor reached in the old bank is not
// code of that bank after all.
void prune_past_bank_switches(Program* prog) {
    std::vector<std::vector<bool>> reached(prog->spaces.size());
    std::vector<std::pair<int, uint16_t>> stack;
    for (int s = 0; s < static_cast<int>(prog->spaces.size()); ++s) {
        reached[s].assign(prog->spaces[s].size, false);
        for (const auto& [addr, kind] : prog->spaces[s].entries) stack.emplace_back(s, addr);
    }
    while (!stack.empty()) {
        auto [s, addr] = stack.back();
        stack.pop_back();
        CodeSpace& cs = prog->spaces[s];
        const Node* n = cs.node(addr);
        if (!n || !n->decoded || reached[s][addr - cs.base]) continue;
        reached[s][addr - cs.base] = true;
        if (!n->translatable) continue;
        const Insn& in = n->insn;
        const uint16_t next = static_cast<uint16_t>(addr + in.length);
        if (!n->bank_switch_exit && flow_reaches_successor(in.flow) && cs.contains(next)) stack.emplace_back(s, next);
        if (flow_has_target(in.flow)) {
            const int t = prog->target_space(s, in.target);
            if (t >= 0) stack.emplace_back(t, in.target);
        }
    }
    for (int s = 0; s < static_cast<int>(prog->spaces.size()); ++s) {
        CodeSpace& cs = prog->spaces[s];
        for (uint32_t i = 0; i < cs.size; ++i)
            if (cs.nodes[i].decoded && !reached[s][i]) cs.nodes[i] = Node{};
    }
}

}  // namespace

int Program::target_space(int from, uint16_t addr) const {
    if (from == hram_space()) return spaces[from].contains(addr) ? from : -1;
    if (addr < 0x4000) return 0;
    if (addr < 0x8000) return from >= 1 ? from : -1;
    return -1;
}

void discover(Program* prog, const Image& image, const std::vector<EntryPoint>& extra) {
    prog->image = &image;
    prog->spaces.clear();
    const int last = image.last_translated_bank();
    for (int b = 0; b <= (last < 0 ? 0 : last); ++b) {
        CodeSpace cs;
        cs.bank = b;
        cs.base = b == 0 ? 0x0000 : 0x4000;
        cs.size = 0x4000;
        const size_t start = static_cast<size_t>(b) * 0x4000;
        const size_t end = start + 0x4000 < image.bytes.size() ? start + 0x4000 : image.bytes.size();
        if (start < end) cs.bytes.assign(image.bytes.begin() + start, image.bytes.begin() + end);
        cs.nodes.resize(cs.size);
        prog->spaces.push_back(std::move(cs));
    }
    CodeSpace hram;
    hram.bank = kHramSpace;
    hram.base = 0xFF80;
    hram.size = sizeof kHramRoutine;
    hram.bytes.assign(kHramRoutine, kHramRoutine + sizeof kHramRoutine);
    hram.nodes.resize(hram.size);
    prog->spaces.push_back(std::move(hram));

    Discovery d{prog, image, {}};
    for (uint16_t v : kVectors) d.add_entry(0, v, kEntryVector);
    d.add_entry(0, 0x0100, kEntryStart);
    for (uint16_t a : {0xFF80, 0xFF82, 0xFF84, 0xFF86, 0xFF87, 0xFF89})
        d.add_entry(prog->hram_space(), static_cast<uint16_t>(a), kEntryHram);
    for (const EntryPoint& e : extra) {
        const int s = e.addr < 0x4000 ? 0 : e.bank;
        if (e.addr >= 0x4000 && (e.bank < 1 || e.bank > last)) {
            char msg[96];
            std::snprintf(msg, sizeof msg, "entry %02X:%04X (line %d) names a bank without translation", e.bank,
                          e.addr, e.line);
            prog->warnings.push_back(msg);
            continue;
        }
        d.add_entry(s, e.addr, kEntryExtra);
    }
    // Decoding and propagation feed each other: a constant bank switch reveals code in another bank.
    // Each round's constants name further ways in.
    for (;;) {
        d.drain();
        Dataflow df{prog, image, {}, {}};
        df.run();
        bool more = !df.found.empty();
        for (auto [s, addr] : df.found) d.visit(s, addr);
        for (auto [s, addr] : computed_ways_in(*prog)) {
            const auto& entries = prog->spaces[s].entries;
            const auto it = entries.find(addr);
            if (it != entries.end() && (it->second & kEntryFound)) continue;
            d.add_entry(s, addr, kEntryFound);
            more = true;
        }
        if (!more) break;
    }
    prune_past_bank_switches(prog);
}

void discover_with_run(Program* prog, const Image& image, std::vector<EntryPoint> extra,
                       const std::vector<EntryPoint>& entered) {
    discover(prog, image, extra);
    std::set<std::pair<int, uint16_t>> taken;
    for (;;) {
        // Code reached statically is dispatchable at every instruction: only what it missed needs an entry, and
        // each entry costs the constants known where code meets it.
        size_t added = 0;
        for (const EntryPoint& e : entered) {
            const int s = e.addr < 0x4000 ? 0 : e.bank;
            if (s > image.last_translated_bank() || (e.addr >= 0x4000 && s < 1)) continue;
            if (prog->spaces[s].has_code(e.addr) || !taken.emplace(s, e.addr).second) continue;
            extra.push_back(e);
            ++added;
        }
        if (added == 0) break;
        discover(prog, image, extra);
    }
    prog->run_entries = static_cast<int>(taken.size());
}

}  // namespace xlat
