// The query behind journal_get_by_pid(); the command line calls it directly.
#pragma once

#include <cstddef>

// Returns a malloc()ed text with one line per entry of the process, oldest
// first; an empty text when there is nothing to show; null only when memory
// ran out.
char *journal_get_by_pid_impl(int pid);

// Where one entry lies in the text. [start, body) is the header, with the
// identifier and its ": " when there is one; [body, end) is what was logged
// (the message or the raw fields); [end, next entry's start) is the entry's
// own "\n", or nothing when the budget cut it short.
struct entry_span {
    size_t start;
    size_t body;
    size_t end;
};

// What the command line asks of a query besides its text.
struct query_options {
    // The entries' spans in the text, for the terminal layout.
    bool want_spans = false;
    // The journal files seen, those we may read, and how many of those the
    // journal library left out at open, seen through /proc/self/fd: fair
    // only in a single-threaded process.
    bool count_files_not_open = false;
};

// What a query found besides its text, for the command line.
struct query_report {
    // Entries the journal library could not read (it returned an error
    // other than "no such field"); they are left out of the text whole.
    size_t unreadable = 0;
    // The walk ended on a failed step, so later entries may be missing.
    bool walk_failed = false;
    // Walks discarded because the journal changed under them (a file
    // removed, cut or deallocated), and whether it still changed under the
    // last one, whose text may then hold bytes that were never logged.
    int rereads = 0;
    bool journal_changed = false;
    // The journal files seen, those readable, and of them those not open,
    // and the journal folders we may not list, when counted.
    size_t files_seen = 0;
    size_t files_readable = 0;
    size_t files_not_open = 0;
    size_t folders_unlistable = 0;
    // Where the entries end: the truncation marker, when there is one,
    // follows from here.
    size_t rendered = 0;
    // One span per entry in the text, oldest first, when they were asked
    // for; released with free().
    entry_span *spans = nullptr;
    size_t span_count = 0;
};

// journal_get_by_pid_impl() that also fills *report as the options ask. On
// a null result report->spans is null.
char *journal_query_run(int pid, const query_options &options, query_report *report);
