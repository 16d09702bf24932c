// Persistence files: where battery RAM, clock records and savestate slots live, their staged replacement, and
// the slot operations of the menu and the shortcuts. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct GBContext;

inline constexpr size_t GB_PERSIST_PATH_SIZE = 512;
inline constexpr int GB_SAVESTATE_SLOTS = 10;
enum class GBPersistenceTestTarget : uint8_t { BatteryRam = 0, RtcData = 1 };

// Platform callback slots 4 to 7.
bool sdl_load_battery_ram(GBContext* ctx, const char* save_id, uint8_t* dst, uint64_t size);
bool sdl_save_battery_ram(GBContext* ctx, const char* save_id, const uint8_t* src, uint64_t size);
bool sdl_load_rtc_data(GBContext* ctx, const char* save_id, uint8_t* dst, uint64_t size);
bool sdl_save_rtc_data(GBContext* ctx, const char* save_id, const uint8_t* src, uint64_t size);

// The path of a persistence file; false (and an empty buffer) when it would not fit.
bool sdl_get_persistent_path(char out[GB_PERSIST_PATH_SIZE], const char* name, const char* extension);
// The file of savestate slot `slot` (clamped to 0..9), named after the context's save identifier or title.
bool sdl_get_savestate_path(char out[GB_PERSIST_PATH_SIZE], const GBContext* ctx, int slot);
// Replaces `path` through a staging file, so a failed write leaves the previous file as it was.
bool write_persistence_transaction(const char* path, const uint8_t* data, size_t size, GBPersistenceTestTarget target);

// The active slot, 0..9 and shown as 1..10; the preferences file keeps it.
int savestate_slot(void);
void set_savestate_slot(int slot);
// The slot shortcuts' choice: the slot becomes active and the status line says so.
void select_savestate_slot(int slot);
// The last slot operation or slot change, shown by the menu; empty at first.
const std::string& savestate_status(void);
void clear_savestate_status(void);
void set_savestate_status(const char* operation, int slot, bool success, const char* detail);

void save_savestate_slot(GBContext* ctx, int slot);
void load_savestate_slot(GBContext* ctx, int slot);
void delete_savestate_slot(GBContext* ctx, int slot);
bool savestate_slot_file_present(const GBContext* ctx, int slot);
