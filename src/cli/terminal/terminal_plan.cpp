#include "terminal_plan.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "ambiguous_probe.h"
#include "ambiguous_width.h"
#include "screen_width.h"
#include "terminal_modes.h"
#include "write_all.h"

namespace {

// Whether the terminal may draw East Asian Ambiguous characters two
// columns wide. Terminals draw them narrow unless told otherwise, and what
// tells them is a Chinese, Japanese or Korean setting: GNU screen draws
// them wide by itself in such a locale, xterm, VTE and others where the
// user chose it, mostly with such a locale too. VTE's own setting says so
// in any locale.
bool ambiguous_may_be_wide() {
    const char *vte = getenv("VTE_CJK_WIDTH");
    if (vte != nullptr && (strcmp(vte, "1") == 0 || strcmp(vte, "wide") == 0)) return true;
    const char *name = setlocale(LC_CTYPE, nullptr);
    if (name == nullptr) return false;
    return strncmp(name, "ja", 2) == 0 || strncmp(name, "ko", 2) == 0 ||
           strncmp(name, "zh", 2) == 0;
}

// Puts the cursor at column 0 without erasing what its row holds, as zsh
// does before its prompt: with auto-wrap on, `columns` spaces take a
// cursor past column 0 onto the next row, and one at column 0 to the last
// column of its own row (a terminal wraps only at the next character);
// the carriage return then brings it back to column 0.
void start_at_column_0(int fd, size_t columns) {
    static const char spaces[] = "                                ";
    for (size_t n = columns; n > 0;) {
        const size_t k = n < sizeof spaces - 1 ? n : sizeof spaces - 1;
        if (write_all(fd, spaces, k) != 0) return;
        n -= k;
    }
    (void)write_all(fd, "\r", 1);
}

}  // namespace

terminal_plan plan_for_terminal(int fd, bool utf8, const char *text, size_t length) {
    const char *term = getenv("TERM");
    if (term == nullptr || *term == '\0' || strcmp(term, "dumb") == 0)
        return {{utf8, true, true, true}, false};
    watch_terminal_signals();
    start_at_column_0(fd, terminal_columns(fd));
    if (!utf8 || !ambiguous_may_be_wide() || !has_ambiguous(text, length))
        return {{utf8, false, false, false}, true};
    // What the terminal did not say is counted wide.
    const drawn_widths drawn = probe_ambiguous_width(fd);
    return {{utf8, drawn.ambiguous != 1, false, drawn.joiner != 0}, true};
}
