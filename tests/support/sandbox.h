// A private mount namespace in which the local journal is exactly what the
// test puts there: tmpfs on /run and /var/log, and a machine id of our own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "export_format.h"
#include "run_program.h"

#define SANDBOX_MACHINE_ID "5f3c2a1b9d8e4f70a6b5c4d3e2f10987"
constexpr const char *MACHINE_ID = SANDBOX_MACHINE_ID;
constexpr const char *PERSISTENT_DIR = "/var/log/journal/" SANDBOX_MACHINE_ID;
constexpr const char *VOLATILE_DIR = "/run/log/journal/" SANDBOX_MACHINE_ID;
// Scratch files of the tests: inputs, captured output.
constexpr const char *FIXTURE_DIR = "/run/pidjournal-fixtures";

// FIXTURE_DIR/name.
std::string fixture_path(const std::string &name);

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

// Punches holes where a journal file is all zeros: journal files are
// preallocated in 8 MiB steps, which a fixture of many files on tmpfs would
// otherwise hold in memory.
void make_sparse(const std::string &path);

// Writes content with holes where it is all zeros, as make_sparse leaves a
// file: for many copies of one journal file.
void write_sparse_file(const std::string &path, const std::string &content);

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &content);
