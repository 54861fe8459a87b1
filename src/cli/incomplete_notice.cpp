#include "incomplete_notice.h"

#include "messages.h"

bool report_incomplete(size_t unreadable, bool walk_failed, bool file_shrank) {
    if (unreadable == 0 && !walk_failed && !file_shrank) return false;
    if (unreadable > 0)
        report_unreadable_entries(unreadable, walk_failed, file_shrank);
    else
        report_walk_failed(file_shrank);
    return true;
}
