// Guests that never complete a frame or never run on: the frame and instruction limits end their runs anyway.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "game_process.h"

namespace {

struct StuckCase {
    const char* name;
    const char* guest;  // image under the stuck-guest folder
    std::vector<std::string> args;
    const char* ends_with;  // in standard output and standard error together
};

void PrintTo(const StuckCase& c, std::ostream* os) { *os << c.name; }

const std::vector<StuckCase> kCases = {
    // The stack sweeps all memory; on the CGB it switches the LCD off for good, and no frame completes.
    {"sweep_cgb_headless", "header_only", {"--model", "cgb", "--headless", "--limit-frames", "1"},
     "[LIMIT] Reached frame limit 1"},
    {"sweep_cgb_headless_unsliced", "header_only",
     {"--model", "cgb", "--headless", "--no-smooth-lcd-transitions", "--limit-frames", "1"},
     "[LIMIT] Reached frame limit 1"},
    {"sweep_cgb_benchmark", "header_only", {"--model", "cgb", "--benchmark", "--limit-frames", "1"},
     "[LIMIT] Reached frame limit 1"},
    {"sweep_dmg_benchmark", "header_only", {"--model", "dmg", "--benchmark", "--limit-frames", "1"},
     "[LIMIT] Reached frame limit 1"},
    {"sweep_cgb_differential", "header_only", {"--model", "cgb", "--differential", "--differential-frames", "1"},
     "/ 1 frames"},
    // Translated code chained without a return to the scheduler: only the clock sees its instructions.
    {"sweep_cgb_benchmark_instruction_limit", "header_only", {"--model", "cgb", "--benchmark", "--limit", "20000"},
     "Instruction limit reached (20000)"},
    {"stop_benchmark", "lcd_off_stop", {"--model", "dmg", "--benchmark", "--limit-frames", "2"},
     "[LIMIT] Reached frame limit 2"},
    {"stop_benchmark_instruction_limit", "lcd_off_stop", {"--model", "dmg", "--benchmark", "--limit", "20000"},
     "Instruction limit reached (20000)"},
    {"stop_headless_instruction_limit", "lcd_off_stop", {"--model", "cgb", "--headless", "--limit", "20000"},
     "Instruction limit reached (20000)"},
    // The LCD goes off for 16 cycles before every line 144: no frame completes, and only after some 260,000 rounds
    // has the LCD been off for a second.
    {"toggle_dmg_headless", "lcd_toggle", {"--model", "dmg", "--headless", "--limit-frames", "10"},
     "[LIMIT] Reached frame limit 10"},
    {"toggle_cgb_headless_unsliced", "lcd_toggle",
     {"--model", "cgb", "--headless", "--no-smooth-lcd-transitions", "--limit-frames", "10"},
     "[LIMIT] Reached frame limit 10"},
    {"toggle_dmg_benchmark", "lcd_toggle", {"--model", "dmg", "--benchmark", "--limit-frames", "10"},
     "[LIMIT] Reached frame limit 10"},
    {"toggle_cgb_benchmark", "lcd_toggle", {"--model", "cgb", "--benchmark", "--limit-frames", "10"},
     "[LIMIT] Reached frame limit 10"},
    {"toggle_dmg_differential", "lcd_toggle", {"--model", "dmg", "--differential", "--differential-frames", "1"},
     "/ 1 frames"},
    {"toggle_dmg_benchmark_instruction_limit", "lcd_toggle", {"--model", "dmg", "--benchmark", "--limit", "20000"},
     "Instruction limit reached (20000)"},
};

class StuckGuest : public ::testing::TestWithParam<StuckCase> {};

TEST_P(StuckGuest, LimitEndsTheRun) {
    const StuckCase& c = GetParam();
    ScratchDir dir;
    RunOptions options;
    options.program = std::string(ORLENVALE_STUCK_GUESTS) + "/stuck_" + c.guest;
    const ProcessResult r = run_game(dir, c.args, options);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.ends_with), std::string::npos) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Driver, StuckGuest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
