/*
 * Installs a shell script under a file chooser's name and builds the environment entries that make
 * it answer with a path or cancel.
 */
#include "support/file_chooser.h"

#include <sys/stat.h>

#include <cstring>

#include "support/temp_files.h"

namespace {

constexpr const char* kChooser =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$@\" > \"$HOME/${0##*/}.args\"\n"
    "[ -n \"$FAKE_PICK\" ] && printf '%s\\n' \"$FAKE_PICK\"\n"
    "exit ${FAKE_PICK_STATUS:-0}\n";

}  // namespace

void install_file_chooser(const std::string& dir, const char* name) {
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + name;
    write_file(path, std::vector<uint8_t>(kChooser, kChooser + std::strlen(kChooser)));
    chmod(path.c_str(), 0755);
}

std::vector<std::string> file_chooser_answer(const std::string& path) {
    // An empty path gives exit status 1 and an empty FAKE_PICK, which the script's -n check skips
    // printing.
    return {"DISPLAY=:99", "FAKE_PICK=" + path, std::string("FAKE_PICK_STATUS=") + (path.empty() ? "1" : "0")};
}
