// The rows of a text as a person sees them on a terminal, laid out in
// memory: the command line lays out the rows itself, so that whatever a
// process logged, only an entry's own header and the truncation notice
// start a row at column 0:
// - bytes a terminal acts on (controls, C1 controls, malformed UTF-8) and
//   characters that show nothing or reorder the text (format characters,
//   line and paragraph separators, unassigned code points, a joiner that
//   joins nothing) appear as visible escapes;
// - a TAB becomes spaces up to the next multiple of 8;
// - text is measured and broken by grapheme cluster (utf8proc's rules), so
//   a mark, a flag or an emoji sequence never leaves its base;
// - every row is broken before the terminal's last column, so the terminal
//   never wraps one itself, and every row after an entry's first starts
//   with the entry's indent: at least one column, at most half the width.
// Writing the rows is terminal_writer.h's.
#pragma once

#include <cstddef>

// How characters are counted for one terminal.
struct width_rules {
    bool utf8;            // the locale's character set is UTF-8: non-ASCII
                          // text may be shown as itself
    bool ambiguous_wide;  // East Asian Ambiguous characters take 2 columns
    bool joiners_apart;   // every mark and joiner may be drawn a column of
                          // its own: for a terminal on which an overlong row
                          // would wrap rather than be cut
    bool joiner_wide;     // a joiner inside an emoji sequence takes a column
                          // (xterm's -cjk_width draws one so)
};

// Rows laid out and not yet written, with the screen position after them.
struct terminal_rows {
    size_t limit;      // columns a row may fill: one less than the width
    size_t column;     // screen column of the cursor on its row
    size_t indent;     // columns that open a row broken inside an entry
    size_t uncounted;  // marks on the row counted as no column, which a
                       // terminal that does not know them draws as one
    width_rules rules;
    size_t used;
    // A block is full past ROWS_BLOCK bytes; the rest holds the glyph and
    // row break that crossed it (an indent is at most half of a row).
    char data[2 * 64 * 1024];
};

constexpr size_t ROWS_BLOCK = 64 * 1024;

// Rows for a terminal of `width` columns.
void rows_open(terminal_rows *rows, size_t width, const width_rules &rules);

// Whether the rows hold a block to write.
inline bool rows_full(const terminal_rows &rows) { return rows.used >= ROWS_BLOCK; }

// How a line break inside a logged value is shown: escaped like any other
// control (an identifier), or as a new row that starts with the indent (a
// message).
enum break_mode { ESCAPE_BREAKS, INDENT_BREAKS };

// Lays out n bytes of a logged value at the rows' current position,
// breaking rows at their limit and opening each new row with rows->indent
// spaces, until the rows are full; returns how many bytes it took.
size_t lay_out_value(terminal_rows *rows, const char *src, size_t n, break_mode mode);

// Ends the row: the entry's own line break.
void end_row(terminal_rows *rows);

// Columns n bytes of a value take when shown from column 0 on a row wide
// enough for them all.
size_t shown_columns(const char *src, size_t n, const width_rules &rules);
