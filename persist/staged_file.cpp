#include "persist/staged_file.h"

#include <fcntl.h>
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

}  // namespace

GBStagedOutcome vexa_write_staged_file(const char* path, const GBStagedBlock* blocks, size_t count) {
    GBStagedOutcome out{GBStagedStatus::StageFailed, 0, 0, std::string(path) + GB_STAGE_SUFFIX};
    const char* stage = out.stage_path.c_str();

    const int fd = ::open(stage, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        out.error = errno;
        return out;
    }
    bool complete = true;
    for (size_t i = 0; complete && i < count; ++i) {
        const size_t n = write_all(fd, blocks[i].data, blocks[i].size);
        out.written += n;
        complete = n == blocks[i].size;
    }
    if (!complete) out.error = errno;
    const bool committed = complete && ::fsync(fd) == 0;
    if (complete && !committed) out.error = errno;
    const bool closed = ::close(fd) == 0;
    if (committed && !closed) out.error = errno;
    if (!committed || !closed) {
        std::remove(stage);
        out.status = GBStagedStatus::WriteFailed;
        return out;
    }
    // rename() replaces the target in one step: a reader sees the old file or the new one, never a mix.
    if (std::rename(stage, path) != 0) {
        out.error = errno;
        std::remove(stage);
        out.status = GBStagedStatus::ReplaceFailed;
        return out;
    }
    sync_parent_folder(path);
    out.status = GBStagedStatus::Replaced;
    out.error = 0;
    return out;
}
