// The journal opened on the descriptors of the query's own listing, with
// sd_journal_open_files_fd(): the journal library reads exactly the files
// the listing opened, and owns their descriptors from then on.
#pragma once

#include <systemd/sd-journal.h>

#include <cstddef>

#include "files_left_out.h"
#include "journal_snapshot.h"

struct journal_opening {
    // Active files without a whole header that were written to a moment
    // later: journald is making them, and what they will hold is not known.
    size_t being_made = 0;
    // A file tried alone is no longer under its path: the journal changed.
    bool changed = false;
};

// Opens the journal on the files of s that were opened. When the journal
// library refuses them together, the file it refuses is found (the header
// check first, then each suspect alone; every file alone only when the
// header check finds none) and named in journal_file_state::refused, and
// the rest are opened. An active file refused while journald has it open
// for writing may be one it is making or appending to: given_up tells
// whether it was met so before in the query. Sets *j, or null when no file
// is left to read. Returns 0, or -1 when memory ran out.
int open_snapshot(journal_snapshot *s, given_up_files *given_up, sd_journal **j,
                  journal_opening *opening);
