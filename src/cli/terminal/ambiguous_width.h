// East Asian Ambiguous characters: Cyrillic, Greek, most accented Latin
// letters and many symbols, which nearly every terminal draws one column
// wide and a CJK terminal two.
#pragma once

#include <cstddef>
#include <cstdint>

// utf8proc's answer where it knows (2.10 and later), else the table.
bool is_ambiguous(uint32_t cp);

// The table made at build time from Unicode's EastAsianWidth.txt: there
// where utf8proc does not know, and beside it for the tests to compare.
bool is_ambiguous_by_table(uint32_t cp);

// Whether the text holds one that takes a column, as valid UTF-8 (anything
// else is escaped and shows the same everywhere).
bool has_ambiguous(const char *text, size_t n);
