#include "persist/savestate.h"

// Placeholders until savestate files land: nothing is written or read.
bool gb_context_save_state_file(GBContext*, const char*) { return false; }
bool gb_context_load_state_file(GBContext*, const char*) { return false; }
