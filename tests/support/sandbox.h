// A private mount namespace in which the local journal is exactly what the
// test puts there: tmpfs on /run and /var/log, and a machine id of our own.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "export_format.h"

#define SANDBOX_MACHINE_ID "5f3c2a1b9d8e4f70a6b5c4d3e2f10987"
constexpr const char *MACHINE_ID = SANDBOX_MACHINE_ID;
constexpr const char *PERSISTENT_DIR = "/var/log/journal/" SANDBOX_MACHINE_ID;
constexpr const char *VOLATILE_DIR = "/run/log/journal/" SANDBOX_MACHINE_ID;

// Moves the whole process into the sandbox; must run before any thread
// starts. As a normal user it takes a user namespace too. Exits the process
// with a message when the sandbox cannot be made: such a run must not pass.
void enter_journal_sandbox();

// True when the sandbox runs in a user namespace (the caller is not root).
bool sandbox_in_user_namespace();

// Empties both journal directories.
void reset_journal();

// Writes the entries as one journal file DIR/NAME.journal with
// systemd-journal-remote; DIR defaults to the persistent directory.
void add_journal_file(const std::string &name, const std::vector<journal_entry> &entries,
                      const std::string &dir = PERSISTENT_DIR);

// The same from an export stream as it stands.
void add_journal_export(const std::string &name, const std::string &stream,
                        const std::string &dir = PERSISTENT_DIR);

// Runs program with argv (argv[0] included, and it need not be the path)
// and waits; returns the exit status, or 128 + signal. Output goes to the
// given files when they are named.
int run_program(const std::string &program, const std::vector<std::string> &argv,
                const std::string &stdout_path = "", const std::string &stderr_path = "");

// run_program in two halves: start_program returns the child's pid (-1 when
// it could not be started), wait_program its status as run_program does.
pid_t start_program(const std::string &program, const std::vector<std::string> &argv,
                    const std::string &stdout_path, const std::string &stderr_path);
int wait_program(pid_t child);

struct resource_limit {
    int resource;  // RLIMIT_AS, RLIMIT_NOFILE, ...
    rlim_t soft;
    rlim_t hard;
};

// run_program with the given limits set in the child before it execs.
int run_limited(const std::string &program, const std::vector<std::string> &argv,
                const std::vector<resource_limit> &limits, const std::string &stdout_path,
                const std::string &stderr_path);

// Punches holes where a journal file is all zeros: journal files are
// preallocated in 8 MiB steps, which a fixture of many files on tmpfs would
// otherwise hold in memory.
void make_sparse(const std::string &path);

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &content);
