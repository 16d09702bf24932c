// Constant propagation over decoded code (registers A to L and the bank mapped at 0x4000, at every instruction),
// and the ways into the code that only the values it knows name.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "translator/program.h"

namespace xlat {

// Register index of the r8 operand encoding (6 is (HL): -1).
int r8_index(int code);

uint16_t pair_value(const FlowState& st, int hi, int lo);
bool pair_known(const FlowState& st, int hi, int lo);
// Sets both halves of a pair; a negative value makes both unknown.
void set_pair(FlowState* st, int hi, int lo, int32_t v);

// What one instruction does to the state before it.
struct Transfer {
    FlowState out;
    bool bank_switch_exit = false;  // banked code changed the bank under itself
    int exit_bank = -1;             // the bank it mapped, when known
};

// One step of instruction `n`, from its state `n.in`, for code of the space whose bank is `space_bank`.
Transfer flow_step(const Image& image, int space_bank, const Node& n);

// Gives every decoded node reached from an entry its state and bank flags, and marks the entries that constant
// bank switches and known JP (HL) targets reach. Returns the transfer targets in another bank not decoded yet.
std::vector<std::pair<int, uint16_t>> propagate_constants(Program* prog, const Image& image);

// Ways in that only a value computed at run time names, found from what the propagation knows: constant addresses
// pushed (to be returned to), handed to a helper that jumps to them, left in a pair for the interrupt that ends a
// HALT, or read from a jump table.
std::vector<std::pair<int, uint16_t>> computed_ways_in(const Program& prog);

}  // namespace xlat
