#include "descriptor_limit.h"

#include <sys/resource.h>

void raise_descriptor_limit() {
    // The journal library holds one descriptor per journal file and leaves
    // out, without a word, every file it cannot open; at the usual soft
    // limit of 1024 a machine with many files would lose entries.
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    (void)setrlimit(RLIMIT_NOFILE, &limit);
}
