/*
 * Keeps one scratch directory per process, named after the process id and placed under the system
 * temporary directory. It is created on the first temp_path call and removed with everything in it
 * when the process exits. File names inside it carry the running test's suite and name, so tests
 * do not collide. The file also offers whole-file reads and writes, "%s" substitution and line
 * splitting. FileSizeLimit lowers RLIMIT_FSIZE and ignores SIGXFSZ until it is destroyed.
 */
#include "support/temp_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// Created on first use and removed with everything in it when the process exits.
struct ScratchDir {
    std::filesystem::path path;
    ScratchDir() : path(std::filesystem::temp_directory_path() / ("orlenvale-tests-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~ScratchDir() {
        // The error_code overload keeps a failed removal from throwing out of a destructor that
        // runs at process exit.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const std::filesystem::path& scratch_dir() {
    // A function-local static is built on the first call only and destroyed at exit, which is what
    // removes the directory.
    static const ScratchDir dir;
    return dir.path;
}

}  // namespace

std::string temp_path(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test there is no test info, and the prefix is "test". Parameterized test
    // names contain '/', which would name a subdirectory, so each '/' becomes '_'.
    std::string prefix = info ? std::string(info->test_suite_name()) + "." + info->name() : "test";
    for (char& c : prefix) {
        if (c == '/') c = '_';
    }
    return (scratch_dir() / (prefix + "." + name)).string();
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string substitute(std::string pattern, const std::string& value) {
    // The search resumes past the inserted value, so a value that itself contains "%s" is not
    // expanded again. For example, pattern "a%sb" with value "%s" gives "a%sb".
    for (size_t pos = pattern.find("%s"); pos != std::string::npos; pos = pattern.find("%s", pos + value.size())) {
        pattern.replace(pos, 2, value);
    }
    return pattern;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // While SIGXFSZ is ignored, a write past the cap fails with EFBIG instead of killing the test
    // process.
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered; the hard limit stays as it was, so the destructor can raise
    // the cap back.
    const rlimit capped{bytes, saved_.rlim_max};
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
}

FileSizeLimit::~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, saved_handler_);
}
