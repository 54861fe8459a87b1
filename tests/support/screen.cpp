/*
 * Feeds bytes to a libvterm terminal and reads back either the picture or the replies.
 * show_on_screen sizes the grid from the input, writes everything at once and then walks the cells
 * down to the cursor's row; terminal_replies ignores the cells and drains the emulator's output.
 * Each call creates and frees its own terminal, so no state passes from one to the next.
 */
#include "screen.h"

#include <vterm.h>

#include <algorithm>

namespace {

void append_utf8(std::string *out, uint32_t cp) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xc0 | cp >> 6));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
        // U+20AC takes this branch and becomes 0xe2, 0x82, 0xac.
        out->push_back(static_cast<char>(0xe0 | cp >> 12));
        out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3f)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
        out->push_back(static_cast<char>(0xf0 | cp >> 18));
        out->push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3f)));
        out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3f)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
}

}  // namespace

screen show_on_screen(const std::string &bytes, size_t columns, bool onlcr) {
    std::string input;
    for (const char c : bytes) {
        if (c == '\n' && onlcr) input.push_back('\r');
        input.push_back(c);
    }
    // Every row the output can take, and one more for wraps of its own.
    const size_t breaks = static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    // With 40 columns, 100 bytes holding 2 newlines get 2 + 2 + 2 = 6 rows. columns must not be
    // zero.
    const int rows = static_cast<int>(breaks + bytes.size() / columns + 2);
    const int cols = static_cast<int>(columns);
    VTerm *vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    VTermScreen *vs = vterm_obtain_screen(vt);
    vterm_screen_reset(vs, 1);
    vterm_input_write(vt, input.data(), input.size());

    screen s;
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
    s.cursor_row = static_cast<size_t>(cursor.row);
    for (int r = 0; r <= cursor.row; r++) {
        std::string row;
        std::vector<std::string> cells;
        for (int c = 0; c < cols;) {
            VTermScreenCell cell;
            vterm_screen_get_cell(vs, VTermPos{r, c}, &cell);
            std::string text;
            if (cell.chars[0] == 0) {
                text = " ";
            } else {
                // A base character and its combining marks share one cell, so all of them join its
                // text.
                for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; k++)
                    append_utf8(&text, cell.chars[k]);
            }
            row += text;
            cells.push_back(text);
            const int width = cell.width > 0 ? cell.width : 1;
            // The empty entry for the right half keeps the index in cells equal to the column.
            if (width == 2) cells.push_back("");
            // At 80 columns, a wide character at column 78 counts, as 78 + 2 reaches the edge.
            if (cell.chars[0] != 0 && c + width == cols)
                s.last_column_used.push_back(static_cast<size_t>(r));
            c += width;
        }
        // In a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is
        // erased.
        row.erase(row.find_last_not_of(' ') + 1);
        s.rows.push_back(row);
        s.cells.push_back(cells);
    }
    vterm_free(vt);
    return s;
}

std::string terminal_replies(const std::string &bytes, size_t columns) {
    VTerm *vt = vterm_new(24, static_cast<int>(columns));
    vterm_set_utf8(vt, 1);
    vterm_screen_reset(vterm_obtain_screen(vt), 1);
    vterm_input_write(vt, bytes.data(), bytes.size());
    std::string replies;
    char buffer[256];
    // Replies longer than the buffer come out in pieces, until a read returns 0.
    for (size_t n; (n = vterm_output_read(vt, buffer, sizeof buffer)) > 0;)
        replies.append(buffer, n);
    vterm_free(vt);
    return replies;
}
