// The line on standard error that tells a reader the text is incomplete.
#pragma once

#include <cstddef>

// Writes the notice when entries were left out (unreadable entries, a walk
// that stopped on an error); returns true when it wrote one.
bool report_incomplete(size_t unreadable, bool walk_failed);
