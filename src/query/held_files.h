// What became of the journal files during a walk, judged on the query's own
// descriptors while the journal is still open: the journal library closes
// the descriptor of a file it gives up, and a descriptor that still carries
// our mark (journal_file_state::mark) is the one we handed it.
#pragma once

#include "journal_snapshot.h"

struct held_files {
    // A file held open was unlinked (a vacuum unlinks, then deallocates, so
    // a reader's mapping may read zeros), or is now shorter than the end of
    // its last object (cut: its mapping faults or reads zeros). Giving back
    // unused space, as journald does when it archives a file, is neither.
    bool destroyed = false;
    // A file the listing saw active is no longer under its name: journald
    // rotated during the walk.
    bool rotated = false;
};

// Marks the files the journal library still holds (journal_file_state::held)
// and judges them. A file handed over and not held was given up during the
// walk, without an error to its caller: files_left_out.h sorts those. With
// look_for_rotation, also whether an active file was archived (one stat per
// active file: only worth it where a rotation matters).
held_files check_held_files(journal_snapshot *s, bool look_for_rotation);
