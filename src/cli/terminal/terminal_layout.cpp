#include "terminal_layout.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstring>

#include "char_class.h"

namespace {

constexpr char HEX[] = "0123456789abcdef";
constexpr size_t TAB_STOP = 8;
// A row of a narrower terminal could not hold one column after the indent.
constexpr size_t SMALLEST_WIDTH = 3;
void append_raw(terminal_rows *rows, const char *bytes, size_t n) {
    memcpy(rows->data + rows->used, bytes, n);
    rows->used += n;
}

void append_spaces(terminal_rows *rows, size_t n) {
    static const char spaces[] = "                                ";
    while (n > 0) {
        const size_t k = n < sizeof spaces - 1 ? n : sizeof spaces - 1;
        append_raw(rows, spaces, k);
        n -= k;
    }
}

// A row broken inside an entry: the next one opens with the indent, so it
// can never start at column 0 where a header would.
void new_row(terminal_rows *rows) {
    append_raw(rows, "\n", 1);
    append_spaces(rows, rows->indent);
    rows->column = rows->indent;
    rows->uncounted = 0;
}

// Something that must stay on one row; the row is broken first when it
// would reach the last column.
void put_glyph(terminal_rows *rows, const char *bytes, size_t n, size_t columns) {
    if (rows->column + columns > rows->limit) new_row(rows);
    append_raw(rows, bytes, n);
    rows->column += columns;
}

// An escape stays on one row where a row can hold it; on a terminal too
// narrow for that it is spread over rows, a character at a time.
void put_escape(terminal_rows *rows, const char *e, size_t n) {
    if (rows->column + n > rows->limit && rows->indent + n <= rows->limit) new_row(rows);
    for (size_t i = 0; i < n; i++) put_glyph(rows, e + i, 1, 1);
}

void put_byte_escape(terminal_rows *rows, unsigned char c) {
    const char e[4] = {'\\', 'x', HEX[c >> 4], HEX[c & 15]};
    put_escape(rows, e, sizeof e);
}

// \uHHHH, or \UHHHHHHHH past the Basic Multilingual Plane.
void put_code_point_escape(terminal_rows *rows, uint32_t cp) {
    char e[10];
    const size_t digits = cp > 0xffff ? 8 : 4;
    e[0] = '\\';
    e[1] = digits == 8 ? 'U' : 'u';
    for (size_t k = 0; k < digits; k++) e[2 + k] = HEX[(cp >> (4 * (digits - 1 - k))) & 15];
    put_escape(rows, e, 2 + digits);
}

void put_tab(terminal_rows *rows) {
    for (size_t n = TAB_STOP - rows->column % TAB_STOP; n > 0; n--) put_glyph(rows, " ", 1, 1);
}

// A run of printable ASCII, broken at the row's limit, until the rows are
// full; returns how much of it was laid out.
size_t put_ascii(terminal_rows *rows, const char *s, size_t n) {
    size_t done = 0;
    while (done < n && !rows_full(*rows)) {
        if (rows->column >= rows->limit) new_row(rows);
        size_t k = rows->limit - rows->column;
        if (k > n - done) k = n - done;
        if (k > ROWS_BLOCK) k = ROWS_BLOCK;
        append_raw(rows, s + done, k);
        rows->column += k;
        done += k;
    }
    return done;
}

// The length of the well-formed UTF-8 sequence at s (at most n bytes) and
// its code point, or 0 when s does not start one (utf8proc rejects
// overlong forms, surrogates and values past U+10FFFF too).
size_t utf8_sequence(const unsigned char *s, size_t n, uint32_t *cp) {
    utf8proc_int32_t c = 0;
    const utf8proc_ssize_t len =
        utf8proc_iterate(s, static_cast<utf8proc_ssize_t>(n < 4 ? n : 4), &c);
    if (len <= 0) return 0;
    *cp = static_cast<uint32_t>(c);
    return static_cast<size_t>(len);
}

constexpr uint32_t ZERO_WIDTH_JOINER = 0x200d;
// Longer than any real cluster (a family emoji with skin tones takes 41
// bytes); the marks of a longer one are escaped, so that a glyph always
// fits in the block's spare room.
constexpr size_t LONGEST_CLUSTER = 128;
constexpr uint32_t EMOJI_PRESENTATION = 0xfe0f;

// The grapheme cluster that starts with the well-formed character cp of
// len bytes at s (n bytes in all), laid out as one glyph; returns its
// length. What cannot be shown as part of a glyph is escaped: a character
// that shows nothing, a joiner with nothing to join, a glyph wider than a
// row. An escape inside a cluster ends it, and the joiners after it then
// have no base of their own.
size_t put_cluster(terminal_rows *rows, const unsigned char *s, size_t n, uint32_t cp, size_t len) {
    const width_rules &rules = rows->rules;
    const char_class first = classify_char(cp, rules.ambiguous_wide);
    if (first.kind != CHAR_SHOWN) {
        put_code_point_escape(rows, cp);
        return len;
    }
    size_t columns = first.columns, end = len, joiner_at = 0, uncounted = 0;
    bool wide = first.columns >= 2;
    utf8proc_int32_t state = 0;
    uint32_t prev = cp, next = 0;
    for (size_t k;
         end < n && (k = utf8_sequence(s + end, n - end, &next)) > 0 && end + k <= LONGEST_CLUSTER;
         end += k) {
        // A pictograph after a joiner stays in the cluster: an older utf8proc
        // (2.3, Debian 11) breaks there, and the same text must lay out the
        // same on every release.
        const bool joined =
            prev == ZERO_WIDTH_JOINER &&
            utf8proc_category(static_cast<utf8proc_int32_t>(next)) == UTF8PROC_CATEGORY_SO;
        if (utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev),
                                             static_cast<utf8proc_int32_t>(next), &state) &&
            !joined)
            break;
        // A joiner is part of the glyph only where a pictograph follows it;
        // anywhere else it shows nothing, and is escaped.
        if (joiner_at != 0 &&
            utf8proc_category(static_cast<utf8proc_int32_t>(next)) != UTF8PROC_CATEGORY_SO)
            break;
        if (next == ZERO_WIDTH_JOINER) {
            joiner_at = end;
        } else {
            const char_class c = classify_char(next, rules.ambiguous_wide);
            if (c.kind == CHAR_ESCAPED) break;
            if (joiner_at != 0 && rules.joiner_wide) columns++;
            if (c.kind == CHAR_JOINER && c.columns == 0) {
                if (rules.joiners_apart)
                    columns++;
                else
                    uncounted++;
            }
            columns += c.columns;
            wide = wide || c.columns >= 2;
            // U+FE0F asks for the emoji form, which many terminals draw
            // two columns wide.
            if (next == EMOJI_PRESENTATION && columns < 2) columns = 2;
            joiner_at = 0;
        }
        prev = next;
    }
    if (joiner_at != 0) end = joiner_at;
    if (columns > rows->limit - rows->indent) {
        // Wider than any row: each character as an escape.
        for (size_t i = 0, k; i < end; i += k) {
            k = utf8_sequence(s + i, end - i, &next);
            put_code_point_escape(rows, next);
        }
    } else {
        // A terminal that draws the row's uncounted marks a column each
        // cuts a narrow character at the edge, but moves a wide one that no
        // longer fits to the next row, at column 0: such a glyph goes to
        // the next row unless it fits with them, in the last column too.
        if (wide && rows->column + rows->uncounted + columns > rows->limit + 1) new_row(rows);
        put_glyph(rows, reinterpret_cast<const char *>(s), end, columns);
        rows->uncounted += uncounted;
    }
    return end;
}

}  // namespace

void rows_open(terminal_rows *rows, size_t width, const width_rules &rules) {
    rows->limit = (width < SMALLEST_WIDTH ? SMALLEST_WIDTH : width) - 1;
    rows->column = 0;
    rows->indent = 1;
    rows->uncounted = 0;
    rows->rules = rules;
    rows->used = 0;
}

size_t lay_out_value(terminal_rows *rows, const char *src, size_t n, break_mode mode) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(src);
    size_t i = 0;
    while (i < n && !rows_full(*rows)) {
        size_t run = i;
        while (run < n && s[run] >= 0x20 && s[run] < 0x7f && s[run] != '\\') run++;
        // The last character before non-ASCII text may be the base of a
        // cluster: it goes with what follows it.
        if (run < n && s[run] >= 0x80 && rows->rules.utf8 && run > i) run--;
        if (run > i) {
            i += put_ascii(rows, src + i, run - i);
            continue;
        }
        const unsigned char c = s[i];
        uint32_t cp = 0;
        size_t len = 1;
        if (c == '\\') {
            put_escape(rows, "\\\\", 2);
        } else if (c == '\t') {
            put_tab(rows);
        } else if (c == '\n' && mode == INDENT_BREAKS) {
            new_row(rows);
        } else if ((c < 0x20 || c == 0x7f) || (c >= 0x80 && !rows->rules.utf8) ||
                   (len = utf8_sequence(s + i, n - i, &cp)) == 0) {
            len = 1;
            put_byte_escape(rows, c);  // C0 controls, DEL, malformed or not UTF-8 here
        } else {
            len = put_cluster(rows, s + i, n - i, cp, len);
        }
        i += len;
    }
    return i;
}

void end_row(terminal_rows *rows) {
    append_raw(rows, "\n", 1);
    rows->column = 0;
    rows->uncounted = 0;
}

size_t shown_columns(const char *src, size_t n, const width_rules &rules) {
    static terminal_rows scratch;
    rows_open(&scratch, SIZE_MAX, rules);
    for (size_t done = 0; done < n; scratch.used = 0)
        done += lay_out_value(&scratch, src + done, n - done, ESCAPE_BREAKS);
    return scratch.column;
}
