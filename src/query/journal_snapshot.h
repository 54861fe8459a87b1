// What the journal files of the local machine looked like at one moment, so
// that a walk can tell whether the journal changed under it in a way that
// can put bytes into the text that were never logged.
#pragma once

#include <sys/types.h>

#include <cstddef>

struct journal_file_state {
    dev_t dev;
    ino_t ino;
    off_t size;
    blkcnt_t blocks;  // allocated 512-byte blocks
    bool archived;    // named as journald names a file it has archived
    bool readable;    // by us, when the snapshot was asked to look
};

struct journal_snapshot {
    journal_file_state *files = nullptr;
    size_t count = 0;
    size_t capacity = 0;
    size_t readable = 0;      // files we may read, when the snapshot looked
    size_t unlistable = 0;    // folders there that we may not list
    size_t *index = nullptr;  // by device and inode
    size_t slots = 0;
};

// The journal files that sd_journal_open(SD_JOURNAL_LOCAL_ONLY) can see:
// /run/log/journal and /var/log/journal, and their folders of this machine.
// With note_readable, whether we may read each one. Returns 0, or -1 when
// memory ran out (the snapshot is then empty).
int take_snapshot(journal_snapshot *s, bool note_readable);
void free_snapshot(journal_snapshot *s);

// Whether something happened between the two snapshots that makes a walk
// taken in between untrustworthy: a file removed (a vacuum unlinks a file,
// then deallocates it, so a reader's mapping reads zeros), a file that
// shrank (its mapping faults or reads zeros), or an archived file that lost
// blocks. Growth and new files are journald writing and rotating; an active
// file losing blocks is journald punching out the unused tail as it
// archives the file, which no reader reads.
bool journal_changed(const journal_snapshot &before, const journal_snapshot &after);

// How many files of the snapshot that we may read this process does not
// hold open; the snapshot must have noted readability. Only meaningful in a
// single-threaded process that holds an open journal and no other journal
// files.
size_t files_not_open(const journal_snapshot &s);
