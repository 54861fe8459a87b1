// Linked into a copy of the command line with --wrap=sd_journal_next: on
// step number N it cuts a journal file short before the real step runs, as
// a vacuum or a full disk can while the file is mapped.
// PIDJOURNAL_TRUNCATE_AT="N SIZE PATH".
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern "C" int __real_sd_journal_next(sd_journal *j);

extern "C" int __wrap_sd_journal_next(sd_journal *j) {
    static int steps = 0;
    const char *cut = getenv("PIDJOURNAL_TRUNCATE_AT");
    int at = 0;
    long long size = 0;
    char path[4096];
    if (cut != nullptr && sscanf(cut, "%d %lld %4095s", &at, &size, path) == 3 && ++steps == at &&
        truncate(path, static_cast<off_t>(size)) != 0)
        _exit(124);
    return __real_sd_journal_next(j);
}
