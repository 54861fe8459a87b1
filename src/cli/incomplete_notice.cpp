#include "incomplete_notice.h"

#include <cstdio>

bool report_incomplete(size_t unreadable, bool walk_failed, bool file_shrank) {
    if (unreadable == 0 && !walk_failed && !file_shrank) return false;
    const char *why = file_shrank ? "a journal file shrank while it was read"
                                  : "the journal changed while it was read, or is damaged";
    if (unreadable > 0)
        fprintf(stderr, "%zu %s could not be read%s: %s\n", unreadable,
                unreadable == 1 ? "entry" : "entries",
                walk_failed ? ", and the journal not to its end" : "", why);
    else
        fprintf(stderr, "The journal could not be read to its end: %s\n", why);
    return true;
}
