// The module's exported C interface; everything else stays hidden.
#include <pidjournal.h>

#include <cstdlib>

#include "journal_query.h"

extern "C" PIDJOURNAL_API char *journal_get_by_pid(int pid) { return journal_get_by_pid_impl(pid); }

extern "C" PIDJOURNAL_API void journal_free(char *text) { free(text); }
