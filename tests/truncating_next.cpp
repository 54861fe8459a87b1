// Linked into a copy of the command line with --wrap=sd_journal_next: on
// step number N it cuts a journal file short before the real step runs, as
// a vacuum or a full disk can while the file is mapped.
// PIDJOURNAL_TRUNCATE_AT="N SIZE PATH". At exit the program writes "faulted"
// or "did not fault" to PIDJOURNAL_TRUNCATE_REPORT, whether the SIGBUS guard
// had to mend a page, which its output no longer shows once the query read
// the journal again.
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "sigbus_guard.h"

extern "C" int __real_sd_journal_next(sd_journal *j);

namespace {

void write_report() {
    const char *path = getenv("PIDJOURNAL_TRUNCATE_REPORT");
    FILE *f = path != nullptr ? fopen(path, "w") : nullptr;
    if (f == nullptr) return;
    fputs(sigbus_guard_tripped() ? "faulted\n" : "did not fault\n", f);
    fclose(f);
}

}  // namespace

extern "C" int __wrap_sd_journal_next(sd_journal *j) {
    static int steps = 0;
    if (steps == 0) atexit(write_report);
    const char *cut = getenv("PIDJOURNAL_TRUNCATE_AT");
    int at = 0;
    long long size = 0;
    char path[4096];
    if (cut != nullptr && sscanf(cut, "%d %lld %4095s", &at, &size, path) == 3 && ++steps == at &&
        truncate(path, static_cast<off_t>(size)) != 0)
        _exit(124);
    return __real_sd_journal_next(j);
}
