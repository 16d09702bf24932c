// Native stubs for guest code in HRAM, the I/O page and RAM. Each stub either executes one guest instruction
// (the HRAM stub: the whole tail of the standard OAM-DMA wait routine) with full timing and returns true, or
// returns false having changed nothing but its untimed look at the code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "fallback/cpu_registers.h"

bool vexa_try_execute_hram_stub(GBContext* ctx, uint16_t pc);
bool vexa_try_execute_highmem_stub(GBContext* ctx, uint16_t pc);

// Condition codes 0 NZ, 1 Z, 2 NC, 3 C; any other code is false.
bool vexa_condition_true(const GBContext* ctx, uint8_t condition);
// The guest bytes at addr equal the pattern, which must lie wholly in FF80-FFFE.
bool vexa_match_hram_bytes(GBContext* ctx, uint16_t addr, const uint8_t* pattern, size_t length);
// Runs the OAM-DMA wait tail at pc (LDH (46),A / LD A,28 / DEC A; JR NZ,-3 / RET) in one long tick.
void vexa_execute_oam_dma_wait_loop(GBContext* ctx, uint16_t pc, bool start_dma, bool load_delay);
// A data access on the last cycle of an instruction of `total` cycles: tick total - 1, access, tick 1.
uint8_t vexa_stub_final_read8(GBContext* ctx, uint16_t addr, uint8_t total);
void vexa_stub_final_write8(GBContext* ctx, uint16_t addr, uint8_t value, uint8_t total);

// The opcodes the RAM stub runs; the others are passed by without a call.
extern const std::array<bool, 256> vexa_ram_stub_opcodes;
// The RAM stub's instruction `op`, fetched at pc; false, having changed nothing, when it refuses it.
bool vexa_execute_ram_stub_instruction(GBContext* ctx, uint16_t pc, uint8_t op);

// The opcode at pc, fetched untimed, where the RAM stub runs code; -1 elsewhere.
inline int vexa_ram_stub_opcode_at(GBContext* ctx, uint16_t pc) {
    const bool work_ram = pc >= 0xC000 && pc <= 0xFDFF && !ctx->dma.active;
    const bool hram = pc >= 0xFF80 && pc <= 0xFFFE;  // HRAM stays reachable during OAM DMA
    if (!work_ram && !hram) return -1;
    return vexa_fetch8(ctx, pc);
}

inline bool vexa_try_execute_ram_stub(GBContext* ctx, uint16_t pc) {
    if (!ctx) return false;
    const int op = vexa_ram_stub_opcode_at(ctx, pc);
    return op >= 0 && vexa_ram_stub_opcodes[op] &&
           vexa_execute_ram_stub_instruction(ctx, pc, static_cast<uint8_t>(op));
}
