// The module's exported C interface; everything else stays hidden.
#include <pidjournal.h>

#include <cstdlib>
#include <cstring>

#include "journal_query.h"
#include "query_result.h"

extern "C" PIDJOURNAL_API char *journal_get_by_pid(int pid) { return journal_get_by_pid_impl(pid); }

extern "C" PIDJOURNAL_API void journal_free(char *text) { free(text); }

extern "C" PIDJOURNAL_API char *journal_get_by_pid2(int pid, journal_status *status,
                                                    size_t status_size) {
    if (status == nullptr) return journal_get_by_pid_impl(pid);
    query_result result;
    if (run_query(pid, false, &result) < 0) return nullptr;
    // A caller built against an older, smaller struct gets what fits.
    const size_t n = status_size < sizeof result.status ? status_size : sizeof result.status;
    result.status.size = static_cast<uint32_t>(n);
    memcpy(status, &result.status, n);
    char *text = result.text;
    result.text = nullptr;
    free_result(&result);
    return text;
}
