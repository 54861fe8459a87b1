// Readable journal files that the journal library did not open, and why:
// each is tried again alone once the walk's journal is closed, so that what
// it says of the file itself is told apart from what the process's limits
// did to the walk.
#pragma once

#include <cstddef>

#include "journal_snapshot.h"

constexpr char LEFT_OUT_DAMAGED = 'D';
constexpr char LEFT_OUT_UNSUPPORTED = 'U';

struct files_left_out {
    size_t descriptors = 0;    // opens alone: the descriptor limit kept it out
    size_t address_space = 0;  // opens alone: the address-space limit did
    // Refused alone, or given up during the walk though it did not change:
    // damaged, as it will be for every run.
    size_t damaged = 0;
    size_t unsupported = 0;  // refused alone: a format newer than the library's
    // Changed under the walk: a file that opens alone though no limit
    // explains why it was left out (renamed under the journal library's
    // listing), or one given up during the walk that has changed since the
    // listing (size, name) or is gone.
    size_t changed = 0;
    // The paths of the damaged and unsupported files, each after its kind
    // (LEFT_OUT_DAMAGED, LEFT_OUT_UNSUPPORTED) and ended by a NUL, in one
    // malloc()ed block; null when there are none.
    char *names = nullptr;
    size_t names_length = 0;
};

// Sorts the readable files of s that were not open once the journal was
// (note_opened_files), and those given up during the walk (open then, not
// held after: check_held_files); the journal must be closed by now. An
// active file that is refused may be one journald is creating: it counts as
// changed, unless `last_read` says no read follows and nothing wrote to it
// since the listing, when it is damaged like any other. Returns 0, or -1
// when memory ran out.
int sort_files_left_out(const journal_snapshot &s, bool last_read, files_left_out *out);
