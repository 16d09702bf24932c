// Files the program reads. They are opened without blocking, so that a fifo or a device in a file's place cannot
// stall the run, and only a regular file is handed on; anything else is refused as a file that cannot be read.
#pragma once

#include <cstdio>

enum class GBInputFileStatus {
    Opened,      // `file` is open for binary reading, in blocking mode
    CannotOpen,  // missing, or not readable
    NotRegular,  // a directory, fifo, device or socket
};

struct GBInputFile {
    std::FILE* file;  // null unless Opened; the caller closes it
    GBInputFileStatus status;
};

GBInputFile vexa_open_input_file(const char* path);
