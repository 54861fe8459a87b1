// The lines on standard error that say what a text leaves out, and the
// exit status, both from the query's status alone.
#pragma once

#include <pidjournal.h>

#include <cstddef>

// Writes the notices for status: journal files missing or unreadable (no
// file found is no news when the text showed entries), each refused file of
// `refused` (query_result.h) by name, and of what makes the text
// incomplete one notice at most, the first that applies. Returns the exit
// status: 1 when the text is incomplete, 0 otherwise.
int report_status(const journal_status &status, bool entries_shown, const char *refused,
                  size_t refused_length);
