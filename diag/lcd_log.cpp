#include "diag/lcd_log.h"

#include "core/context.h"

// Placeholders until the LCD transition log and counter report land.
void vexa_note_lcd_transition(GBContext*, bool, uint8_t, uint8_t, uint8_t, uint8_t) {}
void vexa_report_performance_counters(GBContext*) {}
