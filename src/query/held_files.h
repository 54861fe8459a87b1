// What became of the journal files after a walk, judged on the files this
// thread holds open while the journal is still open: the journal library
// keeps a descriptor for every file it opened, so a file that changed under
// the walk is among them, whether or not the listing before saw it.
#pragma once

#include "journal_snapshot.h"
#include "own_descriptors.h"

struct held_files {
    // A file held open was unlinked (a vacuum unlinks, then deallocates, so
    // a reader's mapping may read zeros), or is now shorter than the end of
    // its last object (cut: its mapping faults or reads zeros). Giving back
    // unused space, as journald does when it archives a file, is neither.
    bool destroyed = false;
    // A file the snapshot saw active is now named as an archive: journald
    // rotated during the walk.
    bool rotated = false;
    // Our descriptors could not be listed: nothing can be told.
    bool unread = false;
};

// Marks the files of s open on this thread once the journal is open
// (journal_file_state::opened), the host's descriptors left out. Returns
// false when our descriptors could not be listed.
bool note_opened_files(const journal_snapshot &s, host_descriptors host);

// After the walk, with the journal still open: marks the files still held
// (journal_file_state::held) and judges what happened to them. A file open
// before the walk and not held after it was given up by the journal library,
// which goes on without its later entries and no error to its caller:
// files_left_out.h sorts those.
//
// Run on a thread with a table of its own (own_descriptors.h), the files
// held are exactly the journal library's. Elsewhere descriptors of other
// threads are seen too, and matched by device and inode only, never read:
// another thread's handle on the same file makes it count as open (so a
// file left out or given up may be missed, never one that was open called
// missing), and one on a vacuumed file as destroyed (a read more than
// needed).
// With look_for_rotation, also whether an active file was archived (one
// readlink per active file held: only worth it where a rotation matters).
held_files check_held_files(const journal_snapshot &s, bool look_for_rotation,
                            host_descriptors host);

// Whether a file of `size` bytes holds every object its header names: the
// file is open as fd, with that device and inode. Exposed for the tests.
bool holds_its_objects(int fd, off_t size);
