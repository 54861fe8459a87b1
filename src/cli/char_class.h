// How a terminal shows one Unicode character: the columns it takes, or that
// it must be escaped because it would show nothing, reorder the text around
// it or is not assigned at all. Widths and categories come from utf8proc,
// so that the command line counts columns as a terminal of that Unicode
// version does.
#pragma once

#include <cstddef>
#include <cstdint>

enum char_kind {
    CHAR_SHOWN,    // takes `columns` (1 or 2) on the screen
    CHAR_MARK,     // combines with the character before it: 0 columns, or 1
                   // where the terminal does not know it combines
    CHAR_ESCAPED,  // format, separator, unassigned, control, or no width
};

struct char_class {
    char_kind kind;
    size_t columns;  // the most the terminal may give it
};

// cp is a valid scalar value. emoji_style is set when U+FE0F follows it,
// which makes some terminals draw a narrow symbol two columns wide.
char_class classify_char(uint32_t cp, bool emoji_style);
