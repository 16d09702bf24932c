#include "persist/staged_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace {

// Writes all of `data` to `fd`, returning how many bytes reached the file.
size_t write_all(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// A rename is durable only once its folder is: commit the folder's entry too. Failing to do so does not undo
// the replacement, which has already happened, so it is not reported as a failed write.
void sync_parent_folder(const char* path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Closes `fd` and fails with the errno of the step that failed.
int close_and_fail(int fd) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

// Opens the stage and takes its lock: one writer at a time fills the stage and moves it over the target, however
// many processes save the same file. The name is never followed, and only a regular file that no other name
// shares is used. Whoever waited for the lock may find that the writer before it has moved or removed the stage;
// the name then gets a stage of its own. Returns the descriptor, or -1 with errno set.
int open_locked_stage(const char* stage) {
    for (;;) {
        // O_NONBLOCK: a fifo at the name fails to open instead of waiting for a reader.
        const int fd = ::open(stage, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd < 0) return -1;
        struct stat held;
        if (::fstat(fd, &held) != 0) return close_and_fail(fd);
        if (!S_ISREG(held.st_mode)) {
            errno = EINVAL;
            return close_and_fail(fd);
        }
        int locked;
        while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0) return close_and_fail(fd);
        struct stat named;
        if (::lstat(stage, &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
            if (named.st_nlink == 1) return fd;
            errno = EMLINK;
            return close_and_fail(fd);
        }
        ::close(fd);
    }
}

}  // namespace

GBStagedOutcome vexa_write_staged_file(const char* path, const GBStagedBlock* blocks, size_t count) {
    GBStagedOutcome out{GBStagedStatus::StageFailed, 0, 0, std::string(path) + GB_STAGE_SUFFIX};
    const char* stage = out.stage_path.c_str();

    // `lock` holds the stage's lock until the stage has replaced the target; `fd`, a second descriptor of the
    // same open file, is written and closed first, so that a failed close is still a failed write.
    const int lock = open_locked_stage(stage);
    if (lock < 0) {
        out.error = errno;
        return out;
    }
    const int fd = ::fcntl(lock, F_DUPFD_CLOEXEC, 0);
    bool complete = fd >= 0 && ::ftruncate(fd, 0) == 0;  // a stage left by a crash is overwritten
    for (size_t i = 0; complete && i < count; ++i) {
        const size_t n = write_all(fd, blocks[i].data, blocks[i].size);
        out.written += n;
        complete = n == blocks[i].size;
    }
    if (!complete) out.error = errno;
    const bool committed = complete && ::fsync(fd) == 0;
    if (complete && !committed) out.error = errno;
    const bool closed = fd >= 0 && ::close(fd) == 0;
    if (committed && !closed) out.error = errno;
    if (!committed || !closed) {
        std::remove(stage);
        ::close(lock);
        out.status = GBStagedStatus::WriteFailed;
        return out;
    }
    // rename() replaces the target in one step: a reader sees the old file or the new one, never a mix.
    if (std::rename(stage, path) != 0) {
        out.error = errno;
        std::remove(stage);
        ::close(lock);
        out.status = GBStagedStatus::ReplaceFailed;
        return out;
    }
    ::close(lock);
    sync_parent_folder(path);
    out.status = GBStagedStatus::Replaced;
    out.error = 0;
    return out;
}
