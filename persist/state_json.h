// A readable snapshot of the machine for outside tools. The text is fixed: key order, spacing and line breaks.
#pragma once

struct GBContext;

// True only when every write, the flush and the close succeeded. A failed document is removed.
bool gb_context_write_state_json(const GBContext* ctx, const char* path);
