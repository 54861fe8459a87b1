// The lines on standard error about readable journal files that the journal
// library did not open.
#pragma once

#include "journal_query.h"

// Names each file refused as damaged or of a newer format: it was so before
// this run and will be after, so it does not make the run fail.
void report_refused_files(const query_report &report);

// The files a limit of this process kept out: their entries are missing
// from this run only. Returns true when it wrote a notice.
bool report_limited_files(const query_report &report);
