#include "terminal_plan.h"

#include <cstdlib>
#include <cstring>

#include "ambiguous_probe.h"
#include "ambiguous_width.h"
#include "terminal_modes.h"

terminal_plan plan_for_terminal(int fd, bool utf8, const char *text, size_t length) {
    const char *term = getenv("TERM");
    if (term == nullptr || *term == '\0' || strcmp(term, "dumb") == 0)
        return {{utf8, true, true}, false};
    watch_terminal_signals();
    bool ambiguous_wide = false;
    if (utf8 && has_ambiguous(text, length)) ambiguous_wide = probe_ambiguous_width(fd) != 1;
    return {{utf8, ambiguous_wide, false}, true};
}
