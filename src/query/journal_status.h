// The public status of a query (struct journal_status of pidjournal.h),
// made from its report once, inside run_query(): the library hands it to
// hosts, and the command line makes its notices and exit status from it.
#pragma once

#include <pidjournal.h>

#include "journal_query.h"

// With `read` false nothing was read (a pid that is not positive).
journal_status status_of(const query_report &report, bool read);
