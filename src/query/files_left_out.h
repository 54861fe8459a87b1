// The journal files that a walk did not read, and why: known from the
// listing (limits, refusals at open) and from the files the journal
// library gave up during the walk (held_files.h).
#pragma once

#include <cstddef>

#include "journal_snapshot.h"
#include "query_result.h"

// Refused at open, active and shorter than a header (or without its hash
// tables), and written to a moment later: journald is making it.
constexpr char LEFT_OUT_BEING_MADE = 'M';
// Refused at open, active and of no bytes at all: no entry is missing.
constexpr char LEFT_OUT_EMPTY = 'E';
// Refused at open, and no longer as listed (unlinked, resized): changed.
constexpr char LEFT_OUT_CHANGED = 'C';

struct files_left_out {
    // Files (and folders) the descriptor limit kept from being opened.
    size_t descriptors = 0;
    // Given up during the walk under an address-space limit.
    size_t address_space = 0;
    // Refused at open, or given up during the walk though it did not
    // change: damaged, as it will be for every run.
    size_t damaged = 0;
    size_t unsupported = 0;  // refused at open: a format newer than the library's
    // Given up during the walk and changed since the listing (size, name),
    // or gone: the walk is read again.
    size_t changed = 0;
    // The paths of the damaged and unsupported files, each after its kind
    // (LEFT_OUT_DAMAGED, LEFT_OUT_UNSUPPORTED) and ended by a NUL, in one
    // malloc()ed block; null when there are none.
    char *names = nullptr;
    size_t names_length = 0;
};

// The active files that the journal library gave up, unchanged, on the
// earlier walks of one query, with journald's appends to each as the
// listing of that walk saw them. Each walk can meet a different one in the
// middle of an append (a rotation makes a new active file), or the same
// one in the middle of another append: one given up again with no append
// between the two listings is damaged. Past the room here a file is read
// again each time, which the query's limit on walks bounds.
struct given_up_files {
    struct file_id {
        dev_t dev;
        ino_t ino;
        bool tail_known;
        journal_tail tail;
    } ids[8];
    size_t count = 0;
};

// Sorts the files of s that the walk did not read; the journal must be
// closed by now. given_up holds, and gets, the active files given up on
// this query's walks. Returns 0, or -1 when memory ran out.
int sort_files_left_out(const journal_snapshot &s, given_up_files *given_up, files_left_out *out);
