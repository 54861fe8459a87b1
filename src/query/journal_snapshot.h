// The journal files of the local machine as listed at one moment, before the
// journal library opens them: what a walk is judged against afterwards
// (held_files.h), and what the caller may read.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>

struct journal_file_state {
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime;
    unsigned char folder;  // which of the listed folders holds it (snapshot_folder)
    bool active;           // named as a file journald still writes
    bool readable;         // by us
    bool opened;           // open in this process once the journal was (held_files.h)
    bool held;             // still open after the walk
    bool sorted;           // looked at as a file left out (files_left_out.h)
};

struct journal_snapshot {
    journal_file_state *files = nullptr;
    size_t count = 0;
    size_t capacity = 0;
    size_t readable = 0;          // files we may read
    size_t unlistable = 0;        // folders there that we may not list
    bool listing_failed = false;  // a listing broke off: what it held is unknown
    size_t *index = nullptr;      // by device and inode
    size_t slots = 0;
};

// The journal files that sd_journal_open(SD_JOURNAL_LOCAL_ONLY) can see:
// /run/log/journal and /var/log/journal, and their folders of this machine;
// a file reached by two paths (a root that links to the other) once.
// Returns 0, or -1 when memory ran out (the snapshot is then empty).
int take_snapshot(journal_snapshot *s);
void free_snapshot(journal_snapshot *s);

// The file of the snapshot with that device and inode, or null.
journal_file_state *find_file(const journal_snapshot &s, dev_t dev, ino_t ino);

// The path of folder `folder` into buf (64 bytes); false when the snapshot
// has no such folder.
bool snapshot_folder(unsigned char folder, char *buf);

// Whether a file's name is one that journald gives a journal file.
bool is_journal_name(const char *name);
