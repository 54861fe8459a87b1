// The module's exported C interface; everything else stays hidden.
#include <pidjournal.h>

#include <cstdlib>
#include <cstring>

#include "journal_query.h"
#include "journal_status.h"

extern "C" PIDJOURNAL_API char *journal_get_by_pid(int pid) { return journal_get_by_pid_impl(pid); }

extern "C" PIDJOURNAL_API void journal_free(char *text) { free(text); }

extern "C" PIDJOURNAL_API char *journal_get_by_pid2(int pid, journal_status *status,
                                                    size_t status_size) {
    if (status == nullptr) return journal_get_by_pid_impl(pid);
    query_report report;
    char *text = journal_query_run(pid, query_options(), &report);
    if (text != nullptr) {
        journal_status full = status_of(report, pid > 0);
        // A caller built against an older, smaller struct gets what fits.
        const size_t n = status_size < sizeof full ? status_size : sizeof full;
        full.size = static_cast<uint32_t>(n);
        memcpy(status, &full, n);
    }
    free_report(&report);
    return text;
}
