// All that a query hands back: the library and the command line read this
// one value, so that they cannot disagree on a text.
#pragma once

#include <pidjournal.h>

#include <cstddef>

// Where one entry lies in the text. [start, body) is the header, with the
// identifier and its ": " when there is one; [body, end) is what was logged
// (the message or the raw fields); line_end says whether the entry's own
// "\n" follows at end (the budget can cut it off).
struct query_entry {
    size_t start;
    size_t body;
    size_t end;
    bool line_end;
};

// The kinds of a refused file in query_result::refused.
constexpr char LEFT_OUT_DAMAGED = 'D';
constexpr char LEFT_OUT_UNSUPPORTED = 'U';

struct query_result {
    // The NUL-terminated text, malloc()ed; journal_free() releases it.
    char *text = nullptr;
    // One per entry in the text, oldest first, when they were asked for.
    query_entry *entries = nullptr;
    size_t entry_count = 0;
    // Where the entries end: the truncation marker, when there is one,
    // starts here.
    size_t marker = 0;
    // What journal_get_by_pid2() hands a host.
    journal_status status = {};
    // The files the journal library refuses (damaged, a newer format), each
    // as its kind (LEFT_OUT_DAMAGED, LEFT_OUT_UNSUPPORTED), its path and a
    // NUL, in one block.
    char *refused = nullptr;
    size_t refused_length = 0;
};

// Runs the query for pid into *result. Returns 0, or -1 when memory ran
// out; *result then holds nothing to release.
int run_query(int pid, bool want_entries, query_result *result);

// Releases all that a result holds, its text too unless taken (set to
// null); the result stays usable.
void free_result(query_result *result);
