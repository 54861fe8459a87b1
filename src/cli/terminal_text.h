// The text shown to a person on a terminal. The command line lays out the
// rows itself, so that whatever a process logged, only an entry's own
// header and the truncation notice start a row at column 0:
// - bytes a terminal acts on (controls, C1 controls, malformed UTF-8) and
//   characters that show nothing or reorder the text (format characters,
//   line and paragraph separators, unassigned code points) appear as
//   visible escapes;
// - a TAB becomes spaces up to the next multiple of 8;
// - every row is broken before the terminal's last column, so the terminal
//   never wraps one itself, and every row after an entry's first starts
//   with the entry's indent: at least one column, at most half the width.
#pragma once

#include <cstddef>

#include "journal_query.h"

// Output gathered in a fixed buffer and written to fd in bounded chunks,
// with the screen position of what was written so far.
struct terminal_sink {
    int fd;
    int failed;     // a write failed; everything after it is dropped
    int error;      // the errno of that write
    size_t limit;   // columns a row may fill: one less than the width
    size_t column;  // screen column of the cursor on its row
    size_t slack;   // marks on this row: columns a terminal may add to it
    size_t indent;  // columns that open a row broken inside an entry
    bool utf8;      // the locale's character set is UTF-8
    bool has_base;  // the last thing shown can carry a combining mark
    size_t used;
    char buffer[64 * 1024];
};

// A sink for a terminal of `width` columns; utf8 says whether non-ASCII
// text may be shown as itself.
void sink_open(terminal_sink *sink, int fd, size_t width, bool utf8);
// Writes what is buffered; returns 0, or -1 with errno set when any write
// failed.
int sink_flush(terminal_sink *sink);

// How a line break inside a logged value is shown: escaped like any other
// control (an identifier), or as a new row that starts with the indent (a
// message).
enum break_mode { ESCAPE_BREAKS, INDENT_BREAKS };

// Escapes n bytes of a logged value into the sink at its current position,
// breaking rows at the sink's limit and opening each new row with
// sink->indent spaces.
void escape_value(terminal_sink *sink, const char *src, size_t n, break_mode mode);

// Columns n bytes of a value take when shown from column 0 on a row wide
// enough for them all.
size_t shown_columns(const char *src, size_t n, bool utf8);

// Whether the locale's character set (LC_CTYPE from the environment) is
// UTF-8; sets that part of the locale.
bool locale_is_utf8();

// Writes the query's text as a person should see it on a terminal of
// `width` columns, entry by entry along the report's spans. Returns 0, or
// -1 with errno set when writing failed.
int write_for_terminal(int fd, size_t width, bool utf8, const char *text, size_t length,
                       const query_report &report);
