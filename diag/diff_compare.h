// The differential runner's comparison of two contexts and its report lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct GBContext;

// Every message fits one buffer of this size, cut at 255 characters.
inline constexpr size_t GB_DIFF_MESSAGE_SIZE = 256;

// One step's comparison: context fields, picture unit, sound unit, then (with compare_memory) the memories.
bool gb_diff_compare_contexts(const GBContext* generated, const GBContext* interpreted, bool compare_memory,
                              char message[GB_DIFF_MESSAGE_SIZE]);
bool gb_diff_compare_ppu(const GBContext* generated, const GBContext* interpreted, bool compare_memory,
                         char message[GB_DIFF_MESSAGE_SIZE]);
bool gb_diff_compare_region(const char* name, const uint8_t* generated, const uint8_t* interpreted, size_t length,
                            char message[GB_DIFF_MESSAGE_SIZE]);

// Report lines, on `out`: the one-line state dump and eight code bytes at an address.
void gb_diff_print_state(FILE* out, const char* label, const GBContext* ctx);
void gb_diff_print_code_bytes(FILE* out, const char* label, GBContext* ctx, uint16_t addr);
// The mismatch report: the failing step with the PC and three opcode bytes noted before it, the message, both
// state lines and, for code at 0x8000 and above, both sides' code bytes at that PC.
void gb_diff_print_mismatch(FILE* out, uint64_t step, uint16_t bank, uint16_t pc, const uint8_t opcode[3],
                            const char* message, GBContext* generated, GBContext* interpreted);
