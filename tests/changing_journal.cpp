// Linked with --wrap=sd_journal_open,--wrap=sd_journal_get_data into a copy
// of the command line and into a test: right after the K-th field request of
// a walk, one journal file is changed the way journald or a vacuum changes
// it, while the walk has it mapped.
// PIDJOURNAL_CHANGE_AT="K MODE PATH[,PATH...]"; MODE is
// - vacuum: the file deallocated (a hole over all of it), then unlinked;
// - truncate: the file cut to 4 KiB;
// - rotate: a copy of the file appears beside it, as a new journal file;
// and the first walk changes the first PATH, the second walk the second, and
// so on, until the list is used up.
#include <fcntl.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/sandbox.h"

extern "C" int __real_sd_journal_open(sd_journal **j, int flags);
extern "C" int __real_sd_journal_get_data(sd_journal *j, const char *field, const void **data,
                                          size_t *size);

namespace {

// Walks since PIDJOURNAL_CHANGE_AT took its value, and requests in this one.
int walks = 0;
int requests = 0;
std::string counted_for;

void change(const std::string &mode, const std::string &path) {
    if (mode == "vacuum") {
        const int fd = open(path.c_str(), O_RDWR);
        const off_t size = fd >= 0 ? lseek(fd, 0, SEEK_END) : -1;
        if (fd < 0 || fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, size) != 0 ||
            close(fd) != 0 || unlink(path.c_str()) != 0)
            _exit(124);
    } else if (mode == "truncate") {
        if (truncate(path.c_str(), 4096) != 0) _exit(124);
    } else if (mode == "rotate") {
        write_file(path + ".rotated.journal", read_file(path));
    } else {
        _exit(124);
    }
}

}  // namespace

extern "C" int __wrap_sd_journal_open(sd_journal **j, int flags) {
    const char *how = getenv("PIDJOURNAL_CHANGE_AT");
    if (how != nullptr) {
        if (counted_for != how) walks = 0;
        counted_for = how;
        walks++;
    }
    requests = 0;
    return __real_sd_journal_open(j, flags);
}

extern "C" int __wrap_sd_journal_get_data(sd_journal *j, const char *field, const void **data,
                                          size_t *size) {
    const int r = __real_sd_journal_get_data(j, field, data, size);
    const char *how = getenv("PIDJOURNAL_CHANGE_AT");
    int at = 0;
    char mode[16], paths[4096];
    if (how == nullptr || sscanf(how, "%d %15s %4095s", &at, mode, paths) != 3 || ++requests != at)
        return r;
    // The path of this walk, if the list has one left.
    const char *p = paths;
    for (int w = 1; w < walks && p != nullptr; w++)
        p = strchr(p, ',') ? strchr(p, ',') + 1 : nullptr;
    if (p == nullptr || *p == '\0') return r;
    const char *end = strchr(p, ',');
    change(mode, end != nullptr ? std::string(p, end) : std::string(p));
    return r;
}
