/*
 * Writes at most one notice: unreadable entries take precedence, and their notice carries
 * walk_failed along.
 */
#include "incomplete_notice.h"

#include "messages.h"

bool report_incomplete(size_t unreadable, bool walk_failed) {
    if (unreadable == 0 && !walk_failed) return false;
    if (unreadable > 0)
        report_unreadable_entries(unreadable, walk_failed);
    else
        report_walk_failed();
    return true;
}
