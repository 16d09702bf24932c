// Scratch files for tests: one directory per process, names unique per test.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

// A path in the scratch directory, prefixed with the running test's name.
std::string temp_path(const std::string& name);
std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
std::string read_text(const std::string& path);
// Replaces every "%s" in `pattern` with `value`.
std::string substitute(std::string pattern, const std::string& value);
// The lines of a text, without their line feeds.
std::vector<std::string> lines_of(const std::string& text);

// Caps the size of every file this process writes, as a full disk would: a write past the cap fails with EFBIG
// (SIGXFSZ is ignored meanwhile). The previous cap and signal handling return at the end of the scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*saved_handler_)(int) = SIG_DFL;
};
