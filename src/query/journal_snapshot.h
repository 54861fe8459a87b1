// The journal files of the local machine, listed and opened by the query
// itself: the descriptors are handed to the journal library (journal_open.h),
// and what became of each is judged on them after the walk (held_files.h).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>

#include "journal_header.h"

// What the listing could do with a file.
enum file_access : unsigned char {
    FILE_OPENED,         // open as fd
    FILE_UNREADABLE,     // refused to us (EACCES, EPERM), or an open that failed otherwise
    FILE_NO_DESCRIPTOR,  // the descriptor limit (EMFILE, ENFILE)
};

struct journal_file_state {
    dev_t dev;
    ino_t ino;
    off_t size;   // at the listing
    size_t path;  // offset of its path in journal_snapshot::paths
    // Ours while it is not handed over; once the journal library took it,
    // the number it had then (the library may have closed it since).
    int fd;
    // The file offset set on our open file description right after the
    // open, the file's size plus a mark of the query's (one lseek from the
    // end gives both): the journal library reads by mapping and pread(),
    // which never move it, and another thread's open of the same file
    // starts at 0, so a descriptor with this offset is ours still. -1: none
    // could be set.
    off_t mark;
    file_access access;
    unsigned char folder;  // its folder in journal_snapshot::folders
    bool active;   // named as a file journald still writes
    bool xz;       // its header says it may hold XZ-compressed data
    bool handed;   // read by the journal library, which owns the descriptor
                   // unless journal_snapshot::descriptors_kept
    bool held;     // still open in the journal library after the walk
    char refused;  // 0, or why the journal library refused it (LEFT_OUT_*)
    // Where journald's appends to an active file stood at the listing;
    // tail_known is false for other files, and where it could not be read.
    bool tail_known;
    journal_tail tail;
};

// A folder of the listing, as it was once its names were read. An unlink
// or a rename in it changes its times, so that one look at it after the
// walk stands in for a look at each of its files, where it was settled:
// last changed in an earlier second than the listing, so that no later
// change can leave it with the same times.
struct listed_folder {
    char path[64];
    dev_t dev;
    ino_t ino;
    struct timespec modified;  // st_mtim
    struct timespec changed;   // st_ctim
    bool settled;
};

constexpr int MAX_FOLDERS = 4;

struct journal_snapshot {
    journal_file_state *files = nullptr;
    size_t count = 0;
    size_t capacity = 0;
    char *paths = nullptr;  // NUL-ended paths of the files
    size_t paths_length = 0;
    size_t paths_capacity = 0;
    size_t readable = 0;               // files not refused to us
    size_t unlistable = 0;             // folders we may not list
    size_t folders_no_descriptor = 0;  // folders not opened for the descriptor limit
    bool listing_failed = false;  // a listing broke off: what it held is unknown
    bool folders_changed = false;  // a name came or went while a folder was read
    listed_folder folders[MAX_FOLDERS] = {};
    int folder_count = 0;
    // The journal library opens the listed paths with descriptors of its
    // own (journal_open.h), beside ours where both fit; which files it gave
    // up cannot be told.
    bool descriptors_kept = false;
    size_t *index = nullptr;      // by device and inode
    size_t slots = 0;
};

// Lists and opens the journal files that sd_journal_open(SD_JOURNAL_LOCAL_ONLY)
// reads: the files directly in /run/log/journal and /var/log/journal and in
// their folders of this machine; a file reached by two paths (a root that
// links to the other) once. Each is opened O_RDONLY|O_CLOEXEC|O_NONBLOCK
// |O_NOCTTY and marked (journal_file_state::mark); `token` tells this
// query's marks from another's. Returns 0, or -1 when memory ran out (the
// snapshot is then empty, its descriptors closed).
int take_snapshot(journal_snapshot *s, unsigned token);
// Closes the descriptors that are still ours and releases the rest.
void free_snapshot(journal_snapshot *s);

// The file of the snapshot with that device and inode, or null.
journal_file_state *find_file(const journal_snapshot &s, dev_t dev, ino_t ino);

inline const char *path_of(const journal_snapshot &s, const journal_file_state &f) {
    return s.paths + f.path;
}

// Opens the file's path anew after the journal library closed our
// descriptor (a file tried alone), and marks it; false when the path no
// longer names the same file.
bool reopen_file(const journal_snapshot &s, journal_file_state *f);

// Whether a file's name is one that journald gives a journal file.
bool is_journal_name(const char *name);
