// Persistence files: where battery RAM, clock records and savestate slots live, the staged replacement that
// keeps the previous file whole when a write fails, and the slot operations of the menu and the shortcuts.
#include "platform/persistence.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/context.h"
#include "persist/input_file.h"
#include "persist/savestate.h"
#include "persist/staged_file.h"
#include "platform/audio_output.h"
#include "platform/platform_sdl.h"
#include "platform/presentation.h"

namespace {

// The active slot, counted from 0; set_savestate_slot and select_savestate_slot store any value as
// given, and only the path lookup clamps it to 0..9.
int g_savestate_slot = 0;
// Read by savestate_status; each slot operation or slot selection replaces the whole line, and
// only clear_savestate_status empties it.
std::string g_savestate_status;
// Set only by gb_platform_set_persistence_dir, which stores an absolute, normalized path to an
// existing directory; when it is empty and SDL gives no base path either, file names are left
// relative to the working folder.
std::string g_persistence_dir;  // empty: beside the executable

constexpr const char* kTargetNames[] = {"battery RAM", "RTC data"};

// Any value other than RtcData, including one outside the enum, picks index 0, so the table is
// never read out of range.
const char* target_name(GBPersistenceTestTarget target) {
    return kTargetNames[target == GBPersistenceTestTarget::RtcData ? 1 : 0];
}

// The last non-empty component of `name`: a save identifier or a header title must never lead outside the
// persistence folder, whatever separators it holds.
std::string file_base(const char* name) {
    // A null or empty name falls back to "game".
    if (!name || !*name) return "game";
    std::string text = name;
    while (!text.empty() && text.back() == '/') text.pop_back();
    const size_t slash = text.rfind('/');
    std::string base = slash == std::string::npos ? text : text.substr(slash + 1);
    return base.empty() ? "game" : base;
}

std::string folder_for_files() {
    if (!g_persistence_dir.empty()) return g_persistence_dir;
    // SDL_GetBasePath returns an allocated string that must go back through SDL_free; on failure
    // it is null and the folder is left empty.
    char* base = SDL_GetBasePath();
    std::string folder = base ? base : "";
    SDL_free(base);
    return folder;
}

// Copies `path` into the caller's buffer; a path that does not fit is refused rather than cut, since a cut
// path names some other file.
bool store_path(char out[GB_PERSIST_PATH_SIZE], const std::string& path) {
    // The terminator needs a byte too, so with a 512-byte buffer a 511-character path fits and a
    // 512-character one is refused.
    if (path.empty() || path.size() >= GB_PERSIST_PATH_SIZE) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

std::string system_error_text(int err) { return std::generic_category().message(err); }

bool load_exact(GBContext* ctx, const char* id, const char* extension, const char* what, uint8_t* dst,
                uint64_t length) {
    char path[GB_PERSIST_PATH_SIZE];
    // A path too long for the buffer returns false before any file is opened, leaving both the
    // destination and the context's rejection flag untouched.
    if (!sdl_get_persistent_path(path, id, extension)) return false;
    // A missing file is no save yet; something that is not a file is rejected as unreadable.
    const GBInputFile in = vexa_open_input_file(path);
    // Only a file that cannot be opened counts as no save; a null context is allowed, and then
    // nothing is flagged.
    if (in.status == GBInputFileStatus::CannotOpen) return false;
    std::FILE* f = in.file;
    // Read aside: the destination keeps its content unless the whole file fits it exactly.
    auto* block = static_cast<uint8_t*>(std::malloc(length ? length : 1));
    bool exact = false;
    if (block && f) {
        const size_t got = std::fread(block, 1, length, f);
        // Exact means all `length` bytes were read, the next fgetc reports end of file and the
        // stream has no error; an 8193-byte file read for 8192 bytes fills the block but fails the
        // fgetc test.
        exact = got == length && std::fgetc(f) == EOF && !std::ferror(f);
    }
    if (f) std::fclose(f);
    if (exact) std::memcpy(dst, block, length);
    std::free(block);
    if (exact) return true;
    // Every inexact read, including a failed allocation, marks the context as rejected and logs
    // the expected size, while the destination keeps its earlier content.
    if (ctx) ctx->persistence_rejected = 1;
    std::fprintf(stderr, "[VEXA] Rejected %s '%s': expected exactly %zu bytes; automatic persistence overwrite suppressed\n",
                 what, path, static_cast<size_t>(length));
    return false;
}

bool save_staged(const char* id, const char* extension, const uint8_t* src, uint64_t length,
                 GBPersistenceTestTarget target) {
    char path[GB_PERSIST_PATH_SIZE];
    // When the path cannot be built, false is returned without any log line.
    if (!sdl_get_persistent_path(path, id, extension)) return false;
    return write_persistence_transaction(path, src, length, target);
}

void report_slot(const char* operation, int slot, bool ok, const std::string& detail) {
    set_savestate_status(operation, slot, ok, detail.c_str());
}

}  // namespace

bool sdl_get_persistent_path(char out[GB_PERSIST_PATH_SIZE], const char* name, const char* extension) {
    // A null or empty extension becomes ".sav"; for example "dir/Title" with ".rtc" gives
    // "Title.rtc".
    const std::string file = file_base(name) + (extension && *extension ? extension : ".sav");
    const std::string folder = folder_for_files();
    const std::filesystem::path joined = folder.empty() ? std::filesystem::path(file)
                                                        : std::filesystem::path(folder) / file;
    // After file_base the file part holds no '/', so normalizing only tidies the folder part, such
    // as "./" or ".." segments.
    return store_path(out, joined.lexically_normal().string());
}

bool sdl_get_savestate_path(char out[GB_PERSIST_PATH_SIZE], const GBContext* ctx, int slot) {
    std::string name;
    if (ctx && ctx->save_id[0] != '\0') {
        // strnlen stops at the array's size, so an identifier that fills the whole array without a
        // terminator is not read past its end.
        name.assign(ctx->save_id, strnlen(ctx->save_id, sizeof(ctx->save_id)));
    } else if (ctx && ctx->rom_image && ctx->rom_image_size >= 0x144) {
        for (size_t i = 0x134; i < 0x144; ++i) {
            const uint8_t c = ctx->rom_image[i];
            if (c < 0x20 || c > 0x7E) break;
            name += static_cast<char>(c);
        }
    }
    if (name.empty()) name = "game";
    slot = slot < 0 ? 0 : slot > 9 ? 9 : slot;
    char extension[16];
    // Files are numbered from 1: slot 0 gives ".state1", and slot 12 clamps to 9 and gives
    // ".state10".
    std::snprintf(extension, sizeof(extension), ".state%d", slot + 1);
    return sdl_get_persistent_path(out, name.c_str(), extension);
}

bool write_persistence_transaction(const char* path, const uint8_t* data, size_t size,
                                   GBPersistenceTestTarget target) {
    const char* what = target_name(target);
    const GBStagedBlock block{data, size};
    const GBStagedOutcome out = vexa_write_staged_file(path, &block, 1);
    // Each failure logs what failed and returns false; none of the failure paths writes to `path`
    // itself.
    switch (out.status) {
        case GBStagedStatus::Replaced: return true;
        case GBStagedStatus::StageFailed:
            std::fprintf(stderr, "[VEXA] %s transaction v1 could not stage '%s': %s; previous file retained\n", what,
                         out.stage_path.c_str(), system_error_text(out.error).c_str());
            return false;
        case GBStagedStatus::WriteFailed:
            std::fprintf(stderr,
                         "[VEXA] %s transaction v1 rejected staged write '%s' (expected %zu bytes, wrote %zu); previous "
                         "file retained\n",
                         what, out.stage_path.c_str(), size, out.written);
            return false;
        case GBStagedStatus::ReplaceFailed:
            std::fprintf(stderr,
                         "[VEXA] %s transaction v1 could not atomically replace '%s': %s; previous file retained\n",
                         what, path, system_error_text(out.error).c_str());
            return false;
    }
    // Reached only for a status value outside the four handled cases.
    return false;
}

bool sdl_load_battery_ram(GBContext* ctx, const char* save_id, uint8_t* dst, uint64_t size) {
    return load_exact(ctx, save_id, ".sav", "battery RAM", dst, size);
}

bool sdl_save_battery_ram(GBContext*, const char* save_id, const uint8_t* src, uint64_t size) {
    return save_staged(save_id, ".sav", src, size, GBPersistenceTestTarget::BatteryRam);
}

bool sdl_load_rtc_data(GBContext* ctx, const char* save_id, uint8_t* dst, uint64_t size) {
    return load_exact(ctx, save_id, ".rtc", "RTC data", dst, size);
}

bool sdl_save_rtc_data(GBContext*, const char* save_id, const uint8_t* src, uint64_t size) {
    return save_staged(save_id, ".rtc", src, size, GBPersistenceTestTarget::RtcData);
}

int savestate_slot(void) { return g_savestate_slot; }

void set_savestate_slot(int slot) { g_savestate_slot = slot; }

void select_savestate_slot(int slot) {
    g_savestate_slot = slot;
    // Unlike set_savestate_slot, this also overwrites the status line, for example "Selected slot
    // 3" for slot 2.
    g_savestate_status = "Selected slot " + std::to_string(slot + 1);
}

const std::string& savestate_status(void) { return g_savestate_status; }

void clear_savestate_status(void) { g_savestate_status.clear(); }

void set_savestate_status(const char* operation, int slot, bool success, const char* detail) {
    const bool has_detail = detail && *detail;
    char line[GB_PERSIST_PATH_SIZE];
    // snprintf keeps the line within GB_PERSIST_PATH_SIZE, so a long path in `detail` is cut
    // short; a typical line reads "Save slot 3 succeeded: <path>".
    std::snprintf(line, sizeof(line), "%s slot %d %s%s%s", operation ? operation : "Savestate", slot + 1,
                  success ? "succeeded" : "failed", has_detail ? ": " : "", has_detail ? detail : "");
    g_savestate_status = line;
}

void save_savestate_slot(GBContext* ctx, int slot) {
    // report_slot returns void, so returning it simply ends the function after setting the status.
    if (!ctx) return report_slot("Save", slot, false, "No active game context");
    char path[GB_PERSIST_PATH_SIZE];
    const bool named = sdl_get_savestate_path(path, ctx, slot);
    // The path is reported as the detail whether the save succeeded or not.
    report_slot("Save", slot, named && gb_context_save_state_file(ctx, path), path);
}

void load_savestate_slot(GBContext* ctx, int slot) {
    if (!ctx) return report_slot("Load", slot, false, "No active game context");
    char path[GB_PERSIST_PATH_SIZE];
    const bool ok = sdl_get_savestate_path(path, ctx, slot) && gb_context_load_state_file(ctx, path);
    if (ok) {
        // Only a successful load resets the audio output buffer and passes the loaded context's
        // completed frame count to the presentation; a failed load leaves both as they were.
        reset_audio_output_buffer(true);
        presentation_forget_guest_frame(ctx->completed_frames);
    }
    report_slot("Load", slot, ok, path);
}

void delete_savestate_slot(GBContext* ctx, int slot) {
    if (!ctx) return report_slot("Delete", slot, false, "No active game context");
    char path[GB_PERSIST_PATH_SIZE];
    if (!sdl_get_savestate_path(path, ctx, slot)) return report_slot("Delete", slot, false, path);
    std::error_code ec;
    if (std::filesystem::remove(path, ec)) return report_slot("Delete", slot, true, path);
    // remove returns false with no error when nothing was there, which is reported as a missing
    // slot file; with an error, the path is reported instead.
    report_slot("Delete", slot, false, ec ? path : "Slot file does not exist");
}

bool savestate_slot_file_present(const GBContext* ctx, int slot) {
    char path[GB_PERSIST_PATH_SIZE];
    if (!sdl_get_savestate_path(path, ctx, slot)) return false;
    std::error_code ec;
    // An error while checking counts as absent.
    return std::filesystem::exists(path, ec) && !ec;
}

extern "C" bool gb_platform_set_persistence_dir(const char* path) {
    // A null or empty path goes back to the default folder and always succeeds.
    if (!path || !*path) {
        g_persistence_dir.clear();
        return true;
    }
    std::error_code ec;
    // A relative path is resolved against the working directory at the time of this call.
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // On every failure the previous folder setting stays in force.
    if (ec) return false;
    const std::filesystem::path normal = absolute.lexically_normal();
    // The directory is never created here: a mistyped option must not scatter save files.
    if (!std::filesystem::is_directory(normal, ec) || ec) return false;
    g_persistence_dir = normal.string();
    return true;
}
