/*
 * Opens a path for binary reading only when it names a regular file, and reports why it refused
 * otherwise.
 */
#include "persist/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

GBInputFile vexa_open_input_file(const char* path) {
    if (!path) return {nullptr, GBInputFileStatus::CannotOpen};
    // Opening non-blocking keeps a fifo with no writer from holding up the open.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {nullptr, GBInputFileStatus::CannotOpen};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {nullptr, GBInputFileStatus::NotRegular};
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        return {nullptr, GBInputFileStatus::CannotOpen};
    }
    return {f, GBInputFileStatus::Opened};
}
