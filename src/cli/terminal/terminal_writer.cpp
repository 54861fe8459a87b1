#include "terminal_writer.h"

#include <cerrno>

#include "write_all.h"

namespace {

// The rows laid out so far, and whether an earlier write failed: after a
// failure nothing more is written, and its errno is kept.
struct writer {
    int fd;
    int error;
    terminal_rows rows;
};

void write_rows(writer *w) {
    if (w->error == 0 && w->rows.used > 0 && write_all(w->fd, w->rows.data, w->rows.used) != 0)
        w->error = errno;
    w->rows.used = 0;
}

void write_value(writer *w, const char *src, size_t n, break_mode mode) {
    for (size_t done = 0; done < n;) {
        done += lay_out_value(&w->rows, src + done, n - done, mode);
        if (rows_full(w->rows)) write_rows(w);
    }
}

}  // namespace

int write_for_terminal(int fd, size_t width, const width_rules &rules, const char *text,
                       size_t length, const text_entries &entries) {
    static writer w;
    w.fd = fd;
    w.error = 0;
    terminal_rows &rows = w.rows;
    rows_open(&rows, width, rules);
    // Continuation rows line up under the message, unless a long header or
    // identifier would leave them no room: then they start at half the width.
    size_t cap = (rows.limit + 1) / 2;
    if (cap > rows.limit - 1) cap = rows.limit - 1;
    size_t pos = 0;
    for (size_t k = 0; k < entries.count; k++) {
        const query_entry &e = entries.spans[k];
        if (e.end > length) break;
        const size_t head = shown_columns(text + e.start, e.body - e.start, rules);
        rows.indent = head < 1 ? 1 : head > cap ? cap : head;
        write_value(&w, text + e.start, e.body - e.start, ESCAPE_BREAKS);
        write_value(&w, text + e.body, e.end - e.body, INDENT_BREAKS);
        if (e.line_end) end_row(&rows);  // the entry's own line break
        pos = k + 1 < entries.count ? entries.spans[k + 1].start : entries.rendered;
    }
    // What follows the entries is the truncation marker, on a row of its own.
    if (pos < length) {
        if (rows.column != 0) end_row(&rows);
        rows.indent = 1;
        const bool line_end = text[length - 1] == '\n';
        write_value(&w, text + pos, length - pos - (line_end ? 1 : 0), INDENT_BREAKS);
        if (line_end) end_row(&rows);
    }
    write_rows(&w);
    if (w.error == 0) return 0;
    errno = w.error;
    return -1;
}
