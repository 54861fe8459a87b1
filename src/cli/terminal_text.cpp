#include "terminal_text.h"

#include <cstdint>
#include <cstring>

#include "write_all.h"

namespace {

constexpr char HEX[] = "0123456789abcdef";
// Room for the longest piece put in at once: an indentation comes in parts.
constexpr size_t LONGEST_PIECE = 8;

// Appends n bytes that take `columns` characters on the screen.
void put(terminal_sink *sink, const char *bytes, size_t n, size_t columns) {
    if (sink->used + n > sizeof sink->buffer) (void)sink_flush(sink);
    memcpy(sink->buffer + sink->used, bytes, n);
    sink->used += n;
    sink->column += columns;
}

void put_newline(terminal_sink *sink) {
    put(sink, "\n", 1, 0);
    sink->column = 0;
}

void put_spaces(terminal_sink *sink, size_t n) {
    static const char spaces[LONGEST_PIECE + 1] = "        ";
    while (n > 0) {
        const size_t k = n < LONGEST_PIECE ? n : LONGEST_PIECE;
        put(sink, spaces, k, k);
        n -= k;
    }
}

void put_byte_escape(terminal_sink *sink, unsigned char c) {
    const char e[4] = {'\\', 'x', HEX[c >> 4], HEX[c & 15]};
    put(sink, e, 4, 4);
}

void put_code_point_escape(terminal_sink *sink, uint32_t cp) {
    const char e[6] = {
        '\\', 'u', HEX[(cp >> 12) & 15], HEX[(cp >> 8) & 15], HEX[(cp >> 4) & 15], HEX[cp & 15]};
    put(sink, e, 6, 6);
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

// C1 controls and the bidirectional embeddings, overrides and isolates,
// which reorder what follows them on the screen.
bool hidden_code_point(uint32_t cp) {
    return (cp >= 0x80 && cp <= 0x9f) || (cp >= 0x202a && cp <= 0x202e) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

void sink_open(terminal_sink *sink, int fd) {
    sink->fd = fd;
    sink->failed = 0;
    sink->column = 0;
    sink->used = 0;
}

int sink_flush(terminal_sink *sink) {
    if (sink->used > 0 && !sink->failed && write_all(sink->fd, sink->buffer, sink->used) != 0)
        sink->failed = 1;
    sink->used = 0;
    return sink->failed ? -1 : 0;
}

void escape_value(terminal_sink *sink, const char *src, size_t n, break_mode mode, size_t indent) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(src);
    size_t i = 0;
    while (i < n) {
        // A run of printable ASCII goes out as it is.
        size_t run = i;
        while (run < n && s[run] >= 0x20 && s[run] < 0x7f && s[run] != '\\') run++;
        while (i < run) {
            const size_t k = run - i < sizeof sink->buffer ? run - i : sizeof sink->buffer;
            put(sink, src + i, k, k);
            i += k;
        }
        if (i == n) break;
        const unsigned char c = s[i];
        uint32_t cp = 0;
        size_t len = 0;
        if (c == '\\') {
            put(sink, "\\\\", 2, 2);
        } else if (c == '\t') {
            put(sink, "\t", 1, 1);
        } else if (c == '\n' && mode == INDENT_BREAKS) {
            put_newline(sink);
            put_spaces(sink, indent);
        } else if (c < 0x80) {
            put_byte_escape(sink, c);  // C0 controls and DEL
        } else if ((len = utf8_sequence(s + i, n - i, &cp)) == 0) {
            put_byte_escape(sink, c);
        } else if (hidden_code_point(cp)) {
            put_code_point_escape(sink, cp);
            i += len - 1;
        } else {
            put(sink, src + i, len, 1);
            i += len - 1;
        }
        i++;
    }
}

int write_for_terminal(int fd, const char *text, size_t length, const query_report &report) {
    static terminal_sink sink;
    sink_open(&sink, fd);
    size_t pos = 0;
    for (size_t k = 0; k < report.span_count; k++) {
        const entry_span &e = report.spans[k];
        if (e.end > length) break;
        // The header, identifier and ": " on one line; then the logged body,
        // its continuation lines under its first character.
        escape_value(&sink, text + e.start, e.body - e.start, ESCAPE_BREAKS, 0);
        const size_t indent = sink.column;
        escape_value(&sink, text + e.body, e.end - e.body, INDENT_BREAKS, indent);
        const size_t next = k + 1 < report.span_count ? report.spans[k + 1].start : report.rendered;
        if (e.end < next) put_newline(&sink);  // the entry's own line break
        pos = next;
    }
    // What follows the entries is the truncation marker, on a line of its own.
    if (pos < length) {
        if (sink.column != 0) put_newline(&sink);
        escape_value(&sink, text + pos, length - pos, INDENT_BREAKS, 0);
    }
    return sink_flush(&sink);
}
