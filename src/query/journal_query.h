// The query behind journal_get_by_pid() and run_query() (query_result.h).
#pragma once

#include <cstddef>

#include "query_result.h"

// Returns a malloc()ed text with one line per entry of the process, oldest
// first; an empty text when there is nothing to show; null only when memory
// ran out.
char *journal_get_by_pid_impl(int pid);

// An entry in the text (query_result.h).
using entry_span = query_entry;

// What the command line asks of a query besides its text.
struct query_options {
    // The entries' spans in the text, for the terminal layout.
    bool want_spans = false;
};

// What a query found besides its text: whether the text is all there is,
// and if not, why. run_query() makes the result's status from it, once.
struct query_report {
    // Entries the journal library could not read (it returned an error
    // other than "no such field"); they are left out of the text whole.
    size_t unreadable = 0;
    // The walk ended on a failed step, so later entries may be missing.
    bool walk_failed = false;
    // Walks discarded because the journal changed under them (a file
    // unlinked or cut, a file the journal library missed, or a change that
    // could not be ruled out), and whether it still changed under the last
    // one. Entries of that walk whose message read back as zeros only are
    // then left out and counted as unreadable.
    int rereads = 0;
    bool journal_changed = false;
    // The journal files seen (each once, by device and inode), those
    // readable, and the journal folders we may not list.
    size_t files_seen = 0;
    size_t files_readable = 0;
    size_t folders_unlistable = 0;
    // Readable files the journal library did not open, by cause (see
    // files_left_out.h); the damaged and unsupported ones are named in
    // left_out_names, each after its kind and ended by a NUL, released
    // with free().
    size_t files_descriptor_limit = 0;
    size_t files_address_space = 0;
    size_t files_damaged = 0;
    size_t files_unsupported = 0;
    char *left_out_names = nullptr;
    size_t left_out_names_length = 0;
    // The text reached the budget and ends with the truncation marker.
    bool truncated = false;
    // Where the entries end: the truncation marker, when there is one,
    // follows from here.
    size_t rendered = 0;
    // One span per entry in the text, oldest first, when they were asked
    // for; released with free().
    entry_span *spans = nullptr;
    size_t span_count = 0;
};

// Releases what a report holds (spans and names); the report stays usable.
void free_report(query_report *report);

// journal_get_by_pid_impl() that also fills *report. On a null result the
// report holds nothing to release.
char *journal_query_run(int pid, const query_options &options, query_report *report);
