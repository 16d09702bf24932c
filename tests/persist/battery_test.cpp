/*
 * Tests how battery RAM and clock data are named, loaded and saved through the platform callbacks.
 * Each cartridge starts through start_cart, and loading the image triggers the loads. FakePlatform
 * records every callback as a string such as load-ram:NAME in p.calls and keeps stored data in its
 * battery and rtc maps, while captured stdout and stderr are compared with the log lines. Loads
 * try the save id and then, when it differs, the header title; a rejected clock record sets
 * persistence_rejected and blocks every later save.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cartridge.h"
#include "core/context.h"
#include "fake_platform.h"
#include "persist/battery.h"
#include "support/rom_builder.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;
using Calls = std::vector<std::string>;

// Fixed host time fed in through the clock override, so catch-up and stored save times repeat from
// run to run.
constexpr uint64_t kNow = 1'700'000'000;

// Test ROM with the given cartridge type and RAM code and a title at header offset 134, copied
// without a terminator; the header checksum is then recomputed because it covers the title bytes.
std::vector<uint8_t> titled_rom(uint8_t type, uint8_t ram_code, const char* title = "ORLENVALE") {
    std::vector<uint8_t> rom = make_test_rom(type, 4, ram_code);
    std::memcpy(rom.data() + 0x134, title, std::strlen(title));
    fix_header_checksum(rom);
    return rom;
}

// Config whose clock override supplies now as the host time; ignore_rtc sets
// ignore_rtc_persistence.
GBConfig clock_config(uint64_t now = kNow, uint8_t ignore_rtc = 0) {
    GBConfig cfg;
    gb_default_config(&cfg);
    cfg.rtc_override_enabled = 1;
    cfg.rtc_override_time = now;
    cfg.ignore_rtc_persistence = ignore_rtc;
    return cfg;
}

// The driver's order: identifier and callbacks first, then the image, whose load runs the persistence loads.
GBContext* start_cart(FakePlatform& p, const std::vector<uint8_t>& rom, const char* save_id,
                      const GBConfig& cfg = clock_config()) {
    GBContext* ctx = gb_context_create(&cfg);
    gb_context_set_save_id(ctx, save_id);
    p.install(ctx);
    gb_context_load_rom(ctx, rom.data(), rom.size());
    gb_context_reset(ctx, true);
    return ctx;
}

std::vector<uint8_t> clock_record(uint32_t magic, uint32_t version, uint64_t save_time, uint64_t remainder,
                                  uint8_t dh = 0) {
    // Byte image of a clock record in the struct's own memory layout, zero-initialised so the
    // reserved bytes are 0; the live s/m/h/dl are 10/20/3/5, the latched ones 1/2/3/4, and dh is
    // shared by both.
    GBRealTimeClockRecord r = {};
    r.magic = magic;
    r.version = version;
    r.save_time = save_time;
    r.cycle_remainder = remainder;
    r.s = 10, r.m = 20, r.h = 3, r.dl = 5, r.dh = dh;
    r.latched_s = 1, r.latched_m = 2, r.latched_h = 3, r.latched_dl = 4, r.latched_dh = dh;
    r.latch_state = 1;
    std::vector<uint8_t> bytes(sizeof(r));
    std::memcpy(bytes.data(), &r, sizeof(r));
    return bytes;
}

TEST(RomTitle, PrintableHeaderBytesOrUnknown) {
    struct Case {
        std::vector<uint8_t> title;
        size_t image_size;
        const char* expected;
    };
    // The title stops at the first byte outside printable ASCII: 80 cuts AB?C to AB, and a first
    // byte of 00 or 7F leaves nothing, which gives UNKNOWN_GAME. All sixteen title bytes are kept.
    // A 143-byte image is refused although its title bytes are present, while 144 bytes is enough.
    const std::vector<Case> cases = {
        {{'O', 'R', 'L', 'E', 'N'}, 0x8000, "ORLEN"},
        {std::vector<uint8_t>(16, 'Q'), 0x8000, "QQQQQQQQQQQQQQQQ"},
        {{'A', 'B', 0x80, 'C'}, 0x8000, "AB"},
        {{0x00, 'A'}, 0x8000, "UNKNOWN_GAME"},
        {{0x7F, 'A'}, 0x8000, "UNKNOWN_GAME"},
        {{'A', 'B'}, 0x144, "AB"},
        {{'A', 'B'}, 0x143, "UNKNOWN_GAME"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> rom(c.image_size, 0);
        std::copy(c.title.begin(), c.title.end(), rom.begin() + 0x134);
        GBContext* ctx = gb_context_create(nullptr);
        gb_context_load_rom(ctx, rom.data(), rom.size());
        char title[GB_ROM_TITLE_SIZE];
        gb_context_get_rom_title(ctx, title);
        EXPECT_STREQ(title, c.expected);
        gb_context_destroy(ctx);
    }
    char title[GB_ROM_TITLE_SIZE];
    // A null context also yields UNKNOWN_GAME.
    gb_context_get_rom_title(nullptr, title);
    EXPECT_STREQ(title, "UNKNOWN_GAME");
}

TEST(SaveId, SetGetCutAndCompare) {
    const std::vector<uint8_t> rom = titled_rom(0x00, 0);
    GBContext* ctx = make_context_with_rom(rom);
    char id[GB_SAVE_ID_SIZE];

    // With no id set, the id read back is the ROM title.
    gb_context_get_save_id(ctx, id);
    EXPECT_STREQ(id, "ORLENVALE");
    gb_context_set_save_id(ctx, "Orlenvale");
    gb_context_get_save_id(ctx, id);
    EXPECT_STREQ(id, "Orlenvale");
    // The comparison with the title is case-sensitive: Orlenvale differs from ORLENVALE.
    EXPECT_TRUE(gb_save_id_differs_from_legacy_title(ctx, "Orlenvale"));
    EXPECT_FALSE(gb_save_id_differs_from_legacy_title(ctx, "ORLENVALE"));

    const std::string long_name(80, 'x');
    gb_context_set_save_id(ctx, long_name.c_str());
    gb_context_get_save_id(ctx, id);
    // An 80-character id is kept as its first 63 characters.
    EXPECT_EQ(std::string(id), long_name.substr(0, 63));

    // Both an empty string and null clear the stored id, after which reads fall back to the title
    // again.
    for (const char* clear : {"", static_cast<const char*>(nullptr)}) {
        gb_context_set_save_id(ctx, "Orlenvale");
        gb_context_set_save_id(ctx, clear);
        EXPECT_EQ(ctx->save_id[0], '\0');
        gb_context_get_save_id(ctx, id);
        EXPECT_STREQ(id, "ORLENVALE");
    }
    // The setter is also called with a null context.
    gb_context_set_save_id(nullptr, "x");
    gb_context_destroy(ctx);
}

TEST(BatteryLoad, PrimaryNameThenLegacyTitle) {
    struct Case {
        const char* save_id;
        const char* stored_under;  // null: nothing stored
        std::string message;
        Calls calls;
    };
    // A miss under the id falls back to the title only when the two differ, so the id ORLENVALE or
    // an empty id makes a single load call. A hit through the fallback is reported with "via
    // legacy title fallback", and no load line is printed when nothing is found.
    const std::vector<Case> cases = {
        {"", "ORLENVALE", "[VEXA] Loaded battery RAM for 'ORLENVALE'\n", {"load-ram:ORLENVALE"}},
        {"Orlenvale", "Orlenvale", "[VEXA] Loaded battery RAM for 'Orlenvale'\n", {"load-ram:Orlenvale"}},
        {"Orlenvale", "ORLENVALE", "[VEXA] Loaded battery RAM for 'ORLENVALE' via legacy title fallback\n",
         {"load-ram:Orlenvale", "load-ram:ORLENVALE"}},
        {"Orlenvale", nullptr, "", {"load-ram:Orlenvale", "load-ram:ORLENVALE"}},
        {"ORLENVALE", nullptr, "", {"load-ram:ORLENVALE"}},
        {"", nullptr, "", {"load-ram:ORLENVALE"}},
    };
    const std::vector<uint8_t> rom = titled_rom(0x03, 2);  // MBC1 with battery, 8 KiB
    for (const Case& c : cases) {
        FakePlatform p;
        // A full 8 KiB image of 5C is stored under the given name, so eram's last byte shows
        // whether it was loaded.
        if (c.stored_under) p.battery[c.stored_under] = std::vector<uint8_t>(0x2000, 0x5C);
        CaptureStdout();
        GBContext* ctx = start_cart(p, rom, c.save_id);
        const std::string out = GetCapturedStdout();
        EXPECT_EQ(p.calls, c.calls) << c.save_id;
        EXPECT_EQ(out, "[VEXA] Allocated 8192 bytes for External RAM\n" + c.message) << c.save_id;
        EXPECT_EQ(ctx->eram[0x1FFF], c.stored_under ? 0x5C : 0x00) << c.save_id;
        p.calls.clear();
        // Callbacks are cleared so the save at destruction neither adds calls nor writes into the
        // fake.
        ctx->callbacks = {};
        gb_context_destroy(ctx);
    }
}

TEST(BatteryLoad, OnlyBatteryCartridgesWithRam) {
    struct Case {
        uint8_t type, ram_code;
        Calls calls;
    };
    // Types 03 and 13 load RAM only and type 10 also loads the clock record, while type 01 without
    // a battery and type 10 with RAM code 0 make no calls at all.
    const std::vector<Case> cases = {
        {0x03, 2, {"load-ram:ORLENVALE"}},
        {0x13, 2, {"load-ram:ORLENVALE"}},
        {0x10, 2, {"load-ram:ORLENVALE", "load-rtc:ORLENVALE"}},
        {0x01, 2, {}},
        {0x10, 0, {}},
    };
    for (const Case& c : cases) {
        FakePlatform p;
        CaptureStdout();
        GBContext* ctx = start_cart(p, titled_rom(c.type, c.ram_code), "ORLENVALE");  // the title: no fallback
        GetCapturedStdout();
        EXPECT_EQ(p.calls, c.calls) << std::hex << int{c.type};
        ctx->callbacks = {};
        gb_context_destroy(ctx);
    }
}

TEST(ClockLoad, RestoresAndCatchesUp) {
    struct Case {
        const char* name;
        std::vector<uint8_t> record;
        uint64_t now;
        uint8_t s, m, h, latched_s, active;
        uint64_t remainder;
        std::string message;
    };
    // Save time 100000 seconds before kNow; each case picks its own host time.
    const uint64_t t = kNow - 100'000;
    const std::string v2 = "[VEXA] Loaded RTC data for 'Orlenvale' (serialization v2)\n";
    // In the first case the host time is t + 3661, one hour, one minute and one second later, so s
    // 10, m 20, h 3 become 11, 21, 4 and the latched seconds follow the live ones. No catch-up
    // happens when dh has the halt bit 40, when the save time is 0, or when the host clock is
    // behind it. The remainder keeps only its low 22 bits, 3FFFFF.
    const std::vector<Case> cases = {
        {"caught up by 1h 1m 1s", clock_record(GB_RTC_RECORD_MAGIC, 2, t, 0x12345), t + 3661, 11, 21, 4, 11, 1,
         0x12345, v2},
        {"version 1 reads the same", clock_record(GB_RTC_RECORD_MAGIC, 1, t, 7), t, 10, 20, 3, 1, 1, 7,
         "[VEXA] Loaded RTC data for 'Orlenvale' (serialization v1)\n"},
        {"halted clock not advanced", clock_record(GB_RTC_RECORD_MAGIC, 2, t, 0, 0x40), t + 99'999, 10, 20, 3, 1, 0,
         0, v2},
        {"no save time", clock_record(GB_RTC_RECORD_MAGIC, 2, 0, 0), t, 10, 20, 3, 1, 1, 0, v2},
        {"host clock behind", clock_record(GB_RTC_RECORD_MAGIC, 2, t, 0), t - 5, 10, 20, 3, 1, 1, 0, v2},
        {"remainder masked to 22 bits", clock_record(GB_RTC_RECORD_MAGIC, 2, 0, 0xFFFFFFFFFFull), t, 10, 20, 3, 1,
         1, 0x3FFFFF, v2},
    };
    for (const Case& c : cases) {
        FakePlatform p;
        p.rtc["Orlenvale"] = c.record;
        CaptureStdout();
        GBContext* ctx = start_cart(p, titled_rom(0x10, 2), "Orlenvale", clock_config(c.now));
        const std::string out = GetCapturedStdout();
        const GBRealTimeClockState& rtc = ctx->rtc;
        EXPECT_EQ(rtc.s, c.s) << c.name;
        EXPECT_EQ(rtc.m, c.m) << c.name;
        EXPECT_EQ(rtc.h, c.h) << c.name;
        EXPECT_EQ(rtc.dl, 5) << c.name;
        EXPECT_EQ(rtc.latched_s, c.latched_s) << c.name;
        EXPECT_EQ(rtc.latch_state, 1) << c.name;
        EXPECT_EQ(rtc.active, c.active) << c.name;
        EXPECT_EQ(rtc.cycle_remainder, c.remainder) << c.name;
        EXPECT_EQ(ctx->persistence_rejected, 0) << c.name;
        // Each load line names the record's serialization version.
        EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << out;
        ctx->callbacks = {};
        gb_context_destroy(ctx);
    }
}

TEST(ClockLoad, LegacyTitleFallback) {
    FakePlatform p;
    // The clock record is stored only under the title, so it is found by the fallback after the
    // miss under Orlenvale.
    p.rtc["ORLENVALE"] = clock_record(GB_RTC_RECORD_MAGIC, 2, 0, 0);
    CaptureStdout();
    GBContext* ctx = start_cart(p, titled_rom(0x10, 2), "Orlenvale");
    const std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("[VEXA] Loaded RTC data for 'ORLENVALE' via legacy title fallback\n"), std::string::npos);
    EXPECT_EQ(ctx->rtc.s, 10);
    ctx->callbacks = {};
    gb_context_destroy(ctx);
}

TEST(ClockLoad, RejectedRecordSuppressesEverySave) {
    // Wrong magic, version 3 and version 0 are all rejected.
    for (const auto& record : {clock_record(0x12345678, 2, 0, 0), clock_record(GB_RTC_RECORD_MAGIC, 3, 0, 0),
                               clock_record(GB_RTC_RECORD_MAGIC, 0, 0, 0)}) {
        FakePlatform p;
        p.rtc["Orlenvale"] = record;
        CaptureStdout();
        CaptureStderr();
        GBContext* ctx = start_cart(p, titled_rom(0x10, 2), "Orlenvale");
        EXPECT_EQ(GetCapturedStderr(),
                  "[VEXA] Rejected RTC data for 'Orlenvale': unsupported magic or version; automatic persistence "
                  "overwrite suppressed\n");
        GetCapturedStdout();
        EXPECT_EQ(ctx->persistence_rejected, 1);
        // A rejected record is not applied: the seconds stay 0 and the clock stays active.
        EXPECT_EQ(ctx->rtc.s, 0);
        EXPECT_EQ(ctx->rtc.active, 1);

        CaptureStderr();
        // Both explicit saves refuse with one line each and destruction prints its own suppression
        // line, so p.calls then holds only the three load attempts, RAM before clock.
        EXPECT_FALSE(gb_context_save_battery_snapshot(ctx, ctx->eram, ctx->eram_size));
        EXPECT_FALSE(gb_context_save_ram(ctx));
        gb_context_destroy(ctx);
        EXPECT_EQ(GetCapturedStderr(),
                  "[VEXA] Refusing to overwrite persistence after a rejected load\n"
                  "[VEXA] Refusing to overwrite persistence after a rejected load\n"
                  "[VEXA] Automatic persistence save suppressed because persisted data was rejected during load\n");
        EXPECT_EQ(p.calls, (Calls{"load-ram:Orlenvale", "load-ram:ORLENVALE", "load-rtc:Orlenvale"}));
    }
}

TEST(ClockLoad, IgnoreFlagSkipsLoadButStillSaves) {
    FakePlatform p;
    p.rtc["Orlenvale"] = clock_record(GB_RTC_RECORD_MAGIC, 2, 0, 0);
    CaptureStdout();
    // With ignore_rtc_persistence set, load-rtc is never called and the clock keeps its reset
    // value, yet destruction still saves both parts.
    GBContext* ctx = start_cart(p, titled_rom(0x10, 2), "Orlenvale", clock_config(kNow, 1));
    EXPECT_NE(GetCapturedStdout().find("[VEXA] RTC persistence load explicitly ignored\n"), std::string::npos);
    EXPECT_EQ(ctx->rtc.s, 0);
    ctx->rtc.s = 42;
    CaptureStdout();
    gb_context_destroy(ctx);
    GetCapturedStdout();
    EXPECT_EQ(p.calls, (Calls{"load-ram:Orlenvale", "load-ram:ORLENVALE", "save-ram:Orlenvale",
                              "save-rtc:Orlenvale"}));
    GBRealTimeClockRecord saved;
    // The version output is passed as null; the saved record carries the seconds set after the
    // load.
    ASSERT_TRUE(vexa_decode_rtc_persistence(p.rtc["Orlenvale"].data(), &saved, nullptr));
    EXPECT_EQ(saved.s, 42);
}

TEST(RtcAdvance, CarriesThroughDaysAndWraps) {
    struct Clock {
        uint8_t s, m, h, dl, dh;
    };
    struct Case {
        Clock start;
        uint64_t seconds;
        Clock end;
    };
    // The day counter is dl plus bit 0 of dh. Day 511 at 23:59:01 plus 59 seconds reaches day 512,
    // which wraps to 0 and sets carry bit 80. Day 255 plus two days and a second gives day 257, dl
    // 01 with dh bit 0 set. The halt bit 40 is kept and does not stop this advance.
    const std::vector<Case> cases = {
        {{1, 59, 23, 0xFF, 0x01}, 59, {0, 0, 0, 0x00, 0x80}},         // day 511 wraps, carry set
        {{0, 0, 0, 0xFF, 0x00}, 2 * 86400 + 1, {1, 0, 0, 0x01, 0x01}},  // day 255 -> 257
        {{30, 0, 0, 0, 0x80}, 1, {31, 0, 0, 0, 0x80}},                 // carry stays set
        {{0, 0, 0, 0, 0x40}, 60, {0, 1, 0, 0, 0x40}},                  // halt bit kept
        {{0, 0, 0, 0, 0x00}, UINT64_MAX, {15, 0, 7, 137, 0x80}},       // no overflow on huge spans
    };
    for (const Case& c : cases) {
        GBContext* ctx = gb_context_create(nullptr);
        GBRealTimeClockState& r = ctx->rtc;
        r.s = c.start.s, r.m = c.start.m, r.h = c.start.h, r.dl = c.start.dl, r.dh = c.start.dh;
        gb_rtc_advance_seconds(ctx, c.seconds);
        EXPECT_EQ(r.s, c.end.s) << c.seconds;
        EXPECT_EQ(r.m, c.end.m) << c.seconds;
        EXPECT_EQ(r.h, c.end.h) << c.seconds;
        EXPECT_EQ(r.dl, c.end.dl) << c.seconds;
        EXPECT_EQ(r.dh, c.end.dh) << c.seconds;
        // active mirrors the halt bit: it is 0 when 40 is set.
        EXPECT_EQ(r.active, (c.end.dh & 0x40) ? 0 : 1) << c.seconds;
        const uint8_t live[] = {r.s, r.m, r.h, r.dl, r.dh};
        const uint8_t latched[] = {r.latched_s, r.latched_m, r.latched_h, r.latched_dl, r.latched_dh};
        // After a non-zero advance the latched copy equals the live registers.
        EXPECT_EQ(0, std::memcmp(live, latched, 5)) << c.seconds;
        gb_context_destroy(ctx);
    }

    GBContext* ctx = gb_context_create(nullptr);
    ctx->rtc.s = 5;
    ctx->rtc.latched_s = 9;
    // An advance of 0 changes nothing, not even the latched copy.
    gb_rtc_advance_seconds(ctx, 0);
    EXPECT_EQ(ctx->rtc.s, 5);
    EXPECT_EQ(ctx->rtc.latched_s, 9);
    gb_context_destroy(ctx);
}

TEST(SaveAtDestruction, ByCartridgeType) {
    struct Case {
        uint8_t type, ram_code;
        Calls calls;
        std::string out;
    };
    const std::string ram = "[VEXA] Saved battery RAM for 'Orlenvale'\n";
    const std::string clock = "[VEXA] Saved RTC data for 'Orlenvale' (serialization v2)\n";
    // Type 01 has RAM but no battery, and type 10 with RAM code 0 has no RAM, so neither saves
    // anything.
    const std::vector<Case> cases = {
        {0x10, 2, {"save-ram:Orlenvale", "save-rtc:Orlenvale"}, ram + clock},
        {0x03, 2, {"save-ram:Orlenvale"}, ram},
        {0x01, 2, {}, ""},  // no battery: its blank RAM must not overwrite a battery file
        {0x10, 0, {}, ""},
    };
    for (const Case& c : cases) {
        FakePlatform p;
        CaptureStdout();
        GBContext* ctx = start_cart(p, titled_rom(c.type, c.ram_code), "Orlenvale");
        GetCapturedStdout();
        p.calls.clear();
        // Changes made after the load must appear in what destruction saves: the RAM byte, the
        // live hour, the latched day and the cycle remainder.
        if (ctx->eram) ctx->eram[3] = 0x77;
        ctx->rtc.h = 13;
        ctx->rtc.latched_dl = 200;
        ctx->rtc.cycle_remainder = 999;
        CaptureStdout();
        gb_context_destroy(ctx);
        EXPECT_EQ(GetCapturedStdout(), c.out) << std::hex << int{c.type};
        EXPECT_EQ(p.calls, c.calls) << std::hex << int{c.type};
        if (!c.calls.empty()) {
            EXPECT_EQ(p.battery["Orlenvale"][3], 0x77);
        }
        if (c.calls.size() == 2) {
            GBRealTimeClockRecord saved;
            uint32_t version = 0;
            ASSERT_TRUE(vexa_decode_rtc_persistence(p.rtc["Orlenvale"].data(), &saved, &version));
            EXPECT_EQ(version, 2u);
            // save_time is the override time kNow, and the five reserved bytes are written as
            // zero.
            EXPECT_EQ(saved.save_time, kNow);
            EXPECT_EQ(saved.h, 13);
            EXPECT_EQ(saved.latched_dl, 200);
            EXPECT_EQ(saved.cycle_remainder, 999u);
            EXPECT_EQ(0, std::memcmp(saved.reserved, "\0\0\0\0\0", 5));
        }
    }
}

TEST(SaveRam, FailuresAndSnapshotPreconditions) {
    FakePlatform p;
    CaptureStdout();
    GBContext* ctx = start_cart(p, titled_rom(0x10, 2), "Orlenvale");
    GetCapturedStdout();
    p.calls.clear();

    // A snapshot one byte shorter than eram_size, a null buffer or a null context is refused
    // before any callback runs.
    EXPECT_FALSE(gb_context_save_battery_snapshot(ctx, ctx->eram, ctx->eram_size - 1));
    EXPECT_FALSE(gb_context_save_battery_snapshot(ctx, nullptr, ctx->eram_size));
    EXPECT_FALSE(gb_context_save_battery_snapshot(nullptr, ctx->eram, ctx->eram_size));
    EXPECT_TRUE(p.calls.empty());

    // With failing callbacks both parts log a failure and the call returns false; once they
    // succeed again it returns true.
    p.saves_fail = true;
    CaptureStdout();
    EXPECT_FALSE(gb_context_save_ram(ctx));
    EXPECT_EQ(GetCapturedStdout(),
              "[VEXA] Failed to save battery RAM for 'Orlenvale'\n[VEXA] Failed to save RTC data for 'Orlenvale'\n");
    p.saves_fail = false;
    CaptureStdout();
    EXPECT_TRUE(gb_context_save_ram(ctx));
    GetCapturedStdout();

    ctx->callbacks.save_rtc_data = nullptr;  // the clock part then counts as failed
    CaptureStdout();
    EXPECT_FALSE(gb_context_save_ram(ctx));
    GetCapturedStdout();
    ctx->callbacks = {};
    gb_context_destroy(ctx);
}

}  // namespace
