// Recursive descent over the cartridge's code, with a constant propagation that follows writes to the bank
// register so that banked routines are found and calls from home code into bank 1 can go direct.
#include <cstdio>
#include <cstring>
#include <deque>
#include <set>
#include <utility>

#include "translator/dataflow.h"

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
        // STOP never reads the byte it skips, so only its opcode has to be in this bank.
        const uint32_t needed = sm83_bytes_read(cs.bytes[off]);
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

bool Program::switchable(int space) const {
    if (space == hram_space()) return false;
    if (space >= 1) return image->family != MbcFamily::None;  // without a controller bank 1 stays
    return image->home_switchable();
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
        const std::vector<std::pair<int, uint16_t>> found = propagate_constants(prog, image);
        bool more = !found.empty();
        for (auto [s, addr] : found) d.visit(s, addr);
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