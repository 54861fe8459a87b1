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
// Refused at open, active, and of no bytes at all or with a header that
// counts no entry: no entry is missing.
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

// The active files that the journal library gave up, or refused at open,
// on the walks of one query, with journald's appends to each as the
// listing of the walk that last met it saw them. journald writes an active
// file through its mapping, so each walk can meet one in the middle of an
// append (a rotation makes a new active file each time), or the same one
// in the middle of another append, or of one that journald, off the
// processor, has not gone on with. A file met so on the last walk, with no
// append since a walk met it before, is damaged. Past the room here a file
// is read again each time, which the query's limit on walks bounds.
struct given_up_files {
    struct file_id {
        dev_t dev;
        ino_t ino;
        bool tail_known;
        journal_tail tail;
    } ids[8];
    size_t count = 0;
    bool last_read = false;  // this walk is the query's last
    size_t met = 0;          // files met mid-append on this walk
};

// Whether an active file that the journal library gave up, or refused at
// open, may have been met in the middle of an append: it was not met so on
// an earlier walk of the query, or journald appended to it since, or this
// is not the query's last walk. Noted in given_up.
bool met_mid_append(given_up_files *given_up, const journal_file_state &f);

// Sorts the files of s that the walk did not read; the journal must be
// closed by now. given_up holds, and gets, the active files given up on
// this query's walks. Returns 0, or -1 when memory ran out.
int sort_files_left_out(const journal_snapshot &s, given_up_files *given_up, files_left_out *out);
