#include "status_notice.h"

#include <cstring>

#include "messages.h"
#include "query_result.h"

namespace {

// A file name is shown as text: a byte that a terminal would act on
// becomes '?'.
void printable(const char *name, char *out, size_t size) {
    size_t n = 0;
    for (; name[n] != '\0' && n + 1 < size; n++) {
        const unsigned char c = static_cast<unsigned char>(name[n]);
        out[n] = c < 0x20 || c == 0x7f ? '?' : name[n];
    }
    out[n] = '\0';
}

// The journal library leaves out what the caller may not read without a
// word, so an empty text must not pass for a process that never logged.
void report_access(const journal_status &s, bool entries_shown) {
    if (s.files_seen == 0) {
        // The entries came from some file, whatever a listing raced by
        // rotation and vacuuming saw.
        if (!entries_shown) report_no_journal_files();
    } else if (s.files_unreadable == s.files_seen) {
        report_no_file_readable();
    } else if (s.files_unreadable > 0) {
        report_files_unreadable(s.files_unreadable, s.files_seen);
    }
}

// Damaged or of a newer format: so before this run and after it, so it does
// not make the run fail.
void report_refused(const char *refused, size_t length) {
    for (size_t at = 0; at < length;) {
        const char kind = refused[at];
        const char *path = refused + at + 1;
        char shown[4096];
        printable(path, shown, sizeof shown);
        if (kind == LEFT_OUT_DAMAGED)
            report_damaged_file(shown);
        else
            report_unsupported_file(shown);
        at += 1 + strlen(path) + 1;
    }
}

// A file cut under a walk (a fault the guard mended) shows as a change: the
// walk was read again, or the change is what the notice says. The files a
// limit of this process kept out are missing from this run only.
void report_incomplete(const journal_status &s) {
    const size_t readable = s.files_seen - s.files_unreadable;
    if ((s.incomplete & JOURNAL_INCOMPLETE_CHANGED) != 0) {
        report_journal_kept_changing(static_cast<int>(s.reads));
    } else if ((s.incomplete & JOURNAL_INCOMPLETE_ENTRIES) != 0) {
        report_unreadable_entries(s.entries_unreadable,
                                  (s.incomplete & JOURNAL_INCOMPLETE_WALK_ENDED) != 0);
    } else if ((s.incomplete & JOURNAL_INCOMPLETE_WALK_ENDED) != 0) {
        report_walk_failed();
    } else {
        if ((s.incomplete & JOURNAL_INCOMPLETE_DESCRIPTORS) != 0)
            report_files_left_out(s.files_descriptor_limit, readable, "the descriptor limit");
        if ((s.incomplete & JOURNAL_INCOMPLETE_ADDRESS_SPACE) != 0)
            report_files_left_out(s.files_address_space, readable, "the address-space limit");
    }
}

}  // namespace

int report_status(const journal_status &status, bool entries_shown, const char *refused,
                  size_t refused_length) {
    report_access(status, entries_shown);
    report_refused(refused, refused_length);
    report_incomplete(status);
    return status.incomplete != 0 ? 1 : 0;
}
