/*
 * pidjournal: read what one process has written to the systemd journal.
 *
 * Conventions:
 * - journal_get_by_pid() returns a NUL-terminated text allocated with malloc().
 *   The caller owns it and releases it with journal_free() (or free()).
 * - NULL means only that memory ran out (here or inside the journal library).
 *   When there is nothing to show (the process never logged, the journal
 *   cannot be opened, the id is not positive) the result is an empty text:
 *   a valid pointer to a lone NUL, which must be released like any other.
 * - journal_free() accepts NULL and then does nothing.
 * - The functions keep no state between calls and may be called from several
 *   threads at once; each call opens and closes its own journal handle.
 * - A query runs on the calling thread and makes no thread of its own.
 * - Timestamps are rendered in the process's local time zone (TZ).
 * - The text holds the logged bytes unchanged but for NUL, which becomes a
 *   space: control characters and escape sequences that any process can
 *   log included. A host that shows it on a terminal escapes them first,
 *   as the pidjournal command does there.
 * - Entries the journal library cannot read (a journal rotated or vacuumed
 *   under the reader, a damaged file) are left out whole, and the text
 *   does not say so; a walk that ends on an error stops there.
 *   journal_get_by_pid2() says whether the text is whole, and if not, why.
 * - A journal file removed, cut or deallocated during the walk (a vacuum)
 *   makes the call discard the walk and read the journal again, three times
 *   in all; see journal_get_by_pid(3).
 * - A journal file that shrinks while mapped raises SIGBUS on reading past
 *   its end. The library installs no signal handler; a host that must
 *   survive it maps a zero page over the faulting page in its own.
 * - libsystemd can abort on its own assertions when a file changes under a
 *   reader in some ways; a host that must survive that runs the query in a
 *   child process.
 * - While it runs, a call holds one file descriptor per journal file (with
 *   libsystemd 247, two where they fit, the library's beside the query's,
 *   and a file the library gives up during the walk goes unseen). Journal
 *   files the journal library cannot open or map (permissions, descriptors,
 *   memory) are left out of the text (journal_get_by_pid2() counts them). The
 *   library never changes process-wide limits: a host on a machine with many
 *   journal files raises its own soft RLIMIT_NOFILE first, as the pidjournal
 *   command does.
 */
#ifndef PIDJOURNAL_H
#define PIDJOURNAL_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define PIDJOURNAL_API __attribute__((visibility("default")))
#else
#define PIDJOURNAL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One line per journal entry whose _PID equals pid, oldest first:
 * "[YYYY-MM-DD HH:MM:SS] IDENTIFIER: MESSAGE\n". The budget is 2,000,000
 * bytes, counted before each entry starts: an entry that starts below it
 * keeps its whole header and identifier (so a long identifier can take the
 * text past the budget), its message (or raw fields) is cut where the text
 * reaches the budget, no entry starts after that, and "[output truncated]\n"
 * follows. */
PIDJOURNAL_API char *journal_get_by_pid(int pid);

/* Releases a text returned by journal_get_by_pid() or journal_get_by_pid2().
 * NULL is a no-op. */
PIDJOURNAL_API void journal_free(char *text);

/* What a query found besides its text (journal_get_by_pid2()). The layout
 * only grows: later versions add fields at the end, never move one, and
 * a library fills only what both it and the caller know (see `size`).
 * Counts are of journal files by device and inode, once each. */
struct journal_status {
    /* Bytes of this struct that the library filled: the smaller of the
     * caller's status_size and its own sizeof(struct journal_status). A
     * field past it was not written. */
    uint32_t size;
    /* JOURNAL_INCOMPLETE_* bits: why entries that this run could have read
     * are missing from the text. 0: the text is whole, for the files the
     * caller may read and the journal library can read. */
    uint32_t incomplete;
    /* JOURNAL_NOTE_* bits: what the text leaves out by its nature. */
    uint32_t notes;
    /* Walks over the journal: 1, or more when the journal changed under one
     * and it was read again; 0 when nothing was read (pid not positive). */
    uint32_t reads;
    uint64_t entries_unreadable;     /* left out whole: JOURNAL_INCOMPLETE_ENTRIES */
    uint64_t files_seen;             /* journal files of the local machine, and
                                      * folders that cannot be listed, as one */
    uint64_t files_unreadable;       /* by the caller (permission), folders too */
    uint64_t files_descriptor_limit; /* left out: JOURNAL_INCOMPLETE_DESCRIPTORS */
    uint64_t files_address_space;    /* left out: JOURNAL_INCOMPLETE_ADDRESS_SPACE */
    uint64_t files_damaged;          /* refused: JOURNAL_NOTE_DAMAGED_FILES */
    uint64_t files_unsupported;      /* newer format: JOURNAL_NOTE_UNSUPPORTED_FILES */
};

/* Entries the journal library returned an error for were left out. */
#define JOURNAL_INCOMPLETE_ENTRIES 0x01u
/* The walk stopped on an error: later entries may be missing. */
#define JOURNAL_INCOMPLETE_WALK_ENDED 0x02u
/* The journal changed under every read (a file vacuumed or cut while it was
 * read): the text is the last read's, and may miss entries. */
#define JOURNAL_INCOMPLETE_CHANGED 0x04u
/* Readable files left out for the descriptor limit (RLIMIT_NOFILE). */
#define JOURNAL_INCOMPLETE_DESCRIPTORS 0x08u
/* Readable files left out for the address-space limit (RLIMIT_AS). */
#define JOURNAL_INCOMPLETE_ADDRESS_SPACE 0x10u

/* The text reached the budget and ends with "[output truncated]\n". */
#define JOURNAL_NOTE_TRUNCATED 0x01u
/* Journal files (or folders) the caller may not read were left out. */
#define JOURNAL_NOTE_UNREADABLE_FILES 0x02u
/* Files the journal library refuses, as it will on every run, were left
 * out (damaged; journald names such files *.journal~). */
#define JOURNAL_NOTE_DAMAGED_FILES 0x04u
/* Files of a newer format than the journal library reads were left out. */
#define JOURNAL_NOTE_UNSUPPORTED_FILES 0x08u
/* There are no journal files at all. */
#define JOURNAL_NOTE_NO_FILES 0x10u

/* journal_get_by_pid(), and in *status what the query found: pass
 * sizeof(struct journal_status) as status_size. The text is the same as
 * journal_get_by_pid() returns; NULL still means only that memory ran out,
 * and *status is then left as it was. A NULL status does nothing more
 * than journal_get_by_pid(). The query lists and opens the journal files
 * itself and hands the descriptors to the journal library
 * (sd_journal_open_files_fd()); a file the library gives up during the
 * walk is told by its descriptor, marked with a file offset of the query's
 * own, whatever other threads hold. Since version 0.2 (PIDJOURNAL_1). */
PIDJOURNAL_API char *journal_get_by_pid2(int pid, struct journal_status *status,
                                         size_t status_size);

#ifdef __cplusplus
}
#endif

#endif /* PIDJOURNAL_H */
