// How the command line counts columns for the terminal at hand, and
// whether it switches the terminal's auto-wrap off while it writes.
#pragma once

#include <cstddef>

#include "terminal_layout.h"

struct terminal_plan {
    width_rules rules;
    bool autowrap_off;
};

// For text on the terminal fd. A terminal that may not know escape
// sequences (TERM unset or "dumb") is neither asked nor switched: every
// character that some terminal draws wider is counted wide there. Any
// other gets its cursor at column 0 (the row kept as it is) and auto-wrap
// off. Ambiguous characters count narrow on it, unless the locale is
// Chinese, Japanese or Korean (or VTE_CJK_WIDTH says wide): then, where
// the text holds one, the terminal is asked how wide it draws them and a
// joiner, and both count wide when it does not say.
terminal_plan plan_for_terminal(int fd, bool utf8, const char *text, size_t length);
