#include "persist/battery.h"

#include "core/context.h"

// Placeholders until battery RAM and clock persistence land.
void gb_context_set_save_id(GBContext*, const char*) {}
void gb_context_try_load_battery_ram(GBContext*) {}
void gb_context_try_load_rtc(GBContext*) {}
bool gb_context_save_ram(GBContext*) { return false; }
