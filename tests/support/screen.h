// What a terminal emulator (libvterm) shows for some output: the cells of
// each row, as a person sees them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct screen {
    // Each row's cells in UTF-8, a wide character once, an empty cell as a
    // space, trailing empty cells dropped.
    std::vector<std::string> rows;
    // The same by column: a cell's text, " " when empty, "" for the right
    // half of a wide character.
    std::vector<std::vector<std::string>> cells;
    // Rows on which the emulator drew in the last column: the next
    // character would have wrapped (eagerly or lazily) on some terminal.
    std::vector<size_t> last_column_used;
    // The cursor's row at the end: one per line break the output made,
    // unless the emulator wrapped a row itself.
    size_t cursor_row;
};

// Feeds bytes to an emulator of `columns` and enough rows never to scroll.
// onlcr turns every "\n" into "\r\n" first, as a terminal's line discipline
// does by default.
screen show_on_screen(const std::string &bytes, size_t columns, bool onlcr = true);

// The row's first cell is not empty.
inline bool starts_at_column_0(const std::string &row) { return !row.empty() && row[0] != ' '; }

// What a terminal emulator (libvterm) of `columns` sends back after it is
// given bytes: its replies to requests such as "ESC [ 6 n".
std::string terminal_replies(const std::string &bytes, size_t columns);
