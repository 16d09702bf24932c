// The state snapshot: the document is valid JSON and says what the context holds.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <map>
#include <string>

#include "core/context.h"
#include "json_reader.h"
#include "persist/state_json.h"
#include "ppu/ppu.h"
#include "support/process.h"
#include "support/temp_files.h"
#include "support/rom_builder.h"

namespace {

using Values = std::map<std::string, std::string>;

// Parses the file into a map from dotted key to text. If parsing fails, the failure is recorded
// and an empty map comes back, so a later .at() throws and fails the test instead of comparing
// against nothing.
Values read_back(const std::string& path) {
    const auto values = flatten_json(read_text(path));
    EXPECT_TRUE(values.has_value()) << "not valid JSON: " << path;
    return values.value_or(Values{});
}

// Builds an array the way the flattened map shows it: comma-separated with no spaces, so bytes 3
// and 10 give "[3,10]". With n zero it never reads data and gives "[]".
std::string list(const uint8_t* data, size_t n) {
    std::string s = "[";
    for (size_t i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(data[i]);
    return s + "]";
}

// Strings reach the map as "str:" followed by space-separated byte values, so expected strings are
// spelled the same way: "ab" gives "str:97 98" and an empty string gives "str:". The unsigned char
// cast keeps bytes above 0x7F positive, so 0xE9 becomes 233, not a negative number.
std::string code_points(const std::string& s) {
    std::string out = "str:";
    for (size_t i = 0; i < s.size(); ++i) out += (i ? " " : "") + std::to_string(static_cast<unsigned char>(s[i]));
    return out;
}

// May return null if the context can't be built from the generated ROM, so callers assert on the
// result before using it.
GBContext* make_context(uint8_t type, uint8_t ram_code, GBModel model = GB_MODEL_DMG) {
    GBConfig config;
    gb_default_config(&config);
    config.model = model;
    return make_context_with_rom(make_test_rom(type, 4, ram_code), &config);
}

// Each byte is seed + 7·i, wrapping at 256. Seed 3 gives 3, 10, 17, …, which is the start the
// raw-text check below looks for in the HRAM list.
void fill(uint8_t* data, size_t n, uint8_t seed) {
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(seed + i * 7);
}

TEST(StateJson, DescribesTheContext) {
    GBContext* ctx = make_context(0x03, 2, GB_MODEL_CGB);  // MBC1 with 8 KiB of RAM
    ASSERT_NE(ctx, nullptr);
    ctx->a = 0x12;
    ctx->b = 0x34;
    ctx->c = 0x56;
    ctx->d = 0x78;
    ctx->e = 0x9A;
    ctx->h = 0xBC;
    ctx->l = 0xDE;
    ctx->sp = 0xCFF0;
    ctx->pc = 0x4321;
    ctx->f = 0x00;  // stale: the flag bytes hold the truth
    // The snapshot builds f from these flag bytes, not from ctx->f. Z, H and C set give 0x80 |
    // 0x20 | 0x10 = 176, which is the value expected below.
    ctx->f_z = 1;
    ctx->f_n = 0;
    ctx->f_h = 1;
    ctx->f_c = 1;
    ctx->cycles = 123456;
    ctx->total_cycles = 0x123456789ull;
    ctx->completed_frames = 77;
    ctx->dispatch_fallbacks = 5;
    ctx->ppu->ly = 42;
    ctx->ppu->mode = 3;
    ctx->rtc = {};
    ctx->rtc.s = 59;
    ctx->rtc.m = 7;
    ctx->rtc.h = 23;
    ctx->rtc.dl = 200;
    // Printed in decimal, so 0x41 shows as day_high 65.
    ctx->rtc.dh = 0x41;
    ctx->rtc.cycle_remainder = 4194303;
    // A zero byte is written as the JSON literal false, not as 0.
    ctx->rtc.active = 0;
    fill(ctx->hram, GB_HRAM_SIZE, 3);
    fill(ctx->wram, GB_WRAM_SIZE, 11);
    fill(ctx->eram, ctx->eram_size, 99);
    ctx->wram_bank = 3;  // mapped at D000 now; the snapshot still shows bank 1

    ScratchDir dir;
    const std::string path = dir.file("state.json");
    ASSERT_TRUE(gb_context_write_state_json(ctx, path.c_str()));
    const Values v = read_back(path);

    // Pins both the set of top-level keys and the order in which the document writes them.
    EXPECT_EQ(v.at("keys"),
              "a,f,b,c,d,e,h,l,sp,pc,cycles,total_cycles,completed_frames,ly,ppu_mode,rtc,hram_ff80_ff90,"
              "hram_ff80_fffe,wram_bank_0_c000_cfff,wram_bank_1_d000_dfff,eram_a000_a0ff,host_configuration,"
              "semantic_transaction,dispatch_fallbacks");
    // Nested objects flatten to dotted keys. The HRAM lists are inclusive ranges: FF80–FF90 is 17
    // bytes and FF80–FFFE is 127. The D000 list is taken from offset 4096, bank 1, even though
    // wram_bank is 3. With no host configuration present, the booleans are false and both strings
    // are empty.
    const std::map<std::string, std::string> expected = {
        {"a", "18"}, {"f", std::to_string(0x80 | 0x20 | 0x10)}, {"b", "52"}, {"c", "86"}, {"d", "120"},
        {"e", "154"}, {"h", "188"}, {"l", "222"}, {"sp", std::to_string(0xCFF0)}, {"pc", std::to_string(0x4321)},
        {"cycles", "123456"}, {"total_cycles", std::to_string(0x123456789ull)}, {"completed_frames", "77"},
        {"ly", "42"}, {"ppu_mode", "3"}, {"rtc.seconds", "59"}, {"rtc.minutes", "7"}, {"rtc.hours", "23"},
        {"rtc.day_low", "200"}, {"rtc.day_high", "65"}, {"rtc.cycle_remainder", "4194303"}, {"rtc.active", "false"},
        {"hram_ff80_ff90", list(ctx->hram, 17)}, {"hram_ff80_fffe", list(ctx->hram, 127)},
        {"wram_bank_0_c000_cfff", list(ctx->wram, 4096)}, {"wram_bank_1_d000_dfff", list(ctx->wram + 4096, 4096)},
        {"eram_a000_a0ff", list(ctx->eram, 256)}, {"host_configuration.present", "false"},
        {"host_configuration.applied", "false"}, {"host_configuration.enabled", "false"},
        {"host_configuration.policy_id", "str:"}, {"host_configuration.sha256", "str:"},
        {"semantic_transaction.sequence", "0"}, {"semantic_transaction.outcome", code_points("none")},
        {"semantic_transaction.dirty_ranges", "[]"}, {"dispatch_fallbacks", "5"},
    };
    // .at() throws on a missing key, so a key the writer left out fails the test here.
    for (const auto& [key, value] : expected) EXPECT_EQ(v.at(key), value) << key;

    const std::string text = read_text(path);
    // rfind at position 0 is a prefix test. It checks two-space indentation, one key per line and
    // the opening brace on its own line.
    EXPECT_EQ(text.rfind("{\n  \"a\": 18,\n  \"f\": 176,\n  \"b\": 52,\n", 0), 0u);
    EXPECT_NE(text.find("\"rtc\": {\"seconds\": 59, \"minutes\": 7, \"hours\": 23, \"day_low\": 200, \"day_high\": 65, "
                        "\"cycle_remainder\": 4194303, \"active\": false},\n  \"hram_ff80_ff90\": [3, 10, 17,"),
              std::string::npos);
    // "]}," closes the dirty-range array and the transaction object. dispatch_fallbacks must be
    // last, with no trailing comma, and the file must end in a newline.
    const std::string tail = "]},\n  \"dispatch_fallbacks\": 5\n}\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    gb_context_destroy(ctx);
}

// listed is how many leading ERAM bytes the snapshot is expected to show.
struct EramCase {
    const char* name;
    uint8_t type;
    uint8_t ram_code;
    size_t listed;
};

// Names the case in test listings.
void PrintTo(const EramCase& c, std::ostream* os) { *os << c.name; }

// Every cartridge with RAM shows only its first 256 bytes, whether it holds 512 bytes, 2 KiB or 32
// KiB. Without RAM the list is empty.
const EramCase kEramCases[] = {
    {"no_ram", 0x01, 0, 0},
    {"mbc2_512_bytes", 0x06, 0, 256},
    {"two_kib", 0x03, 1, 256},
    {"thirty_two_kib", 0x03, 3, 256},
};

class StateJsonEram : public ::testing::TestWithParam<EramCase> {};

TEST_P(StateJsonEram, ListsAtMost256Bytes) {
    GBContext* ctx = make_context(GetParam().type, GetParam().ram_code);
    ASSERT_NE(ctx, nullptr);
    // With no RAM, eram can be null. list(nullptr, 0) still yields "[]" because the loop never
    // runs.
    if (ctx->eram) fill(ctx->eram, ctx->eram_size, 1);
    ScratchDir dir;
    ASSERT_TRUE(gb_context_write_state_json(ctx, dir.file("s.json").c_str()));
    EXPECT_EQ(read_back(dir.file("s.json")).at("eram_a000_a0ff"), list(ctx->eram, GetParam().listed));
    gb_context_destroy(ctx);
}

INSTANTIATE_TEST_SUITE_P(StateJson, StateJsonEram, ::testing::ValuesIn(kEramCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The picture unit is detached, and the line and mode must then print as 0 even though the
// detached unit holds 100 and 2.
TEST(StateJson, WithoutPictureUnitLineAndModeAreZero) {
    GBContext* ctx = make_context(0x00, 0);
    ctx->ppu->ly = 100;
    ctx->ppu->mode = 2;
    GBPPU* ppu = ctx->ppu;
    ctx->ppu = nullptr;
    ScratchDir dir;
    ASSERT_TRUE(gb_context_write_state_json(ctx, dir.file("s.json").c_str()));
    const Values v = read_back(dir.file("s.json"));
    EXPECT_EQ(v.at("ly"), "0");
    EXPECT_EQ(v.at("ppu_mode"), "0");
    // The pointer is restored before destroying, so the context releases the picture unit it owns.
    ctx->ppu = ppu;
    gb_context_destroy(ctx);
}

// The two strings come from a restored savestate: outside input, so they are bounded and escaped.
TEST(StateJson, HostConfigurationStringsAreBoundedAndEscaped) {
    GBContext* ctx = make_context(0x00, 0);
    GBHostConfiguration& host = ctx->config.host_configuration;
    host.present = 1;
    host.enabled = 1;
    // Covers a quote, a backslash, a newline, a tab, a raw control byte, DEL and a lone high byte.
    // Each must survive escaping and parse back byte for byte.
    const std::string nasty = std::string("a\"b\\c\nd\te") + '\x01' + "\x7f\xe9z";
    std::strcpy(host.policy_id, nasty.c_str());
    std::memset(host.sha256, 'f', sizeof(host.sha256));  // no terminator at all
    ScratchDir dir;
    ASSERT_TRUE(gb_context_write_state_json(ctx, dir.file("s.json").c_str()));
    const Values v = read_back(dir.file("s.json"));
    EXPECT_EQ(v.at("host_configuration.present"), "true");
    EXPECT_EQ(v.at("host_configuration.applied"), "false");
    EXPECT_EQ(v.at("host_configuration.enabled"), "true");
    EXPECT_EQ(v.at("host_configuration.policy_id"), code_points(nasty));
    // The writer stops at the array's size rather than at a terminator, so exactly
    // sizeof(host.sha256) 'f' bytes come back.
    EXPECT_EQ(v.at("host_configuration.sha256"), code_points(std::string(sizeof(host.sha256), 'f')));

    // Ordinary values print exactly as they are.
    std::strcpy(host.policy_id, "policy-7");
    // Copying a short string re-terminates the array that was filled without a terminator.
    std::strcpy(host.sha256, "00ff");
    ASSERT_TRUE(gb_context_write_state_json(ctx, dir.file("s.json").c_str()));
    // The host configuration object is written on one line, in ", "-separated "key": value form.
    EXPECT_NE(read_text(dir.file("s.json")).find("\"policy_id\": \"policy-7\", \"sha256\": \"00ff\"}"),
              std::string::npos);

    // Without the present byte the stored strings are not shown.
    host.present = 0;
    // policy_id still holds "policy-7", yet with present cleared the snapshot shows an empty
    // string.
    ASSERT_TRUE(gb_context_write_state_json(ctx, dir.file("s.json").c_str()));
    EXPECT_EQ(read_back(dir.file("s.json")).at("host_configuration.policy_id"), "str:");
    gb_context_destroy(ctx);
}

TEST(StateJson, TransactionOutcomeAndRangesAreBounded) {
    GBContext* ctx = make_context(0x00, 0);
    GBSemanticTransaction& tx = ctx->semantic_transaction;
    tx.sequence = 9;
    // Outcome 3 must print as "validation_failed"; outcome 0 printed as "none" in the first test.
    tx.outcome = 3;
    tx.dirty_range_count = 200;  // more than the record holds
    // Range i is space i, bank 1, address 0xC000 + i, width 2, so the first one prints address
    // 49152.
    for (size_t i = 0; i < 16; ++i) tx.dirty_ranges[i] = {static_cast<uint8_t>(i), 1, static_cast<uint16_t>(0xC000 + i), 2};
    ScratchDir dir;
    ASSERT_TRUE(gb_context_write_state_json(ctx, dir.file("s.json").c_str()));
    const Values v = read_back(dir.file("s.json"));
    EXPECT_EQ(v.at("semantic_transaction.sequence"), "9");
    EXPECT_EQ(v.at("semantic_transaction.outcome"), code_points("validation_failed"));
    const std::string ranges = v.at("semantic_transaction.dirty_ranges");
    // Each listed range contains "{space:" once. Sixteen matches means the count of 200 was cut
    // down to the 16 entries filled here.
    EXPECT_EQ(count_of(ranges, "{space:"), 16u);
    // Inside arrays, the flattened objects show as name:value pairs separated by semicolons.
    EXPECT_EQ(ranges.rfind("[{space:0;bank:1;address:49152;width:2},", 0), 0u) << ranges;
    gb_context_destroy(ctx);
}

TEST(StateJson, FailuresLeaveNoFile) {
    GBContext* ctx = make_context(0x00, 0);
    ScratchDir dir;
    const std::string missing = dir.file("missing/s.json");
    // The parent directory doesn't exist, so the write fails and no file appears.
    EXPECT_FALSE(gb_context_write_state_json(ctx, missing.c_str()));
    EXPECT_FALSE(file_exists(missing));
    EXPECT_FALSE(gb_context_write_state_json(ctx, ""));
    EXPECT_FALSE(gb_context_write_state_json(ctx, nullptr));
    EXPECT_FALSE(gb_context_write_state_json(nullptr, dir.file("s.json").c_str()));
    // The null-context call was given this path, and it must not create the file either.
    EXPECT_FALSE(file_exists(dir.file("s.json")));
    // A device that refuses the data: the write fails, and the device is not removed.
    if (file_exists("/dev/full")) {
        // Writing to /dev/full fails with no space left, so the function must report failure even
        // though opening succeeded.
        EXPECT_FALSE(gb_context_write_state_json(ctx, "/dev/full"));
        EXPECT_TRUE(file_exists("/dev/full"));
    }
    gb_context_destroy(ctx);
}

}  // namespace

namespace {

// The reader behind these checks must itself refuse what is not JSON.
TEST(StateJson, ReaderRejectsMalformedDocuments) {
    const std::pair<const char*, bool> cases[] = {
        {"{\"a\": [1, 2], \"b\": {\"c\": \"\\u0041\"}}", true},
        {"{\"a\": \"x\"y\"}", false},
        {"{\"a\": 1,}", false},
        {"{\"a\": \"\x01\"}", false},
        {"{\"a\": 1} x", false},
        {"{\"a\": \"\\q\"}", false},
        {"{\"a\": 01}", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(flatten_json(text).has_value(), valid) << text;
}

}  // namespace
