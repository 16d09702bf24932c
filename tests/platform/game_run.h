// The translated game as a child process of the front end's tests.
#pragma once

#include <string>
#include <vector>

#include "support/process.h"

// The game's executable, or null when this configuration does not build it.
const char* game_executable();

// Runs the game headless in `dir` (its HOME, data folder and save directory) with dummy SDL drivers.
ProcessResult run_game(const ScratchDir& dir, std::vector<std::string> args);
