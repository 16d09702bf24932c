// The preferences file.
#include "platform/frontend.h"

// Placeholder until the preferences file lands: the built-in defaults stay.
void load_runtime_preferences(void) {}
