// The query's text written to a terminal: laid out entry by entry
// (terminal_layout.h) and written in blocks of ROWS_BLOCK bytes.
#pragma once

#include <cstddef>

#include "query_result.h"
#include "terminal_layout.h"

// Where the entries are in the text (the query's), and where they end:
// what follows is the truncation marker.
struct text_entries {
    const query_entry *spans;
    size_t count;
    size_t rendered;
};

// Writes text as a person should see it on a terminal of `width` columns
// that draws characters by `rules`. Returns 0, or -1 with errno set when
// writing failed.
int write_for_terminal(int fd, size_t width, const width_rules &rules, const char *text,
                       size_t length, const text_entries &entries);
