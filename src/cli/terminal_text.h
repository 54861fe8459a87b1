// The text shown to a person on a terminal: every byte a terminal would act
// on (control characters, C1 controls, malformed UTF-8, bidirectional
// overrides) appears as a visible escape, and the continuation lines of a
// logged value are indented under its first line, so that only an entry's
// own header starts a line.
#pragma once

#include <cstddef>

#include "journal_query.h"

// Output gathered in a fixed buffer and written to fd in bounded chunks.
struct terminal_sink {
    int fd;
    int failed;     // a write failed; everything after it is dropped
    size_t column;  // characters since the last line break
    size_t used;
    char buffer[64 * 1024];
};

void sink_open(terminal_sink *sink, int fd);
// Writes what is buffered; returns 0, or -1 when any write failed.
int sink_flush(terminal_sink *sink);

// How a line break inside a logged value is shown: escaped like any other
// control (an identifier), or as a real line break followed by spaces up
// to the column where the value began (a message).
enum break_mode { ESCAPE_BREAKS, INDENT_BREAKS };

// Escapes n bytes of a logged value into the sink. With INDENT_BREAKS every
// line after the first is indented by `indent` spaces.
void escape_value(terminal_sink *sink, const char *src, size_t n, break_mode mode, size_t indent);

// Writes the query's text as a person should see it, entry by entry along
// the report's spans. Returns 0, or -1 when writing failed.
int write_for_terminal(int fd, const char *text, size_t length, const query_report &report);
