// LCD on/off bookkeeping and the performance-counter report.
#pragma once

#include <cstdint>

struct GBContext;

void vexa_note_lcd_transition(GBContext* ctx, bool lcd_on, uint8_t old_lcdc, uint8_t new_lcdc, uint8_t ly,
                              uint8_t mode);
void vexa_report_performance_counters(GBContext* ctx);
