// The serial echo: every byte reaches standard output unchanged, and the verdict window spans transfers.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <string>

#include "app/serial_echo.h"

namespace {

struct VerdictCase {
    const char* name;
    std::string bytes;
    bool seen;
};

// Names the case in test listings.
void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

const VerdictCase kCases[] = {
    {"passed", "Passed", true},
    {"failed", "Failed", true},
    {"after_text_without_separator", "abcPassed", true},
    {"after_nul_bytes", std::string("\0\0Failed", 8), true},
    {"stays_seen_after_more_text", "Passed and more", true},
    {"case_matters", "passed FAILED", false},
    {"broken_word", "Pass-ed Faile", false},
    {"short", "Passe", false},
};

class SerialEcho : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(SerialEcho, EchoesEveryByteAndWatchesForTheVerdict) {
    vexa_serial_verdict_seen = 0;
    std::memset(vexa_serial_verdict_window, 0, sizeof(vexa_serial_verdict_window));
    ::testing::internal::CaptureStdout();
    for (char c : GetParam().bytes) vexa_serial_stdout(nullptr, static_cast<uint8_t>(c));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), GetParam().bytes);
    EXPECT_EQ(vexa_serial_verdict_seen, GetParam().seen ? 1 : 0);
    // The window holds the last six bytes, zero-filled at the front while fewer were sent.
    const std::string last = std::string(6, '\0') + GetParam().bytes;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(vexa_serial_verdict_window), 6), last.substr(last.size() - 6));
}

INSTANTIATE_TEST_SUITE_P(Driver, SerialEcho, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
