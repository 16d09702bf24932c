/*
 * Builds the child's environment from the current one, without display variables, the headless
 * switch, FAKE_GAME_SERIAL or FAKE_GAME_CGB, with HOME and the XDG directories in the scratch
 * directory and dummy SDL drivers, then runs the program there.
 */
#include "game_process.h"

ProcessResult run_game(const ScratchDir& dir, const std::vector<std::string>& args, const RunOptions& options) {
    std::vector<std::string> env = current_environment();
    unset_environment(&env, {"DISPLAY", "WAYLAND_DISPLAY", "CORVALUX_BENCHMARK", "FAKE_GAME_SERIAL", "FAKE_GAME_CGB"});
    override_environment(&env, {
                                   "HOME=" + dir.path(),
                                   "XDG_DATA_HOME=" + dir.file("xdg-data"),
                                   "XDG_CONFIG_HOME=" + dir.file("xdg-config"),
                                   "SDL_VIDEODRIVER=dummy",
                                   "SDL_AUDIODRIVER=dummy",
                                   // SDL keeps process-wide allocations to the end: not leaks of ours.
                                   "LSAN_OPTIONS=detect_leaks=0",
                               });
    if (!options.path.empty()) override_environment(&env, {"PATH=" + options.path});
    // Applied last, so a case's own entries replace the defaults above, such as
    // SDL_VIDEODRIVER=dummy.
    override_environment(&env, options.env);
    return run_process(options.program.empty() ? ORLENVALE_FAKE_GAME : options.program, args, env, dir.path());
}
