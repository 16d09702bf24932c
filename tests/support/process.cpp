/*
 * Runs a child program with a given argument list, environment and working directory, collects its
 * stdout and stderr through pipes and returns them with its exit code. Helpers copy and edit
 * environment lists, make a scratch directory that is removed on destruction, check whether files
 * exist and count substrings. run_process waits at most the watchdog time and kills a child that
 * runs past it.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>

extern char** environ;

namespace {

// A hung child must not hang the suite; this bounds the wait, it measures nothing.
constexpr auto kWatchdog = std::chrono::seconds(120);

}  // namespace

// If the directory cannot be made, path_ falls back to /tmp, which the destructor then leaves
// alone.
ScratchDir::ScratchDir() {
    char templ[] = "/tmp/orlenvale-test-XXXXXX";
    const char* made = mkdtemp(templ);
    path_ = made ? made : "/tmp";
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    if (path_ != "/tmp") std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> current_environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    return env;
}

// Matches NAME= as a prefix, so removing FOO leaves FOOBAR entries alone and removes every
// duplicate of FOO.
void unset_environment(std::vector<std::string>* env, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const std::string prefix = name + "=";
        std::erase_if(*env, [&](const std::string& existing) { return existing.rfind(prefix, 0) == 0; });
    }
}

// Any earlier entry with the same name is removed first, so each overridden name ends up in the
// list once.
void override_environment(std::vector<std::string>* env, const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
        unset_environment(env, {entry.substr(0, entry.find('='))});
        env->push_back(entry);
    }
}

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, const std::string& cwd) {
    // The string vectors own the text; argv and envp point into them, so both must stay alive
    // until the spawn call returns.
    std::vector<std::string> argv_storage = {program};
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    std::vector<std::string> env_storage = env;
    std::vector<char*> argv, envp;
    for (std::string& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);

    ProcessResult result;
    int out[2], err[2];
    // O_CLOEXEC keeps the pipe ends out of the child; only the copies made onto stdout and stderr
    // survive there.
    if (pipe2(out, O_CLOEXEC) != 0) return result;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    // posix_spawnp searches the parent's PATH; tests that change PATH pass absolute programs.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write ends at once so its reads see end-of-file when the child exits;
    // otherwise the loop would wait for the watchdog.
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(out[0]);
        close(err[0]);
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + kWatchdog;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_fds = 2;
    // Both pipes are drained together, so a child that fills one pipe is never stuck while the
    // other is being read.
    while (open_fds > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Once the deadline has passed the child is killed, and output still unread is dropped.
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof(buf));
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    for (pollfd& p : fds) {
        if (p.fd >= 0) close(p.fd);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal, the watchdog kill included, leaves exit_code at its default.
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    // The search resumes after the whole match, so overlaps are not counted: "aaa" holds "aa"
    // once.
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}
