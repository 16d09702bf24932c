/*
 * Starts the game executable fixed at build time as a headless child process confined to a scratch
 * directory, with display and benchmark variables removed and dummy SDL drivers, so a run opens no
 * window and keeps its files in that directory.
 */
#include "game_run.h"

const char* game_executable() {
#ifdef ORLENVALE_GAME
    return ORLENVALE_GAME;
#else
    return nullptr;
#endif
}

ProcessResult run_game(const ScratchDir& dir, std::vector<std::string> args) {
    if (!game_executable()) return {};
    std::vector<std::string> env = current_environment();
    unset_environment(&env, {"DISPLAY", "WAYLAND_DISPLAY", "CORVALUX_BENCHMARK"});
    override_environment(&env, {"HOME=" + dir.path(), "XDG_DATA_HOME=" + dir.file("xdg-data"),
                                "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "LSAN_OPTIONS=detect_leaks=0"});
    args.insert(args.begin(), {"--headless", "--save-dir", dir.path()});
    return run_process(game_executable(), args, env, dir.path());
}
