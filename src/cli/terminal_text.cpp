#include "terminal_text.h"

#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>

#include "char_class.h"
#include "write_all.h"

namespace {

constexpr char HEX[] = "0123456789abcdef";
constexpr size_t TAB_STOP = 8;
// A row of a narrower terminal could not hold one column after the indent.
constexpr size_t SMALLEST_WIDTH = 3;
// A sink with this descriptor only counts columns (shown_columns).
constexpr int COUNT_ONLY = -1;

void append_raw(terminal_sink *sink, const char *bytes, size_t n) {
    if (sink->fd == COUNT_ONLY) return;
    if (sink->used + n > sizeof sink->buffer) (void)sink_flush(sink);
    memcpy(sink->buffer + sink->used, bytes, n);
    sink->used += n;
}

void append_spaces(terminal_sink *sink, size_t n) {
    static const char spaces[] = "                                ";
    while (n > 0) {
        const size_t k = n < sizeof spaces - 1 ? n : sizeof spaces - 1;
        append_raw(sink, spaces, k);
        n -= k;
    }
}

// A row broken inside an entry: the next one opens with the indent, so it
// can never start at column 0 where a header would.
void new_row(terminal_sink *sink) {
    append_raw(sink, "\n", 1);
    append_spaces(sink, sink->indent);
    sink->column = sink->indent;
    sink->slack = 0;
    sink->has_base = false;
}

void end_line(terminal_sink *sink) {
    append_raw(sink, "\n", 1);
    sink->column = 0;
    sink->slack = 0;
    sink->has_base = false;
}

// Something that must stay on one row; the row is broken first when it
// would reach the last column.
void put_glyph(terminal_sink *sink, const char *bytes, size_t n, size_t columns) {
    if (sink->column + sink->slack + columns > sink->limit) new_row(sink);
    append_raw(sink, bytes, n);
    sink->column += columns;
}

// An escape stays on one row where a row can hold it; on a terminal too
// narrow for that it is spread over rows, a character at a time.
void put_escape(terminal_sink *sink, const char *e, size_t n) {
    if (sink->column + sink->slack + n > sink->limit && sink->indent + n <= sink->limit)
        new_row(sink);
    for (size_t i = 0; i < n; i++) put_glyph(sink, e + i, 1, 1);
    sink->has_base = false;
}

void put_byte_escape(terminal_sink *sink, unsigned char c) {
    const char e[4] = {'\\', 'x', HEX[c >> 4], HEX[c & 15]};
    put_escape(sink, e, sizeof e);
}

// \uHHHH, or \UHHHHHHHH past the Basic Multilingual Plane.
void put_code_point_escape(terminal_sink *sink, uint32_t cp) {
    char e[10];
    const size_t digits = cp > 0xffff ? 8 : 4;
    e[0] = '\\';
    e[1] = digits == 8 ? 'U' : 'u';
    for (size_t k = 0; k < digits; k++) e[2 + k] = HEX[(cp >> (4 * (digits - 1 - k))) & 15];
    put_escape(sink, e, 2 + digits);
}

void put_tab(terminal_sink *sink) {
    for (size_t n = TAB_STOP - sink->column % TAB_STOP; n > 0; n--) put_glyph(sink, " ", 1, 1);
    sink->has_base = false;
}

// A run of printable ASCII, broken at the row's limit.
void put_ascii(terminal_sink *sink, const char *s, size_t n) {
    while (n > 0) {
        if (sink->column + sink->slack >= sink->limit) new_row(sink);
        size_t k = sink->limit - sink->column - sink->slack;
        if (k > n) k = n;
        if (k > sizeof sink->buffer) k = sizeof sink->buffer;
        append_raw(sink, s, k);
        sink->column += k;
        sink->has_base = s[k - 1] != ' ';
        s += k;
        n -= k;
    }
}

// The length of the well-formed UTF-8 sequence at s (at most n bytes) and
// its code point, or 0 when s does not start one: overlong forms,
// surrogates and values past U+10FFFF are malformed too.
size_t utf8_sequence(const unsigned char *s, size_t n, uint32_t *cp) {
    const unsigned char c = s[0];
    size_t len;
    uint32_t min;
    if (c >= 0xc2 && c <= 0xdf) {
        len = 2, min = 0x80, *cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
        len = 3, min = 0x800, *cp = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        len = 4, min = 0x10000, *cp = c & 0x07;
    } else {
        return 0;
    }
    if (n < len) return 0;
    for (size_t i = 1; i < len; i++) {
        if ((s[i] & 0xc0) != 0x80) return 0;
        *cp = (*cp << 6) | (s[i] & 0x3f);
    }
    if (*cp < min || *cp > 0x10ffff || (*cp >= 0xd800 && *cp <= 0xdfff)) return 0;
    return len;
}

// One well-formed character of len bytes at s; `rest` bytes follow it.
void put_char(terminal_sink *sink, const char *s, size_t len, uint32_t cp, size_t rest) {
    const bool emoji_style = rest >= 3 && memcmp(s + len, "\xef\xb8\x8f", 3) == 0;
    const char_class c = classify_char(cp, emoji_style);
    if (c.kind == CHAR_MARK && sink->has_base) {
        // Drawn over the character before it, or apart by a terminal that
        // does not know it: TAB stops and the indent take the first, the
        // row's end the second.
        if (sink->column + sink->slack + c.columns > sink->limit) new_row(sink);
        append_raw(sink, s, len);
        sink->slack += c.columns;
    } else if (c.kind == CHAR_SHOWN && c.columns <= sink->limit - sink->indent) {
        put_glyph(sink, s, len, c.columns);
        sink->has_base = true;
    } else {
        // Shows nothing or reorders, a mark with nothing to sit on, or a
        // character wider than a row.
        put_code_point_escape(sink, cp);
    }
}

}  // namespace

void sink_open(terminal_sink *sink, int fd, size_t width, bool utf8) {
    sink->fd = fd;
    sink->failed = 0;
    sink->error = 0;
    sink->limit = (width < SMALLEST_WIDTH ? SMALLEST_WIDTH : width) - 1;
    sink->column = 0;
    sink->slack = 0;
    sink->indent = 1;
    sink->utf8 = utf8;
    sink->has_base = false;
    sink->used = 0;
}

int sink_flush(terminal_sink *sink) {
    if (sink->used > 0 && !sink->failed && write_all(sink->fd, sink->buffer, sink->used) != 0) {
        sink->failed = 1;
        sink->error = errno;
    }
    sink->used = 0;
    if (!sink->failed) return 0;
    errno = sink->error;
    return -1;
}

void escape_value(terminal_sink *sink, const char *src, size_t n, break_mode mode) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(src);
    size_t i = 0;
    while (i < n) {
        size_t run = i;
        while (run < n && s[run] >= 0x20 && s[run] < 0x7f && s[run] != '\\') run++;
        if (run > i) put_ascii(sink, src + i, run - i);
        i = run;
        if (i == n) break;
        const unsigned char c = s[i];
        uint32_t cp = 0;
        size_t len = 1;
        if (c == '\\') {
            put_escape(sink, "\\\\", 2);
        } else if (c == '\t') {
            put_tab(sink);
        } else if (c == '\n' && mode == INDENT_BREAKS) {
            new_row(sink);
        } else if (c < 0x80 || !sink->utf8 || (len = utf8_sequence(s + i, n - i, &cp)) == 0) {
            len = 1;
            put_byte_escape(sink, c);  // C0 controls, DEL, malformed or not UTF-8 here
        } else {
            put_char(sink, src + i, len, cp, n - i - len);
        }
        i += len;
    }
}

size_t shown_columns(const char *src, size_t n, bool utf8) {
    static terminal_sink counter;
    sink_open(&counter, COUNT_ONLY, SIZE_MAX, utf8);
    escape_value(&counter, src, n, ESCAPE_BREAKS);
    return counter.column;
}

bool locale_is_utf8() {
    if (setlocale(LC_CTYPE, "") == nullptr) return false;
    return strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

int write_for_terminal(int fd, size_t width, bool utf8, const char *text, size_t length,
                       const query_report &report) {
    static terminal_sink sink;
    sink_open(&sink, fd, width, utf8);
    // Continuation rows line up under the message, unless a long header or
    // identifier would leave them no room: then they start at half the width.
    size_t cap = (sink.limit + 1) / 2;
    if (cap > sink.limit - 1) cap = sink.limit - 1;
    size_t pos = 0;
    for (size_t k = 0; k < report.span_count; k++) {
        const entry_span &e = report.spans[k];
        if (e.end > length) break;
        const size_t head = shown_columns(text + e.start, e.body - e.start, utf8);
        sink.indent = head < 1 ? 1 : head > cap ? cap : head;
        escape_value(&sink, text + e.start, e.body - e.start, ESCAPE_BREAKS);
        escape_value(&sink, text + e.body, e.end - e.body, INDENT_BREAKS);
        const size_t next = k + 1 < report.span_count ? report.spans[k + 1].start : report.rendered;
        if (e.end < next) end_line(&sink);  // the entry's own line break
        pos = next;
    }
    // What follows the entries is the truncation marker, on a row of its own.
    if (pos < length) {
        if (sink.column != 0) end_line(&sink);
        sink.indent = 1;
        const bool line_end = text[length - 1] == '\n';
        escape_value(&sink, text + pos, length - pos - (line_end ? 1 : 0), INDENT_BREAKS);
        if (line_end) end_line(&sink);
    }
    return sink_flush(&sink);
}
