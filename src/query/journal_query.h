// The query behind journal_get_by_pid() and run_query() (query_result.h).
#pragma once

// Returns a malloc()ed text with one line per entry of the process, oldest
// first; an empty text when there is nothing to show; null only when memory
// ran out.
char *journal_get_by_pid_impl(int pid);
