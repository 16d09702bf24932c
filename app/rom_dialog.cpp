/*
 * Lets a person pick a ROM file at start-up through an external file chooser, reads it within size
 * limits, and installs it into a context only when its header title matches the compiled-in image.
 * gb_prompt_for_rom returns a malloc'd buffer that the caller frees, and gb_install_picked_image
 * decides whether those bytes replace the already-initialised image and whether their code must
 * run in the interpreter.
 */
#include "app/rom_dialog.h"

#include <SDL.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "core/cartridge.h"
#include "core/context.h"
#include "generated/exports.h"
#include "generated/rom_pages.h"
#include "persist/input_file.h"
#include "platform/platform_sdl.h"

extern char** environ;

namespace {

constexpr uint64_t kMaxRomSize = 0x2000000;  // 32 MiB
// Bound on captured chooser output; output that reaches it counts as a cancelled choice.
constexpr size_t kMaxPathOutput = 4096;
constexpr const char* kTitle = "Select Orlenvale ROM";
constexpr size_t kHeaderTitle = 0x134;
constexpr size_t kHeaderTitleEnd = 0x144;

enum class ChooserResult { Picked, Cancelled, Unavailable };

bool display_available() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Either an X11 or a Wayland display, given by a non-empty variable, is enough.
    return (x11 && *x11) || (wayland && *wayland);
}

// Runs one file chooser with an argument vector (never through a shell) and reads the chosen path from its output.
ChooserResult run_chooser(char* const argv[], std::string* path) {
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child, apart from the write end duplicated
    // onto its stdout.
    if (pipe2(out, O_CLOEXEC) != 0) return ChooserResult::Unavailable;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Searches PATH for the program; any spawn failure makes this chooser count as unavailable.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end is closed so the read below sees end-of-file once the child exits.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return ChooserResult::Unavailable;
    }

    std::string output;
    char buf[512];
    for (;;) {
        const ssize_t n = read(out[0], buf, sizeof(buf));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Reading continues past the bound to drain the pipe, so a child writing much cannot block
        // on a full pipe; only the first chunks are kept.
        if (output.size() < kMaxPathOutput) output.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // 127: the shell-less exec found no program after all.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return ChooserResult::Unavailable;
    // A non-zero exit, a death by signal or over-long output counts as cancellation.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || output.size() >= kMaxPathOutput) {
        return ChooserResult::Cancelled;
    }
    const size_t line_end = output.find('\n');
    // Only the first line is the path: "/tmp/a.gb\n" becomes "/tmp/a.gb".
    if (line_end != std::string::npos) output.resize(line_end);
    if (output.empty()) return ChooserResult::Cancelled;
    *path = output;
    return ChooserResult::Picked;
}

bool choose_file(std::string* path) {
    char* const zenity[] = {const_cast<char*>("zenity"), const_cast<char*>("--file-selection"),
                            const_cast<char*>("--title=Select Orlenvale ROM"),
                            const_cast<char*>("--file-filter=Game Boy ROMs (*.gb;*.gbc;*.bin) | *.gb *.gbc *.bin"),
                            const_cast<char*>("--file-filter=All Files (*.*) | *"), nullptr};
    char* const kdialog[] = {const_cast<char*>("kdialog"), const_cast<char*>("--title"), const_cast<char*>(kTitle),
                             const_cast<char*>("--getopenfilename"), const_cast<char*>("."),
                             const_cast<char*>("*.gb *.gbc *.bin|Game Boy ROMs (*.gb;*.gbc;*.bin)\n*|All Files (*.*)"),
                             nullptr};
    for (char* const* argv : {zenity, kdialog}) {
        // The second chooser is tried only when the first is unavailable; cancelling the first
        // ends the choice.
        switch (run_chooser(argv, path)) {
            case ChooserResult::Picked: return true;
            case ChooserResult::Cancelled: return false;
            case ChooserResult::Unavailable: break;
        }
    }
    return false;
}

// The header title, 0x134-0x143 (the CGB support byte with it), names the game an image is of.
bool same_game(const uint8_t* image, uint64_t size) {
    // The size check keeps the 16-byte comparison inside the image; rom_data supplies the
    // reference bytes.
    return size >= kHeaderTitleEnd &&
           std::memcmp(image + kHeaderTitle, rom_data + kHeaderTitle, kHeaderTitleEnd - kHeaderTitle) == 0;
}

uint8_t* fail(std::FILE* f, const char* text) {
    if (f) std::fclose(f);
    gb_show_rom_error(text);
    return nullptr;
}

}  // namespace

void gb_show_rom_error(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Error", text, nullptr);
}

// Zeroes the size first, so every null return carries size 0; a returned buffer comes from malloc
// and the caller frees it with std::free.
uint8_t* gb_prompt_for_rom(uint64_t* out_size) {
    *out_size = 0;
    // Unattended runs must never wait for a person.
    if (gb_platform_is_headless() || !display_available()) return nullptr;
    std::string path;
    if (!choose_file(&path)) return nullptr;

    // Only a regular file gets past the size check; a fifo cannot stall the start.
    const GBInputFile in = vexa_open_input_file(path.c_str());
    if (in.status == GBInputFileStatus::CannotOpen) return fail(nullptr, "Failed to open ROM file.");
    std::FILE* f = in.file;
    // The full 64-bit size is compared: 4 GiB + N bytes must not pass as N.
    struct stat st;
    // A null file covers the other open statuses; empty files and files larger than kMaxRomSize
    // are refused.
    if (!f || fstat(fileno(f), &st) != 0 || st.st_size < 1 || static_cast<uint64_t>(st.st_size) > kMaxRomSize) {
        return fail(f, "Invalid ROM file size.");
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    auto* image = static_cast<uint8_t*>(std::malloc(size));
    if (!image) return fail(f, "Failed to allocate memory for ROM.");
    // A short read fails as a whole; no partial image is returned.
    if (std::fread(image, 1, size, f) != size) {
        std::free(image);
        return fail(f, "Failed to read ROM file.");
    }
    std::fclose(f);
    *out_size = size;
    return image;
}

void gb_install_picked_image(GBContext* ctx, const uint8_t* image, uint64_t size) {
    // Nothing picked: the compiled-in image stays.
    if (!image || size == 0) return;
    // Checked before anything is loaded: another cartridge must never get the game's battery and clock files.
    if (!same_game(image, size)) {
        gb_show_rom_error("ROM file is not an Orlenvale image (header title differs).");
        return;
    }
    if (!gb_context_load_rom(ctx, image, size)) {
        gb_show_rom_error("Failed to allocate memory for ROM.");
        // A failed load restores the compiled-in image so the context is not left without a ROM.
        Orlenvale_init(ctx);
        return;
    }
    // The cartridge-type header byte at 0x147 is read only when the image is long enough to
    // contain it.
    if (size >= 0x148) ctx->mbc_type = image[0x147];
    gb_context_reset(ctx, true);
    // A same-titled image whose code differs from the translated code still runs, but through the
    // interpreter.
    if (!vexa_image_matches_translation(image, size)) {
        vexa_set_rom_code_interpreted(ctx, true);
        std::printf("[VEXA] The picked ROM's code differs from the translated code: it runs in the interpreter\n");
    }
}
