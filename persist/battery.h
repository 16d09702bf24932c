// Save identifier, battery RAM and the cartridge clock record, moved through the platform callbacks.
#pragma once

#include <cstddef>
#include <cstdint>

struct GBContext;

// The clock record that callback slots 6 and 7 carry: 40 bytes, little-endian.
struct GBRealTimeClockRecord {
    uint32_t magic;
    uint32_t version;
    uint64_t save_time;  // Unix seconds, 0 when no time was available
    uint64_t cycle_remainder;
    uint8_t s, m, h, dl, dh;
    uint8_t latched_s, latched_m, latched_h, latched_dl, latched_dh;
    uint8_t latch_state;
    uint8_t reserved[5];
};
static_assert(sizeof(GBRealTimeClockRecord) == 40);
static_assert(offsetof(GBRealTimeClockRecord, save_time) == 8);
static_assert(offsetof(GBRealTimeClockRecord, cycle_remainder) == 16);
static_assert(offsetof(GBRealTimeClockRecord, s) == 24);
static_assert(offsetof(GBRealTimeClockRecord, latched_s) == 29);
static_assert(offsetof(GBRealTimeClockRecord, latch_state) == 34);

inline constexpr uint32_t GB_RTC_RECORD_MAGIC = 0x47525443;  // "CTRG"
inline constexpr uint32_t GB_RTC_RECORD_VERSION = 2;
inline constexpr size_t GB_RTC_RECORD_SIZE = sizeof(GBRealTimeClockRecord);
inline constexpr size_t GB_SAVE_ID_SIZE = 64;
inline constexpr size_t GB_ROM_TITLE_SIZE = 17;

// Null or empty clears the identifier; longer names are cut to 63 characters.
void gb_context_set_save_id(GBContext* ctx, const char* name);
// The name persistence uses: the save identifier when set, else the ROM title.
void gb_context_get_save_id(const GBContext* ctx, char out[GB_SAVE_ID_SIZE]);
// Header title with unprintable bytes ending it, or "UNKNOWN_GAME".
void gb_context_get_rom_title(const GBContext* ctx, char out[GB_ROM_TITLE_SIZE]);
bool gb_save_id_differs_from_legacy_title(const GBContext* ctx, const char* name);

void gb_context_try_load_battery_ram(GBContext* ctx);
void gb_context_try_load_rtc(GBContext* ctx);
bool gb_context_save_battery_snapshot(GBContext* ctx, const uint8_t* data, uint64_t size);
// The save at destruction: battery RAM, and the clock record for clock cartridges.
bool gb_context_save_ram(GBContext* ctx);

// Checks magic and version of a 40-byte record; on failure `out` and `version` are left alone.
bool vexa_decode_rtc_persistence(const uint8_t* record, GBRealTimeClockRecord* out, uint32_t* version);
// Builds the 40-byte record of the context's clock, stamped with `save_time`.
void vexa_encode_rtc_persistence(const GBContext* ctx, uint64_t save_time, uint8_t out[GB_RTC_RECORD_SIZE]);
void gb_rtc_advance_seconds(GBContext* ctx, uint64_t seconds);
// Unix seconds from the clock override or the host clock; never negative.
uint64_t vexa_rtc_host_time(const GBContext* ctx);
