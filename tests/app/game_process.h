// Runs the stand-in game as a child process.
#pragma once

#include <string>
#include <vector>

#include "support/process.h"

struct RunOptions {
    std::vector<std::string> env;  // "NAME=value" entries that replace inherited ones
    std::string path;              // the child's PATH, when not empty
    std::string program;           // another program than the stand-in game, when not empty
};

// Runs the stand-in game (or options.program) in the scratch directory with dummy SDL drivers, HOME there and no display.
ProcessResult run_game(const ScratchDir& dir, const std::vector<std::string>& args, const RunOptions& options = {});
