#include "journal_access.h"

#include "journal_snapshot.h"
#include "messages.h"

journal_access access_from(size_t files, size_t readable, size_t unlistable) {
    // A folder we may not list may hold files: it counts as one unreadable.
    return {files + unlistable, files - readable + unlistable};
}

journal_access check_journal_access() {
    journal_access access = {0, 0};
    // A listing that runs while journald renames a file (rotation) may see
    // it under neither name; with nothing found, a second look settles it.
    for (int look = 0; look < 2 && access.files == 0; look++) {
        journal_snapshot s;
        if (take_snapshot(&s, 1) == 0) access = access_from(s.count, s.readable, s.unlistable);
        free_snapshot(&s);
    }
    return access;
}

bool report_journal_access(const journal_access &access, bool entries_shown) {
    if (access.files == 0) {
        // The entries came from some file, whatever a listing raced by
        // rotation and vacuuming saw.
        if (entries_shown) return false;
        report_no_journal_files();
    } else if (access.unreadable == access.files) {
        report_no_file_readable();
    } else if (access.unreadable > 0) {
        report_files_unreadable(access.unreadable, access.files);
    } else {
        return false;
    }
    return true;
}
