// Battery RAM and clock records, moved through the platform callbacks.
#pragma once

struct GBContext;

// The save identifier names the battery and clock files: at most 63 characters, null or empty clears it.
void gb_context_set_save_id(GBContext* ctx, const char* name);

void gb_context_try_load_battery_ram(GBContext* ctx);
void gb_context_try_load_rtc(GBContext* ctx);
bool gb_context_save_ram(GBContext* ctx);
