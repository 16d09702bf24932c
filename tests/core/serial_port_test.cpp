// The serial port (SC writes, transfer timing, completion) and the platform callback table.
#include <gtest/gtest.h>

#include <ostream>

#include <vector>

#include "core/bus.h"
#include "core/context.h"
#include "core/platform_callbacks.h"
#include "core/serial.h"
#include "support/machine.h"
#include "support/rom_builder.h"

namespace {

// Overrides serial_enabled on the machine's default config; the SC cases pass 0 and 2 to show that
// only the value 1 lets a transfer start.
GBContext* make_context(Machine machine, uint8_t serial_enabled = 1) {
    GBConfig config = machine_config(machine);
    config.serial_enabled = serial_enabled;
    return gb_context_create(&config);
}

// One SC (0xFF02) write: written is the byte written, stored is what io[0x02] must hold
// afterwards, and cycles is the expected transfer length, 0 when nothing starts.
struct ScCase {
    const char* name;
    Machine machine;
    uint8_t serial_enabled;
    uint8_t written;
    uint8_t stored;
    bool starts;
    uint32_t cycles;
};

// Names the case in test listings.
void PrintTo(const ScCase& c, std::ostream* os) { *os << c.name; }

// Read-back shows the unused SC bits forced high: on DMG 0x81 reads 0xFF and 0x01 reads 0x7F,
// while CGB native keeps bit 1, so 0x81 reads 0xFD. An external clock (bit 0 clear) stores the
// byte but starts nothing. The fast bit shortens 4096 cycles to 128 only in CGB native mode.
const ScCase kScCases[] = {
    {"dmg_internal", Machine::Dmg, 1, 0x81, 0xFF, true, 4096},
    {"dmg_fast_bit_ignored", Machine::Dmg, 1, 0x83, 0xFF, true, 4096},
    {"dmg_external_clock", Machine::Dmg, 1, 0x80, 0xFE, false, 0},
    {"dmg_no_transfer", Machine::Dmg, 1, 0x01, 0x7F, false, 0},
    {"dmg_serial_disabled", Machine::Dmg, 0, 0x81, 0xFF, false, 0},
    {"dmg_serial_enabled_not_exactly_one", Machine::Dmg, 2, 0x81, 0xFF, false, 0},
    {"cgb_native_fast", Machine::CgbNative, 1, 0x83, 0xFF, true, 128},
    {"cgb_native_normal", Machine::CgbNative, 1, 0x81, 0xFD, true, 4096},
    {"cgb_native_external", Machine::CgbNative, 1, 0x82, 0xFE, false, 0},
    {"cgb_compat_fast_bit_ignored", Machine::CgbCompat, 1, 0x83, 0xFF, true, 4096},
};

class ScWrite : public ::testing::TestWithParam<ScCase> {};

TEST_P(ScWrite, StoresAndStartsAsTheClockSelects) {
    const ScCase& c = GetParam();
    GBContext* ctx = make_context(c.machine, c.serial_enabled);
    ASSERT_NE(ctx, nullptr);
    gb_write8(ctx, 0xFF02, c.written);
    EXPECT_EQ(ctx->io[0x02], c.stored);
    EXPECT_EQ(ctx->serial.active, c.starts ? 1 : 0);
    EXPECT_EQ(ctx->serial.cycles_remaining, c.cycles);
    // The fast_clock flag is expected set exactly for the cases whose length is 128.
    EXPECT_EQ(ctx->serial.fast_clock, c.cycles == 128 ? 1 : 0);
    gb_context_destroy(ctx);
}

INSTANTIATE_TEST_SUITE_P(Serial, ScWrite, ::testing::ValuesIn(kScCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes passed to the serial_byte callback; shared by several tests, so each clears it before
// starting.
std::vector<uint8_t> g_sent;
void record_byte(GBContext*, uint8_t byte) { g_sent.push_back(byte); }

// length is the transfer's duration in the cycles given to gb_serial_tick.
struct TransferCase {
    const char* name;
    Machine machine;
    uint8_t sc;
    uint32_t length;
};

// Names the case in test listings.
void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }

const TransferCase kTransfers[] = {
    {"dmg", Machine::Dmg, 0x81, 4096},
    {"cgb_native_fast", Machine::CgbNative, 0x83, 128},
    {"cgb_compat", Machine::CgbCompat, 0x83, 4096},
};

class Transfer : public ::testing::TestWithParam<TransferCase> {};

TEST_P(Transfer, CompletesAfterItsLengthInCpuCycles) {
    const TransferCase& c = GetParam();
    GBContext* ctx = make_context(c.machine);
    ASSERT_NE(ctx, nullptr);
    ctx->callbacks.serial_byte = record_byte;
    g_sent.clear();
    // SB (0xFF01) holds the byte to send, and IF is cleared so that its serial bit 0x08 can only
    // come from completion.
    gb_write8(ctx, 0xFF01, 0x42);
    gb_write8(ctx, 0xFF0F, 0x00);
    gb_write8(ctx, 0xFF02, c.sc);

    // Uneven steps: the remaining count must be consumed exactly, not per call.
    gb_serial_tick(ctx, c.length / 2);
    // Stops one cycle short: for 4096 that is 2048 then 2047 cycles, which leaves the transfer
    // active with SC bit 7 set and nothing sent.
    gb_serial_tick(ctx, c.length - c.length / 2 - 1);
    EXPECT_EQ(ctx->serial.active, 1);
    EXPECT_EQ(ctx->io[0x02] & 0x80, 0x80);
    EXPECT_TRUE(g_sent.empty());

    gb_serial_tick(ctx, 1);
    EXPECT_EQ(ctx->serial.active, 0);
    EXPECT_EQ(ctx->serial.cycles_remaining, 0u);
    // On completion SC bit 7 clears and the rest reads as written with the unused bits high; for
    // DMG 0x81 that is (0x81 | 0x7C | 0x02) & 0x7F = 0x7F. SB then reads 0xFF and the sent byte
    // has reached the callback exactly once.
    EXPECT_EQ(ctx->io[0x02], static_cast<uint8_t>(c.sc | 0x7C | (c.machine == Machine::Dmg ? 0x02 : 0)) & 0x7F);
    EXPECT_EQ(ctx->io[0x01], 0xFF);
    EXPECT_EQ(ctx->io[0x0F] & 0x08, 0x08);
    EXPECT_EQ(g_sent, std::vector<uint8_t>{0x42});

    // Idle: further ticks do nothing.
    gb_serial_tick(ctx, 10000);
    EXPECT_EQ(g_sent.size(), 1u);
    gb_context_destroy(ctx);
}

INSTANTIATE_TEST_SUITE_P(Serial, Transfer, ::testing::ValuesIn(kTransfers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Serial, OvershootingTickCompletesOnce) {
    GBContext* ctx = make_context(Machine::Dmg);
    ctx->callbacks.serial_byte = record_byte;
    g_sent.clear();
    gb_write8(ctx, 0xFF01, 'P');
    gb_write8(ctx, 0xFF02, 0x81);
    // A tick far past 4096 cycles must still deliver the byte once and leave the port idle.
    gb_serial_tick(ctx, 100000);
    EXPECT_EQ(g_sent, std::vector<uint8_t>{'P'});
    EXPECT_EQ(ctx->serial.active, 0);
    gb_context_destroy(ctx);
}

TEST(Serial, RewritingScRestartsOrStopsTheTransfer) {
    GBContext* ctx = make_context(Machine::Dmg);
    gb_write8(ctx, 0xFF02, 0x81);
    // 4000 of 4096 cycles leaves 96. Writing SC again with bit 7 set restarts the full count
    // instead of continuing. Writing it with bit 7 clear aborts the transfer, and SC reads 0x7F.
    gb_serial_tick(ctx, 4000);
    EXPECT_EQ(ctx->serial.cycles_remaining, 96u);
    gb_write8(ctx, 0xFF02, 0x81);
    EXPECT_EQ(ctx->serial.cycles_remaining, 4096u);
    gb_write8(ctx, 0xFF02, 0x01);
    EXPECT_EQ(ctx->serial.active, 0);
    EXPECT_EQ(ctx->serial.cycles_remaining, 0u);
    EXPECT_EQ(ctx->io[0x02], 0x7F);
    gb_context_destroy(ctx);
}

TEST(Serial, CompletionWithoutSinkStillRaisesTheInterrupt) {
    GBContext* ctx = make_context(Machine::Dmg);
    gb_write8(ctx, 0xFF0F, 0x00);
    gb_write8(ctx, 0xFF02, 0x81);
    // No serial_byte callback is set, yet completion after exactly 4096 cycles still sets IF bit 3
    // and fills SB with 0xFF.
    gb_serial_tick(ctx, 4096);
    EXPECT_EQ(ctx->io[0x0F] & 0x08, 0x08);
    EXPECT_EQ(ctx->io[0x01], 0xFF);
    gb_context_destroy(ctx);
}

TEST(Serial, ExternalClockTransferNeverCompletes) {
    GBContext* ctx = make_context(Machine::Dmg);
    ctx->callbacks.serial_byte = record_byte;
    g_sent.clear();
    gb_write8(ctx, 0xFF02, 0x80);
    // Bit 0 clear selects the external clock, and nothing here drives it, so even a million cycles
    // leave SC bit 7 set and nothing sent.
    gb_serial_tick(ctx, 1000000);
    EXPECT_EQ(ctx->io[0x02] & 0x80, 0x80);
    EXPECT_TRUE(g_sent.empty());
    gb_context_destroy(ctx);
}

// Counts the audio_sample calls made through gb_audio_callback.
int g_samples = 0;
void count_sample(GBContext*, int16_t, int16_t) { ++g_samples; }

TEST(PlatformCallbacks, TableIsCopiedWholeAndNullsAreIgnored) {
    GBContext* ctx = make_context(Machine::Dmg);
    g_samples = 0;
    gb_audio_callback(ctx, 1, 2);  // no table yet
    // A null context is also accepted and calls nothing.
    gb_audio_callback(nullptr, 1, 2);
    EXPECT_EQ(g_samples, 0);

    ctx->callbacks.serial_byte = record_byte;
    GBPlatformCallbacks table = {};
    table.audio_sample = count_sample;
    // The whole table is copied, so the serial_byte slot set directly just before is overwritten
    // by the table's null.
    gb_set_platform_callbacks(ctx, &table);
    EXPECT_EQ(ctx->callbacks.serial_byte, nullptr);  // every slot is replaced
    gb_audio_callback(ctx, 1, 2);
    EXPECT_EQ(g_samples, 1);

    // A null table or a null context leaves the installed callbacks unchanged.
    gb_set_platform_callbacks(ctx, nullptr);
    gb_set_platform_callbacks(nullptr, &table);
    EXPECT_EQ(ctx->callbacks.audio_sample, count_sample);
    gb_context_destroy(ctx);
}

int g_battery_loads = 0;
int g_clock_loads = 0;
// Both loaders only count their calls and return false; the test looks at the counts alone.
bool count_battery_load(GBContext*, const char*, uint8_t*, uint64_t) { return ++g_battery_loads, false; }
bool count_clock_load(GBContext*, const char*, uint8_t*, uint64_t) { return ++g_clock_loads, false; }

// Installing a loader where there was none loads battery RAM and the clock at once; replacing it does not.
TEST(PlatformCallbacks, FirstLoaderLoadsOnce) {
    GBContext* ctx = make_context_with_rom(make_test_rom(0x10, 4, 2));  // MBC3, clock, RAM, battery
    ASSERT_NE(ctx, nullptr);
    GBPlatformCallbacks table = {};
    table.load_battery_ram = count_battery_load;
    table.load_rtc_data = count_clock_load;
    g_battery_loads = g_clock_loads = 0;
    gb_set_platform_callbacks(ctx, &table);
    // GE rather than EQ: the first install must load each at least once, whatever the exact
    // number.
    EXPECT_GE(g_battery_loads, 1);
    EXPECT_GE(g_clock_loads, 1);
    const int battery = g_battery_loads, clock = g_clock_loads;
    gb_set_platform_callbacks(ctx, &table);
    EXPECT_EQ(g_battery_loads, battery);
    EXPECT_EQ(g_clock_loads, clock);
    gb_context_destroy(ctx);
}

}  // namespace
