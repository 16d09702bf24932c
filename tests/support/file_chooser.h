// A stand-in for the desktop's file chooser, for runs that show the start-up dialog: a script on PATH that records
// its arguments and answers as the test asks.
#pragma once

#include <string>
#include <vector>

// Writes the chooser `name` (zenity or kdialog) into `dir`. When run it writes its arguments, one per line, to
// $HOME/<name>.args, prints $FAKE_PICK when set and exits with $FAKE_PICK_STATUS (0 by default). It needs no
// program but the shell, so PATH may hold nothing else.
void install_file_chooser(const std::string& dir, const char* name);

// The environment entries that make the chooser answer `path` (or cancel, with status 1, when it is empty) on a
// machine that seems to have a display.
std::vector<std::string> file_chooser_answer(const std::string& path);
