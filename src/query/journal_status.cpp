/*
 * Condenses a query's report into the public status: counts first, then two sets of flags, of
 * which the notes depend on counts already stored in the status.
 */
#include "journal_status.h"

journal_status status_of(const query_report &r, bool read) {
    journal_status s = {};
    s.size = sizeof s;
    // Everything but the size stays zero here, so zero reads means that no query ran.
    if (!read) return s;
    s.reads = static_cast<uint32_t>(r.rereads + 1);
    s.entries_unreadable = r.unreadable;
    // A folder we may not list counts as one file, unreadable, so that the
    // counts alone tell how many of the files are readable.
    s.files_seen = r.files_seen + r.folders_unlistable;
    // With 5 files seen, 3 readable and 1 unlistable folder, this gives 3 unreadable of 6 seen,
    // which leaves the 3 readable.
    s.files_unreadable = r.files_seen - r.files_readable + r.folders_unlistable;
    s.files_descriptor_limit = r.files_descriptor_limit;
    s.files_address_space = r.files_address_space;
    s.files_damaged = r.files_damaged;
    s.files_unsupported = r.files_unsupported;
    s.incomplete = (r.unreadable > 0 ? JOURNAL_INCOMPLETE_ENTRIES : 0) |
                   (r.walk_failed ? JOURNAL_INCOMPLETE_WALK_ENDED : 0) |
                   (r.journal_changed ? JOURNAL_INCOMPLETE_CHANGED : 0) |
                   (r.files_descriptor_limit > 0 ? JOURNAL_INCOMPLETE_DESCRIPTORS : 0) |
                   (r.files_address_space > 0 ? JOURNAL_INCOMPLETE_ADDRESS_SPACE : 0);
    // Tests the status's own totals, so a lone unlistable folder raises the unreadable note and
    // rules out the no-files one.
    s.notes = (r.truncated ? JOURNAL_NOTE_TRUNCATED : 0) |
              (s.files_unreadable > 0 ? JOURNAL_NOTE_UNREADABLE_FILES : 0) |
              (r.files_damaged > 0 ? JOURNAL_NOTE_DAMAGED_FILES : 0) |
              (r.files_unsupported > 0 ? JOURNAL_NOTE_UNSUPPORTED_FILES : 0) |
              (s.files_seen == 0 && !r.journal_changed ? JOURNAL_NOTE_NO_FILES : 0);
    return s;
}
