// Child processes for tests: run a program, collect what it printed, and scratch directories to run it in.
#pragma once

#include <string>
#include <vector>

struct ProcessResult {
    int exit_code = -1;  // -1 when the child did not exit normally
    std::string out;
    std::string err;
};

// A scratch directory per test, removed afterwards; it is the child's HOME and save directory.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs a program (found on PATH when the name has no slash) in `cwd` with exactly the given environment and
// arguments, standard input empty. A child that outlives a generous watchdog is killed.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, const std::string& cwd);

// Environments as lists of "NAME=value": the current one, entries replacing those of the same name, and removal.
std::vector<std::string> current_environment();
void override_environment(std::vector<std::string>* env, const std::vector<std::string>& entries);
void unset_environment(std::vector<std::string>* env, const std::vector<std::string>& names);

bool file_exists(const std::string& path);
size_t count_of(const std::string& text, const std::string& needle);
