/*
 * Starts a child by one of two routes and turns its end into a single number. Without a hook,
 * posix_spawn opens the output files through file actions; with one, fork leaves room to run code
 * in the child before execv. Both routes take the program as a path, without a PATH search, and a
 * started child stays a zombie after it ends until wait_program reaps it.
 */
#include "run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace {

// The pointers reach into argv's own strings, so argv must stay alive and unchanged while they are
// used; the closing null ends the list for exec.
std::vector<char *> argv_pointers(const std::vector<std::string> &argv) {
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

constexpr int OUTPUT_FLAGS = O_WRONLY | O_CREAT | O_TRUNC;

pid_t spawn(const std::string &program, std::vector<char *> &args, const program_output &output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.stdout_path.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.stdout_path.c_str(),
                                         OUTPUT_FLAGS, 0644);
    if (!output.stderr_path.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, output.stderr_path.c_str(),
                                         OUTPUT_FLAGS, 0644);
    pid_t child = -1;
    const int rc = posix_spawn(&child, program.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? child : -1;
}

// In the child: fd becomes the file at path, when one is named.
bool redirect(int fd, const std::string &path) {
    if (path.empty()) return true;
    const int opened = open(path.c_str(), OUTPUT_FLAGS, 0666);
    return opened >= 0 && dup2(opened, fd) >= 0 && close(opened) == 0;
}

}  // namespace

pid_t start_program(const std::string &program, const std::vector<std::string> &argv,
                    const program_output &output, const pre_exec_hook &hook) {
    std::vector<char *> args = argv_pointers(argv);
    if (!hook) return spawn(program, args, output);
    const pid_t child = fork();
    // The parent leaves here with the pid, or with -1 when fork failed. What follows runs in the
    // child, which leaves by _exit so that the parent's exit handlers and unflushed stdio buffers
    // are not run a second time.
    if (child != 0) return child;
    if (!redirect(STDOUT_FILENO, output.stdout_path) ||
        !redirect(STDERR_FILENO, output.stderr_path))
        _exit(125);
    if (!hook()) _exit(126);
    execv(program.c_str(), args.data());
    _exit(127);
}

int wait_program(pid_t child) {
    if (child < 0) return 127;
    int status = 0;
    // A signal handler can interrupt the wait, so EINTR only repeats it.
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    // An exit with 3 gives 3; a death by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int run_program(const std::string &program, const std::vector<std::string> &argv,
                const program_output &output, const pre_exec_hook &hook) {
    return wait_program(start_program(program, argv, output, hook));
}

pre_exec_hook with_limits(std::vector<resource_limit> limits) {
    // The limits are captured by copy because the hook outlives this call; once set, they survive
    // execv.
    return [limits]() {
        for (const resource_limit &l : limits) {
            const struct rlimit r = {l.soft, l.hard};
            if (setrlimit(l.resource, &r) != 0) return false;
        }
        return true;
    };
}
