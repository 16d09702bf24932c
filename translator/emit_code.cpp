// Translated bodies: one switch on `pc` over the body's instructions, each instruction as its fixed template
// followed by its safepoint, chained by fall-through, native jumps and tail calls.
#include <cstdio>
#include <set>

#include "core/io_registers.h"
#include "translator/emit.h"

namespace xlat {

namespace {

const char* const kR8[8] = {"ctx->b", "ctx->c", "ctx->d", "ctx->e", "ctx->h", "ctx->l", nullptr, "ctx->a"};
const char* const kRp[4] = {"ctx->bc", "ctx->de", "ctx->hl", "ctx->sp"};
const char* const kRp2[4] = {"ctx->bc", "ctx->de", "ctx->hl", "ctx->af"};
const char* const kAluFn[8] = {"gb_add8", "gb_adc8", "gb_sub8", "gb_sbc8", "gb_and8", "gb_xor8", "gb_or8", "gb_cp8"};
const char* const kRotFn[8] = {"gb_rlc", "gb_rrc", "gb_rl", "gb_rr", "gb_sla", "gb_sra", "gb_swap", "gb_srl"};

std::string label(uint16_t addr) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "L%04X", addr);
    return buf;
}

std::string cond_expr(Cond c) {
    switch (c) {
        case Cond::NZ: return "!ctx->f_z";
        case Cond::Z: return "ctx->f_z";
        case Cond::NC: return "!ctx->f_c";
        default: return "ctx->f_c";
    }
}

// A read of an address fixed in the instruction: the helper's decision is taken here, once.
std::string const_read(uint16_t a) {
    if (a >= 0xC000 && a < 0xD000) return "vx_read_wram0(ctx, " + hex(a, 4) + ")";
    if (a >= 0xD000 && a < 0xE000) return "vx_read_wramx(ctx, " + hex(a, 4) + ")";
    if (a >= 0xFF80 && a < 0xFFFF) return "vx_read_hram(ctx, " + hex(a, 4) + ")";
    if (a >= gb_io_address(GB_IO_LCDC) && a <= gb_io_address(GB_IO_WX)) return "vx_read_lcd(ctx, " + hex(a, 4) + ")";
    if (a == gb_io_address(GB_IO_DIV)) return "vx_read_div(ctx)";
    return "gb_read8(ctx, " + hex(a, 4) + ")";
}

std::string const_write(uint16_t a, const std::string& v) {
    if (a >= 0xC000 && a < 0xD000) return "vx_write_wram0(ctx, " + hex(a, 4) + ", " + v + ");";
    if (a >= 0xD000 && a < 0xE000) return "vx_write_wramx(ctx, " + hex(a, 4) + ", " + v + ");";
    if (a >= 0xFF80 && a < 0xFFFF) return "vx_write_hram(ctx, " + hex(a, 4) + ", " + v + ");";
    return "gb_write8(ctx, " + hex(a, 4) + ", " + v + ");";
}

struct BodyWriter {
    const Program& prog;
    int unit;
    int bid;
    const Body& body;
    const CodeSpace& cs;
    std::string& out;
    std::set<std::string>& externs;

    void line(const std::string& s) {
        out += "    ";
        out += s;
        out += '\n';
    }
    void tick(unsigned n) { line("gb_tick(ctx, " + std::to_string(n) + ");"); }
    void set_pc(uint16_t v) { line("ctx->pc = " + hex(v, 4) + ";"); }
    void safepoint() { line("VX_SAFEPOINT();"); }
    // What keeps translated code in its own bank. The code of a space is a copy of the bytes of one bank, so it is
    // right only while the controller maps that bank where the space lives. gb_dispatch resolves the mapping at
    // every entry; only a write to 0x0000-0x7FFF changes it afterwards. So the code of a switchable space checks
    // its mapping after every instruction that may write there (sm83_may_write_rom_area) before it goes on, and a
    // direct transfer checks the target space's mapping whenever it leaves its own space or pushed. When the check
    // fails, `pc` already holds the successor or the target and gb_dispatch continues in whatever is mapped.
    // The checks depend on the instruction alone, never on values the analysis believes the registers hold: code
    // is entered on ways the analysis cannot see (gb_dispatch after a return, an interrupt or a computed jump, a
    // handler that changed a register), where those values may not hold. What the analysis knows only finds code
    // and chooses targets: a direct transfer where the check makes it safe, the end of a run after a store it
    // believes maps another bank.
    void mapping_check(int space) {
        if (!prog.switchable(space)) return;
        if (space == 0) line("if (gb_resolve_rom_bank(ctx, 0x0000) != 0) return;");
        else line("if (ctx->rom_bank != " + std::to_string(prog.spaces[space].bank) + ") return;");
    }

    // No memory access of its own: pc moves before the tick, so the clock already sees the successor.
    void plain(const std::string& work, unsigned cycles, uint16_t succ) {
        if (!work.empty()) line(work);
        set_pc(succ);
        tick(cycles);
    }

    // One access after `lead` cycles, on the last cycle of its slot; pc moves after the last tick.
    void slot_access(unsigned lead, const std::string& access, uint16_t succ) {
        tick(lead);
        line(access);
        tick(1);
        set_pc(succ);
    }

    // The function that runs the code at (space, addr): this unit's own body, or the thunk elsewhere.
    std::string callee(int space, uint16_t addr) {
        const Body& tb = prog.bodies[prog.spaces[space].node(addr)->body];
        if (tb.unit == unit) return tb.name;
        const std::string& t = thunk_for(prog, space, addr);
        externs.insert(t);
        return t;
    }

    void enter(int space, uint16_t addr) {
        if (space == body.space && cs.node(addr)->body == bid) line("goto " + label(addr) + ";");
        else line("return " + callee(space, addr) + "(ctx);");
    }

    // After an instruction that goes on with its successor.
    void next(size_t idx, const Node& n, uint16_t succ) {
        if (n.bank_switch_exit || !cs.has_code(succ)) {
            line("return;");  // end of the run: gb_dispatch takes the successor
            return;
        }
        // A conditional call comes here only when it did not call, and so did not push.
        if (n.insn.flow != Flow::CondCall && sm83_may_write_rom_area(n.insn)) mapping_check(body.space);
        safepoint();
        if (cs.node(succ)->body == bid && idx + 1 < body.addrs.size() && body.addrs[idx + 1] == succ) return;
        enter(body.space, succ);
    }

    // After the timed operation of a taken fixed transfer. Every direct one passes a full safepoint, so the
    // target never runs once the clock has stopped the run: an interrupt that became pending during the transfer
    // is taken before the target's first instruction, as the console takes it.
    void taken(const Node& n, uint16_t addr) {
        const TransferTarget t = resolve_transfer(prog, body.space, addr, n.insn.target);
        if (!t.direct) {
            line("return;");
            return;
        }
        if (t.bank_check) mapping_check(t.space);
        safepoint();
        enter(t.space, t.addr);
    }

    void emit_cb(size_t idx, const Node& n, uint16_t succ) {
        const uint8_t cb = n.insn.cb;
        const int cx = cb >> 6, cy = (cb >> 3) & 7, cz = cb & 7;
        const char* r = kR8[cz];
        const std::string mask = hex(1u << cy, 2);
        if (r) {
            switch (cx) {
                case 0: line(std::string(r) + " = " + kRotFn[cy] + "(ctx, " + r + ");"); break;
                case 1: line("gb_bit(ctx, " + std::to_string(cy) + ", " + r + ");"); break;
                case 2: line(std::string(r) + " &= static_cast<uint8_t>(~" + mask + ");"); break;
                default: line(std::string(r) + " |= " + mask + ";"); break;
            }
            plain("", 8, succ);
        } else if (cx == 1) {
            line("gb_bit(ctx, " + std::to_string(cy) + ", vexa_timed_bus_read8(ctx, ctx->hl, 11));");
            set_pc(succ);
        } else {
            std::string v;
            if (cx == 0) v = std::string(kRotFn[cy]) + "(ctx, v)";
            else if (cx == 2) v = "static_cast<uint8_t>(v & ~" + mask + ")";
            else v = "static_cast<uint8_t>(v | " + mask + ")";
            // The write follows the read at once; the last four cycles come after it.
            line("{ const uint8_t v = vexa_timed_bus_read8(ctx, ctx->hl, 11); gb_write8(ctx, ctx->hl, " + v + "); }");
            tick(4);
            set_pc(succ);
        }
        next(idx, n, succ);
    }

    void emit(size_t idx) {
        const uint16_t addr = body.addrs[idx];
        const Node& n = *cs.node(addr);
        const Insn& in = n.insn;
        const uint16_t succ = static_cast<uint16_t>(addr + in.length);
        const uint8_t op = in.opcode;
        const int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
        char mn[32];
        out += label(addr) + ":  // " + sm83_mnemonic(in, mn, sizeof mn) + "\n";

        if (in.flow == Flow::Illegal) {
            line("vexa_lock_guest(ctx, " + hex(addr, 4) + ", " + hex(op, 2) + ");");
            line("return;");
            return;
        }
        if (op == 0xCB) return emit_cb(idx, n, succ);

        if (x == 1) {
            const int dst = y, src = z;
            if (op == 0x76) {
                line("vexa_execute_halt(ctx, " + hex(succ, 4) + ", 4);");
                line("return;");
                return;
            }
            if (op == 0x40) {  // LD B,B: the test breakpoint
                set_pc(succ);
                line("if (vexa_test_breakpoint_enabled == 1) { ctx->stopped = 1; return; }");
                tick(4);
            } else if (dst == src) {
                plain("", 4, succ);
            } else if (src == 6) {
                slot_access(7, std::string(kR8[dst]) + " = Orlenvale_fast_read8(ctx, ctx->hl);", succ);
            } else if (dst == 6) {
                slot_access(7, std::string("Orlenvale_fast_write8(ctx, ctx->hl, ") + kR8[src] + ");", succ);
            } else {
                plain(std::string(kR8[dst]) + " = " + kR8[src] + ";", 4, succ);
            }
            return next(idx, n, succ);
        }
        if (x == 2) {
            if (z == 6) {
                slot_access(7, std::string(kAluFn[y]) + "(ctx, Orlenvale_fast_read8(ctx, ctx->hl));", succ);
            } else {
                plain(std::string(kAluFn[y]) + "(ctx, " + kR8[z] + ");", 4, succ);
            }
            return next(idx, n, succ);
        }
        if (x == 0) {
            switch (z) {
                case 0:
                    if (op == 0x00) {
                        plain("", 4, succ);
                    } else if (op == 0x08) {
                        plain("gb_write16(ctx, " + hex(in.imm16, 4) + ", ctx->sp);", 20, succ);
                    } else if (op == 0x10) {
                        set_pc(static_cast<uint16_t>(addr + 2));
                        line("gb_stop(ctx);");
                        tick(4);
                        line("return;");
                        return;
                    } else if (op == 0x18) {
                        line("vexa_timed_jump(ctx, " + hex(in.target, 4) + ", 12);");
                        return taken(n, addr);
                    } else {
                        conditional(n, addr, "vexa_timed_jump(ctx, " + hex(in.target, 4) + ", 12);", succ, 8);
                    }
                    return next(idx, n, succ);
                case 1:
                    if (y & 1) {
                        plain(std::string("gb_add16(ctx, ") + kRp[y >> 1] + ");", 8, succ);
                    } else {
                        plain(std::string(kRp[y >> 1]) + " = " + hex(in.imm16, 4) + ";", 12, succ);
                    }
                    return next(idx, n, succ);
                case 2: {
                    const int which = y >> 1;
                    const bool load = y & 1;
                    if (which < 2) {
                        const char* rr = kRp[which];
                        tick(7);
                        if (load) line(std::string("ctx->a = Orlenvale_fast_read8(ctx, ") + rr + ");");
                        else line(std::string("Orlenvale_fast_write8(ctx, ") + rr + ", ctx->a);");
                        tick(1);
                        set_pc(succ);
                    } else {
                        const char* delta = which == 2 ? "1" : "-1";
                        if (load) line(std::string("ctx->a = vexa_timed_hl_read_auto(ctx, ") + delta + ");");
                        else line(std::string("vexa_timed_hl_write_auto(ctx, ctx->a, ") + delta + ");");
                        set_pc(succ);
                    }
                    return next(idx, n, succ);
                }
                case 3:
                    line(std::string((y & 1) ? "vexa_timed_dec16" : "vexa_timed_inc16") + "(ctx, &" + kRp[y >> 1] +
                         ");");
                    set_pc(succ);
                    return next(idx, n, succ);
                case 4: case 5: {
                    const char* fn = z == 4 ? "gb_inc8" : "gb_dec8";
                    if (y == 6) {
                        // The write follows the read at once; the last four cycles come after it.
                        line(std::string("{ const uint8_t v = vexa_timed_bus_read8(ctx, ctx->hl, 7); "
                                         "gb_write8(ctx, ctx->hl, ") + fn + "(ctx, v)); }");
                        tick(4);
                        set_pc(succ);
                    } else {
                        plain(std::string(kR8[y]) + " = " + fn + "(ctx, " + kR8[y] + ");", 4, succ);
                    }
                    return next(idx, n, succ);
                }
                case 6:
                    if (y == 6) {
                        slot_access(11, "Orlenvale_fast_write8(ctx, ctx->hl, " + hex(in.imm8, 2) + ");", succ);
                    } else {
                        plain(std::string(kR8[y]) + " = " + hex(in.imm8, 2) + ";", 8, succ);
                    }
                    return next(idx, n, succ);
                default: {
                    static const char* const kMisc[8] = {
                        "gb_rlca(ctx);", "gb_rrca(ctx);", "gb_rla(ctx);", "gb_rra(ctx);", "gb_daa(ctx);",
                        "ctx->a = static_cast<uint8_t>(~ctx->a); ctx->f_n = 1; ctx->f_h = 1;",
                        "ctx->f_n = 0; ctx->f_h = 0; ctx->f_c = 1;",
                        "ctx->f_n = 0; ctx->f_h = 0; ctx->f_c = ctx->f_c ? 0 : 1;"};
                    plain(kMisc[y], 4, succ);
                    return next(idx, n, succ);
                }
            }
        }
        // x == 3
        if (z == 6) {  // ALU with d8
            plain(std::string(kAluFn[y]) + "(ctx, " + hex(in.imm8, 2) + ");", 8, succ);
            return next(idx, n, succ);
        }
        switch (in.flow) {
            case Flow::CondRet:
                line("if (" + cond_expr(in.cond) + ") { vexa_timed_ret_cc(ctx); return; }");
                line("vexa_timed_jump(ctx, " + hex(succ, 4) + ", 8);");
                return next(idx, n, succ);
            case Flow::Ret:
                line("vexa_timed_ret(ctx);");
                line("return;");
                return;
            case Flow::Reti:
                line("vexa_timed_reti(ctx);");
                line("return;");
                return;
            case Flow::JumpHl:
                line("vexa_timed_jump(ctx, ctx->hl, 4);");
                line("return;");
                return;
            case Flow::Jump:
                line("vexa_timed_jump(ctx, " + hex(in.target, 4) + ", 16);");
                return taken(n, addr);
            case Flow::CondJump:
                conditional(n, addr, "vexa_timed_jump(ctx, " + hex(in.target, 4) + ", 16);", succ, 12);
                return next(idx, n, succ);
            case Flow::Call:
                line("vexa_timed_call(ctx, " + hex(in.target, 4) + ", " + hex(succ, 4) + ");");
                return taken(n, addr);
            case Flow::CondCall:
                conditional(n, addr, "vexa_timed_call(ctx, " + hex(in.target, 4) + ", " + hex(succ, 4) + ");", succ,
                            12);
                return next(idx, n, succ);
            case Flow::Rst:
                line("vexa_timed_rst(ctx, " + hex(in.target, 2) + ", " + hex(succ, 4) + ");");
                return taken(n, addr);
            default:
                break;
        }
        switch (op) {
            case 0xC1: case 0xD1: case 0xE1:
                line(std::string(kRp2[(op >> 4) & 3]) + " = vexa_timed_pop16(ctx);");
                set_pc(succ);
                break;
            case 0xF1:
                line("{ const uint16_t v = vexa_timed_pop16(ctx) & 0xFFF0; ctx->a = static_cast<uint8_t>(v >> 8); "
                     "ctx->f = static_cast<uint8_t>(v); ctx->f_z = (v >> 7) & 1; ctx->f_n = (v >> 6) & 1; "
                     "ctx->f_h = (v >> 5) & 1; ctx->f_c = (v >> 4) & 1; }");
                set_pc(succ);
                break;
            case 0xC5: case 0xD5: case 0xE5:
                line(std::string("vexa_timed_push16(ctx, ") + kRp2[(op >> 4) & 3] + ");");
                set_pc(succ);
                break;
            case 0xF5:
                line("gb_pack_flags(ctx);");
                line("vexa_timed_push16(ctx, ctx->af & 0xFFF0);");
                set_pc(succ);
                break;
            case 0xE0:
                slot_access(11, const_write(static_cast<uint16_t>(0xFF00 + in.imm8), "ctx->a"), succ);
                break;
            case 0xF0:
                slot_access(11, "ctx->a = " + const_read(static_cast<uint16_t>(0xFF00 + in.imm8)) + ";", succ);
                break;
            case 0xE2:
                slot_access(7, "Orlenvale_fast_write8(ctx, static_cast<uint16_t>(0xFF00 + ctx->c), ctx->a);", succ);
                break;
            case 0xF2:
                slot_access(7, "ctx->a = Orlenvale_fast_read8(ctx, static_cast<uint16_t>(0xFF00 + ctx->c));", succ);
                break;
            case 0xE8:
                line("vexa_timed_add_sp(ctx, " + hex(static_cast<uint16_t>(addr + 1), 4) + ");");
                set_pc(succ);
                break;
            case 0xF8:
                line("vexa_timed_ld_hl_sp_n(ctx, " + hex(static_cast<uint16_t>(addr + 1), 4) + ");");
                set_pc(succ);
                break;
            case 0xF9:
                plain("ctx->sp = ctx->hl;", 8, succ);
                break;
            case 0xEA:
                slot_access(15, const_write(in.imm16, "ctx->a"), succ);
                break;
            case 0xFA:
                slot_access(15, "ctx->a = " + const_read(in.imm16) + ";", succ);
                break;
            case 0xF3:
                line("ctx->ime = 0;");
                plain("ctx->ime_pending = 0;", 4, succ);
                break;
            case 0xFB:
                plain("ctx->ime_pending = 1;", 4, succ);
                break;
            default: {
                char msg[64];
                std::snprintf(msg, sizeof msg, "opcode %02X has no template", op);
                line(std::string("#error ") + msg);
                return;
            }
        }
        next(idx, n, succ);
    }

    // A conditional transfer: the taken form's timed operation and ending, else the not-taken cycles through
    // vexa_timed_jump; the caller continues with the successor.
    void conditional(const Node& n, uint16_t addr, const std::string& taken_op, uint16_t succ, unsigned not_taken) {
        line("if (" + cond_expr(n.insn.cond) + ") {");
        line("    " + taken_op);
        indent_taken(n, addr);
        line("}");
        line("vexa_timed_jump(ctx, " + hex(succ, 4) + ", " + std::to_string(not_taken) + ");");
    }

    // The taken branch inside an `if`, indented one more level.
    void indent_taken(const Node& n, uint16_t addr) {
        std::string inner;
        std::string* saved = &out;
        BodyWriter sub{prog, unit, bid, body, cs, inner, externs};
        sub.taken(n, addr);
        for (size_t pos = 0; pos < inner.size();) {
            const size_t end = inner.find('\n', pos);
            *saved += "    " + inner.substr(pos, end - pos + 1);
            pos = end + 1;
        }
    }

    void emit_body() {
        out += "static void " + body.name + "(GBContext* ctx) {\n";
        out += "    switch (ctx->pc) {\n";
        for (uint16_t a : body.addrs) out += "    case " + hex(a, 4) + ": goto " + label(a) + ";\n";
        out += "    default: return;\n    }\n";
        for (size_t i = 0; i < body.addrs.size(); ++i) emit(i);
        out += "}\n\n";
    }
};

}  // namespace

std::string emit_code_unit(const Program& prog, int unit) {
    std::string bodies;
    std::set<std::string> externs;
    std::vector<int> mine;
    for (int b = 0; b < static_cast<int>(prog.bodies.size()); ++b)
        if (prog.bodies[b].unit == unit) mine.push_back(b);
    for (int b : mine) {
        const Body& body = prog.bodies[b];
        BodyWriter w{prog, unit, b, body, prog.spaces[body.space], bodies, externs};
        w.emit_body();
    }
    std::string out;
    out += "// Translated code of " + prog.image->name + ", unit " + std::to_string(unit) +
           ". Generated by the translator at build time.\n";
    out += "#include \"generated/unit_helpers.h\"\n\n";
    for (int b : mine) out += "static void " + prog.bodies[b].name + "(GBContext* ctx);\n";
    out += "\n";
    for (const std::string& t : externs) out += "void " + t + "(GBContext* ctx);\n";
    out += "\n";
    // Entry thunks: each continues in the body that holds its address.
    for (const auto& [key, name] : prog.thunks) {
        const Node* n = prog.spaces[key.first].node(key.second);
        const Body& b = prog.bodies[n->body];
        if (b.unit != unit) continue;
        out += "void " + name + "(GBContext* ctx) { " + b.name + "(ctx); }\n";
    }
    out += "\n";
    out += bodies;
    return out;
}

}  // namespace xlat
