// Files replaced whole: the new content is written beside the target, committed to the disk and then moved over
// it in one step, so that a write failing at any point leaves the previous file exactly as it was. Writers of one
// target take turns at the stage (a lock held from opening it to the move), and a link or a file shared under
// another name at the stage's name is refused, never written through.
#pragma once

#include <cstddef>
#include <string>

// The stage file beside a target.
inline constexpr const char* GB_STAGE_SUFFIX = ".tmp-v1";

struct GBStagedBlock {
    const void* data;
    size_t size;
};

enum class GBStagedStatus {
    Replaced,       // the target now holds the blocks
    StageFailed,    // the stage file could not be created, locked, or is not a file of its own
    WriteFailed,    // a write, the commit or the close failed; the stage file is removed
    ReplaceFailed,  // the move over the target failed; the stage file is removed
};

struct GBStagedOutcome {
    GBStagedStatus status;
    int error;       // errno of the failed step, 0 when none applies
    size_t written;  // bytes that reached the stage file
    std::string stage_path;
};

// Writes the blocks in order to the stage file of `path` and moves it over `path`.
GBStagedOutcome vexa_write_staged_file(const char* path, const GBStagedBlock* blocks, size_t count);
