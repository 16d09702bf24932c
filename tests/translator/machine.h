// A context running the translator's test image, shared by the tests of the translated code.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "fallback/interpreter.h"
#include "generated/dispatch.h"
#include "generated/exports.h"

namespace fixture {

class Machine {
public:
    Machine() : ctx_(gb_context_create(Orlenvale_default_config())) {
        Orlenvale_init(ctx_);
        ctx_->io[GB_IO_IE] = 0;  // no interrupt enabled
    }
    ~Machine() { gb_context_destroy(ctx_); }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    GBContext* operator->() const { return ctx_; }
    GBContext* get() const { return ctx_; }

    // A known register file, flags from `flags` (Z N H C in bits 7-4), pointers into work RAM, patterned memory,
    // on a machine just after its power-on reset.
    void prepare(uint16_t pc, uint8_t flags) {
        GBContext* c = ctx_;
        gb_context_reset(c, true);
        c->io[GB_IO_IE] = 0;
        c->pc = pc;
        c->a = 0x81;
        c->bc = 0xC0E0;
        c->de = 0xC0D0;
        c->hl = 0xC0F0;
        c->sp = 0xDFF0;
        c->f_z = (flags >> 7) & 1;
        c->f_n = (flags >> 6) & 1;
        c->f_h = (flags >> 5) & 1;
        c->f_c = (flags >> 4) & 1;
        for (int i = 0; i < 0x8000; ++i) c->wram[i] = static_cast<uint8_t>(i * 7 + 3);
        for (int i = 0; i < 0x7F; ++i) c->hram[i] = static_cast<uint8_t>(i * 13 + 5);
    }

    // Exactly one guest instruction at `pc`, through the translated code or through the interpreter; its cycles.
    uint32_t step_translated() { return step(false); }
    uint32_t step_interpreted() { return step(true); }

private:
    uint32_t step(bool interpret) {
        const uint32_t start = ctx_->cycles;
        ctx_->single_step = 1;
        if (interpret) gb_interpret(ctx_, ctx_->pc);
        else gb_dispatch(ctx_, ctx_->pc);
        ctx_->single_step = 0;
        return ctx_->cycles - start;
    }

    GBContext* ctx_;
};

inline bool is_undefined(uint8_t op) {
    for (uint8_t u : {0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD})
        if (op == u) return true;
    return false;
}

// JR cc, JP cc, CALL cc and RET cc.
inline bool is_conditional(uint8_t op) {
    const uint8_t group = op & 0xE7;
    return group == 0x20 || group == 0xC2 || group == 0xC4 || group == 0xC0;
}

inline bool condition_holds(uint8_t op, uint8_t flags) {
    const bool z = flags & 0x80, c = flags & 0x10;
    switch ((op >> 3) & 3) {
        case 0: return !z;
        case 1: return z;
        case 2: return !c;
        default: return c;
    }
}

}  // namespace fixture
