// What the floor and the yardstick do before their loops, as the tool does:
// the soft descriptor limit raised to the hard one (a descriptor per
// journal file), the local journal opened, matched on the pid and at its
// head.
#pragma once

#include <sys/resource.h>
#include <systemd/sd-journal.h>

#include <cstdio>

// The journal at the head of pid's entries, or null where it cannot be opened.
inline sd_journal *open_journal_of(int pid) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    sd_journal *j = nullptr;
    if (sd_journal_open(&j, SD_JOURNAL_LOCAL_ONLY) < 0) return nullptr;
    char match[64];
    snprintf(match, sizeof match, "_PID=%d", pid);
    if (sd_journal_add_match(j, match, 0) < 0) {
        sd_journal_close(j);
        return nullptr;
    }
    sd_journal_seek_head(j);
    return j;
}
