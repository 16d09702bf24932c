// Savestate files: the whole machine in one file, tied to one cartridge image.
#pragma once

struct GBContext;

bool gb_context_save_state_file(GBContext* ctx, const char* path);
// A failed load leaves the context as it was.
bool gb_context_load_state_file(GBContext* ctx, const char* path);
