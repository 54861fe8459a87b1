/* The public header of version 0.1, kept as it was released: a host built
 * against it must link and run against every later library. */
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
 * - Timestamps are rendered in the process's local time zone (TZ).
 * - The text holds the logged bytes unchanged but for NUL, which becomes a
 *   space: control characters and escape sequences that any process can
 *   log included. A host that shows it on a terminal escapes them first,
 *   as the pidjournal command does there.
 * - Entries the journal library cannot read (a journal rotated or vacuumed
 *   under the reader, a damaged file) are left out whole, and the text
 *   does not say so; a walk that ends on an error stops there.
 * - A journal file removed, cut or deallocated during the walk (a vacuum)
 *   makes the call discard the walk and read the journal again, three times
 *   in all; see journal_get_by_pid(3).
 * - A journal file that shrinks while mapped raises SIGBUS on reading past
 *   its end. The library installs no signal handler; a host that must
 *   survive it maps a zero page over the faulting page in its own.
 * - libsystemd can abort on its own assertions when a file changes under a
 *   reader in some ways; a host that must survive that runs the query in a
 *   child process.
 * - While it runs, a call holds one file descriptor per journal file. Journal
 *   files the journal library cannot open or map (permissions, descriptors,
 *   memory) are left out of the text without a word, as journalctl does. The
 *   library never changes process-wide limits: a host on a machine with many
 *   journal files raises its own soft RLIMIT_NOFILE first, as the pidjournal
 *   command does.
 */
#ifndef PIDJOURNAL_H
#define PIDJOURNAL_H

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

/* Releases a text returned by journal_get_by_pid(). NULL is a no-op. */
PIDJOURNAL_API void journal_free(char *text);

#ifdef __cplusplus
}
#endif

#endif /* PIDJOURNAL_H */
