// Running a program from a test: its argv, its standard streams, and
// whatever the child must do before it execs (limits, credentials, a pipe
// as standard output, a signal disposition).
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// Runs in the child after its output files are open and before it execs;
// returning false ends the child with status 126.
using pre_exec_hook = std::function<bool()>;

struct program_output {
    std::string stdout_path;  // empty: the caller's standard output
    std::string stderr_path;  // empty: the caller's standard error
};

// Starts program with argv (argv[0] included; it need not be the path);
// returns the child's pid, or -1 when it could not be started. Without a
// hook the child is spawned (posix_spawn copies no page tables, which
// matters for tests that hold large fixtures in memory).
pid_t start_program(const std::string &program, const std::vector<std::string> &argv,
                    const program_output &output = {}, const pre_exec_hook &hook = nullptr);

// The child's exit status, or 128 + the signal that ended it; 127 for a
// child that never started.
int wait_program(pid_t child);

// start_program, then wait_program.
int run_program(const std::string &program, const std::vector<std::string> &argv,
                const program_output &output = {}, const pre_exec_hook &hook = nullptr);

struct resource_limit {
    int resource;  // RLIMIT_AS, RLIMIT_NOFILE, ...
    rlim_t soft;
    rlim_t hard;
};

// A hook that sets the limits in the child.
pre_exec_hook with_limits(std::vector<resource_limit> limits);
