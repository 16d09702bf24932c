/*
 * Loads and saves a cartridge's battery RAM and its clock record through the context's callbacks,
 * under a save name. The name is the save identifier when one is set, else the printable header
 * title. A load tries that name first, then the header title if a non-empty identifier differs
 * from it. A clock record that fails its magic or version check sets persistence_rejected; after
 * that, saving battery RAM and saving the clock both refuse to write. A loaded clock is advanced
 * by the host seconds elapsed since the record's save_time.
 */
#include "persist/battery.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/cartridge.h"
#include "core/context.h"
#include "core/cycles.h"

static_assert(std::endian::native == std::endian::little, "the clock record is copied as little-endian bytes");

namespace {

// Used when the image is too short for a header or its first title byte is unprintable; its 13
// bytes fit the 17-byte title buffer.
constexpr char kUnknownTitle[] = "UNKNOWN_GAME";

// Copies at most size - 1 characters; the rest of `dst` is expected to be zeroed already.
void copy_text(char* dst, size_t size, const char* src) { std::memcpy(dst, src, strnlen(src, size - 1)); }

// Callers pass the end of the header bytes they read: 0x144 covers the title at 0x134..0x143, and
// 0x148 or more covers the type byte at 0x147.
bool image_holds(const GBContext* ctx, uint64_t size) { return ctx->rom_image && ctx->rom_image_size >= size; }

// Reads past the image unless image_holds(ctx, 0x148) or more was checked first.
uint8_t image_cart_type(const GBContext* ctx) { return ctx->rom_image[0x147]; }

using BlockLoader = bool (*)(GBContext*, const char*, uint8_t*, uint64_t);

// Tells the caller which of the two names matched, so it can log that name.
enum class LoadedFrom { Nothing, PrimaryName, LegacyTitle };

// Names a load is tried under: the primary name, then the ROM title for data stored before
// save identifiers existed.
struct LoadNames {
    char primary[GB_SAVE_ID_SIZE];
    char title[GB_ROM_TITLE_SIZE];
};

// Both names are filled even on failure, for the caller's messages. The title is tried only when
// an identifier is set and differs from it. With no identifier, the primary name already was the
// title, so a second attempt would repeat the same lookup.
LoadedFrom load_block(GBContext* ctx, BlockLoader load, uint8_t* dst, uint64_t size, LoadNames* names) {
    gb_context_get_save_id(ctx, names->primary);
    gb_context_get_rom_title(ctx, names->title);
    if (load(ctx, names->primary, dst, size)) return LoadedFrom::PrimaryName;
    if (ctx->save_id[0] == '\0' || !gb_save_id_differs_from_legacy_title(ctx, ctx->save_id)) {
        return LoadedFrom::Nothing;
    }
    return load(ctx, names->title, dst, size) ? LoadedFrom::LegacyTitle : LoadedFrom::Nothing;
}

void apply_clock_record(GBContext* ctx, const GBRealTimeClockRecord& rec) {
    GBRealTimeClockState& rtc = ctx->rtc;
    rtc.s = rec.s;
    rtc.m = rec.m;
    rtc.h = rec.h;
    rtc.dl = rec.dl;
    rtc.dh = rec.dh;
    rtc.latched_s = rec.latched_s;
    rtc.latched_m = rec.latched_m;
    rtc.latched_h = rec.latched_h;
    rtc.latched_dl = rec.latched_dl;
    rtc.latched_dh = rec.latched_dh;
    // The latch is armed (1) or not (0); a record may hold any byte, and the machine keeps to those two.
    rtc.latch_state = rec.latch_state == 1 ? 1 : 0;
    // active is derived from bit 0x40 of dh rather than stored, so the two cannot disagree after a
    // load.
    rtc.active = (rec.dh & 0x40) == 0;
    rtc.cycle_remainder = rec.cycle_remainder & (GB_CYCLES_PER_SECOND - 1);
}

// The record is stamped with the current host time so that a later load can advance the clock by
// the seconds in between. It is written under the primary name only.
bool save_clock_record(GBContext* ctx) {
    if (!image_holds(ctx, 0x14A) || !ctx->callbacks.save_rtc_data) return false;
    uint8_t record[GB_RTC_RECORD_SIZE];
    vexa_encode_rtc_persistence(ctx, vexa_rtc_host_time(ctx), record);
    char name[GB_SAVE_ID_SIZE];
    gb_context_get_save_id(ctx, name);
    const bool ok = ctx->callbacks.save_rtc_data(ctx, name, record, sizeof(record));
    if (ok) {
        std::printf("[VEXA] Saved RTC data for '%s' (serialization v%u)\n", name, GB_RTC_RECORD_VERSION);
    } else {
        std::printf("[VEXA] Failed to save RTC data for '%s'\n", name);
    }
    return ok;
}

}  // namespace

void gb_context_set_save_id(GBContext* ctx, const char* name) {
    if (!ctx) return;
    // copy_text writes no terminator, so the whole field is zeroed first. A 100-character name
    // keeps its first 63 characters.
    std::memset(ctx->save_id, 0, sizeof(ctx->save_id));
    if (name && *name) copy_text(ctx->save_id, sizeof(ctx->save_id), name);
}

void gb_context_get_save_id(const GBContext* ctx, char out[GB_SAVE_ID_SIZE]) {
    if (!out) return;
    std::memset(out, 0, GB_SAVE_ID_SIZE);
    if (ctx && ctx->save_id[0] != '\0') {
        copy_text(out, GB_SAVE_ID_SIZE, ctx->save_id);
        return;
    }
    gb_context_get_rom_title(ctx, out);  // 17 bytes fit
}

void gb_context_get_rom_title(const GBContext* ctx, char out[GB_ROM_TITLE_SIZE]) {
    if (!out) return;
    std::memset(out, 0, GB_ROM_TITLE_SIZE);
    if (ctx && image_holds(ctx, 0x144)) {
        for (size_t i = 0; i < GB_ROM_TITLE_SIZE - 1; ++i) {
            const uint8_t b = ctx->rom_image[0x134 + i];
            // The title is read from bytes 0x134..0x143. Each unprintable byte becomes NUL, so the
            // string ends at the first one: bytes "AB", 0x01, "C" give "AB". The 17th byte stays
            // 0.
            out[i] = (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '\0';
        }
        // An empty result, from an unprintable first byte, falls through to the fallback, as does
        // a short image.
        if (out[0] != '\0') return;
    }
    std::memcpy(out, kUnknownTitle, sizeof(kUnknownTitle));
}

bool gb_save_id_differs_from_legacy_title(const GBContext* ctx, const char* name) {
    char title[GB_ROM_TITLE_SIZE];
    gb_context_get_rom_title(ctx, title);
    // A null name compares as empty, which differs from any title, since the title is never empty.
    return std::strcmp(name ? name : "", title) != 0;
}

void gb_context_try_load_battery_ram(GBContext* ctx) {
    if (!ctx || !image_holds(ctx, 0x14A) || !ctx->eram || ctx->eram_size == 0) return;
    // Only cartridge types with a battery are loaded. Without a load callback, the RAM keeps
    // whatever it held.
    if (!ctx->callbacks.load_battery_ram || !gb_cart_type_has_battery(image_cart_type(ctx))) return;

    // Loaded aside first: a block that fails half-way must not leave the RAM half-replaced.
    auto* block = static_cast<uint8_t*>(std::malloc(ctx->eram_size));
    // On allocation failure the RAM is left as it was, and no attempt is logged.
    if (!block) return;
    LoadNames names;
    switch (load_block(ctx, ctx->callbacks.load_battery_ram, block, ctx->eram_size, &names)) {
        case LoadedFrom::PrimaryName:
            std::memcpy(ctx->eram, block, ctx->eram_size);
            std::printf("[VEXA] Loaded battery RAM for '%s'\n", names.primary);
            break;
        case LoadedFrom::LegacyTitle:
            std::memcpy(ctx->eram, block, ctx->eram_size);
            std::printf("[VEXA] Loaded battery RAM for '%s' via legacy title fallback\n", names.title);
            break;
        // Nothing found leaves the RAM untouched and persistence_rejected clear, so later saves
        // still write.
        case LoadedFrom::Nothing:
            break;
    }
    std::free(block);
}

void gb_context_try_load_rtc(GBContext* ctx) {
    if (!ctx || !image_holds(ctx, 0x14A) || !ctx->callbacks.load_rtc_data) return;
    if (!gb_cart_type_has_rtc(image_cart_type(ctx))) return;
    // Only the value 1 skips the load; any other value loads.
    if (ctx->config.ignore_rtc_persistence == 1) {
        std::puts("[VEXA] RTC persistence load explicitly ignored");
        return;
    }

    // Zeroed, so any bytes the callback leaves unwritten decode as zeros rather than stack
    // contents.
    uint8_t block[GB_RTC_RECORD_SIZE] = {};
    LoadNames names;
    const LoadedFrom from = load_block(ctx, ctx->callbacks.load_rtc_data, block, sizeof(block), &names);
    // With no stored record the clock keeps its current state, and saving stays allowed.
    if (from == LoadedFrom::Nothing) return;
    const char* used = from == LoadedFrom::PrimaryName ? names.primary : names.title;

    GBRealTimeClockRecord rec;
    uint32_t version = 0;
    if (!vexa_decode_rtc_persistence(block, &rec, &version)) {
        // From here on, gb_context_save_battery_snapshot and gb_context_save_ram refuse to write,
        // so the unreadable record and its battery RAM are not replaced.
        ctx->persistence_rejected = 1;
        std::fprintf(stderr,
                     "[VEXA] Rejected RTC data for '%s': unsupported magic or version; automatic persistence "
                     "overwrite suppressed\n",
                     used);
        return;
    }
    apply_clock_record(ctx, rec);

    // A host clock behind the save time leaves the clock as stored rather than running it backwards.
    const uint64_t now = vexa_rtc_host_time(ctx);
    // A save_time of 0 means it was saved without a time, and a now of 0 means the host time is
    // unavailable; either skips the advance, as does a stopped clock. For example, save_time 1000
    // and now 1090 advance the clock by 90 seconds.
    if (rec.save_time != 0 && ctx->rtc.active && now != 0 && now > rec.save_time) {
        gb_rtc_advance_seconds(ctx, now - rec.save_time);
    }

    if (from == LoadedFrom::PrimaryName) {
        std::printf("[VEXA] Loaded RTC data for '%s' (serialization v%u)\n", used, version);
    } else {
        std::printf("[VEXA] Loaded RTC data for '%s' via legacy title fallback\n", used);
    }
}

bool gb_context_save_battery_snapshot(GBContext* ctx, const uint8_t* data, uint64_t size) {
    // The snapshot must be exactly eram_size bytes long; any other size fails without calling the
    // callback.
    if (!ctx || !ctx->eram || !ctx->callbacks.save_battery_ram || !data || size != ctx->eram_size) return false;
    if (ctx->persistence_rejected) {
        std::fprintf(stderr, "[VEXA] Refusing to overwrite persistence after a rejected load\n");
        return false;
    }
    char name[GB_SAVE_ID_SIZE];
    gb_context_get_save_id(ctx, name);
    const bool ok = ctx->callbacks.save_battery_ram(ctx, name, data, size);
    if (ok) {
        std::printf("[VEXA] Saved battery RAM for '%s'\n", name);
    } else {
        std::printf("[VEXA] Failed to save battery RAM for '%s'\n", name);
    }
    return ok;
}

bool gb_context_save_ram(GBContext* ctx) {
    if (!ctx || !ctx->eram || ctx->eram_size == 0) return false;
    const bool battery_ok = gb_context_save_battery_snapshot(ctx, ctx->eram, ctx->eram_size);
    // After a rejected load the clock record on disk is the one the user still has: keep it too.
    if (ctx->persistence_rejected) return false;
    // 0x148 is the least size that holds the type byte at 0x147.
    if (!image_holds(ctx, 0x148) || !gb_cart_type_has_rtc(image_cart_type(ctx))) return battery_ok;
    const bool clock_ok = save_clock_record(ctx);
    return battery_ok && clock_ok;
}

bool vexa_decode_rtc_persistence(const uint8_t* record, GBRealTimeClockRecord* out, uint32_t* version) {
    if (!record) return false;
    GBRealTimeClockRecord rec;
    std::memcpy(&rec, record, sizeof(rec));
    // Versions 1 and 2 are both accepted. The copy reads a full GB_RTC_RECORD_SIZE bytes, so
    // `record` must hold at least that many.
    if (rec.magic != GB_RTC_RECORD_MAGIC || (rec.version != 1 && rec.version != 2)) return false;
    if (out) *out = rec;
    if (version) *version = rec.version;
    return true;
}

void vexa_encode_rtc_persistence(const GBContext* ctx, uint64_t save_time, uint8_t out[GB_RTC_RECORD_SIZE]) {
    const GBRealTimeClockState& rtc = ctx->rtc;
    // Zero-initialised so the reserved bytes are written as zeros.
    GBRealTimeClockRecord rec = {};
    rec.magic = GB_RTC_RECORD_MAGIC;
    rec.version = GB_RTC_RECORD_VERSION;
    rec.save_time = save_time;
    rec.cycle_remainder = rtc.cycle_remainder;
    rec.s = rtc.s;
    rec.m = rtc.m;
    rec.h = rtc.h;
    rec.dl = rtc.dl;
    rec.dh = rtc.dh;
    rec.latched_s = rtc.latched_s;
    rec.latched_m = rtc.latched_m;
    rec.latched_h = rtc.latched_h;
    rec.latched_dl = rtc.latched_dl;
    rec.latched_dh = rtc.latched_dh;
    rec.latch_state = rtc.latch_state;
    std::memcpy(out, &rec, sizeof(rec));
}

void gb_rtc_advance_seconds(GBContext* ctx, uint64_t seconds) {
    if (!ctx || seconds == 0) return;
    GBRealTimeClockState& rtc = ctx->rtc;
    // (seconds + s) split without forming the sum, which could overflow for huge spans.
    const uint64_t sec_sum = seconds % 60 + rtc.s;
    // Example: s = 50 and seconds = 75 give sec_sum = 15 + 50 = 65 and carry = 1 + 1 = 2. That
    // leaves s = 5 and adds 2 minutes, matching 125 seconds.
    uint64_t carry = seconds / 60 + sec_sum / 60;
    rtc.s = static_cast<uint8_t>(sec_sum % 60);
    uint64_t t = carry + rtc.m;
    rtc.m = static_cast<uint8_t>(t % 60);
    carry = t / 60;
    t = carry + rtc.h;
    rtc.h = static_cast<uint8_t>(t % 24);
    carry = t / 24;

    // The day count has 9 bits: bit 0 of dh is the high bit and dl the low byte.
    const uint64_t day = (static_cast<uint64_t>(rtc.dh & 1) << 8) + rtc.dl + carry;
    // Bit 0x80 of dh is set once the count reaches 512 and is kept once set. For example, day 511
    // plus one carry gives 512, so dl becomes 0, bit 0 clears and 0x80 is set.
    const bool day_carry = day >= 512 || (rtc.dh & 0x80) != 0;
    rtc.dl = static_cast<uint8_t>(day & 0xFF);
    rtc.dh = static_cast<uint8_t>(((day >> 8) & 1) | (rtc.dh & 0x40) | (day_carry ? 0x80 : 0));
    rtc.active = (rtc.dh & 0x40) == 0;

    // The latched copies take the advanced values, so the latched registers match the advanced
    // clock after a load.
    rtc.latched_s = rtc.s;
    rtc.latched_m = rtc.m;
    rtc.latched_h = rtc.h;
    rtc.latched_dl = rtc.dl;
    rtc.latched_dh = rtc.dh;
}

uint64_t vexa_rtc_host_time(const GBContext* ctx) {
    // An enabled override is returned as stored, even 0, which callers treat as no time.
    if (ctx && ctx->config.rtc_override_enabled == 1) return ctx->config.rtc_override_time;
    const std::time_t now = std::time(nullptr);
    // A failing time() returns -1, which maps to 0 here, the same "no time" value.
    return now > 0 ? static_cast<uint64_t>(now) : 0;
}
