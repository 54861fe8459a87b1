// Every message the command line prints, in one place, so that README and
// pidjournal(1) can list them exactly as printed.
#pragma once

#include <cstddef>

// Standard output.
void print_help(const char *name);
void print_version();
// On a terminal, when no entry was shown, so that "found nothing" does not
// look like "did nothing".
void print_no_entries();

// Standard error. The first three keep their exact bytes: callers match
// them.
void report_usage(const char *name);
void report_invalid_pid();
void report_out_of_memory();
// The text (or help) could not be written; error is the errno of the write.
void report_write_error(int error);
// Journal files missing or unreadable (see status_notice.h).
void report_no_journal_files();
void report_no_file_readable();
void report_files_unreadable(size_t unreadable, size_t files);
// The text is incomplete (see status_notice.h).
void report_unreadable_entries(size_t unreadable, bool walk_failed);
void report_walk_failed();
// The journal changed under every one of `reads` walks.
void report_journal_kept_changing(int reads);
// Readable journal files that the journal library did not open for a limit
// of this process (why: "the descriptor limit", "the address-space limit").
void report_files_left_out(size_t left_out, size_t readable, const char *why);
// A journal file the journal library refuses on its own, as it will on
// every run: damaged, or of a newer format than it reads.
void report_damaged_file(const char *path);
void report_unsupported_file(const char *path);

// Whether standard output took everything printed to it through stdio.
bool stdout_flushed();
