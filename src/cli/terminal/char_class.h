// How a terminal shows one Unicode character: the columns it takes, that it
// joins the character before it, or that it must be escaped because it
// would show nothing, reorder the text around it, is not assigned at all,
// or is newer than the C library's tables (a terminal using them draws
// nothing for it). Categories, widths and grapheme classes come from
// utf8proc; a character takes the wider of utf8proc's and the C library's
// width, so that a row is never drawn longer than counted.
#pragma once

#include <cstddef>
#include <cstdint>

enum char_kind {
    CHAR_SHOWN,    // starts a glyph of `columns` (1 or 2)
    CHAR_JOINER,   // joins the glyph before it (a combining mark, a Hangul
                   // medial vowel or final consonant, a variation selector),
                   // adding `columns` (0, or 1 for a spacing mark)
    CHAR_ESCAPED,  // format, separator, unassigned, control, or no width
};

struct char_class {
    char_kind kind;
    size_t columns;
};

// cp is a valid scalar value; ambiguous_wide counts East Asian Ambiguous
// characters two columns wide. Needs a UTF-8 LC_CTYPE.
char_class classify_char(uint32_t cp, bool ambiguous_wide);
