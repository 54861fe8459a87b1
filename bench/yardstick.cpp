// The yardstick: exactly the libsystemd calls that reading one process's
// journal must make, and nothing else: no formatting, no output buffer. It
// prints how many lines and bytes the tool's text must have (stopping at
// the same budget) and the realtime of the last entry that text shows, so
// the benchmark can check the tool's output and stop journalctl at the
// same entry. Usage: yardstick PID
#include <systemd/sd-journal.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pid_journal_open.h"

namespace {

constexpr size_t LIMIT = 2000000;
constexpr size_t HEADER = 22;  // "[YYYY-MM-DD HH:MM:SS] "
const char *const RAW[] = {"PRIORITY", "SYSLOG_IDENTIFIER", "_COMM", "_EXE", "_CMDLINE", "MESSAGE"};

// Size of the value of a datum in field form for name, or 0.
size_t value_size(const void *d, size_t n, const char *name) {
    const size_t k = strlen(name);
    if (n < k + 1 || memcmp(d, name, k) != 0 || static_cast<const char *>(d)[k] != '=') return 0;
    return n - k - 1;
}

size_t room(size_t length, size_t count) {
    return length >= LIMIT ? 0 : (count < LIMIT - length ? count : LIMIT - length);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    const int pid = atoi(argv[1]);
    sd_journal *j = open_journal_of(pid);
    if (j == nullptr) return 1;
    size_t length = 0, lines = 0;
    uint64_t last = 0;
    const void *d;
    size_t n;
    while (sd_journal_next(j) > 0 && length < LIMIT) {
        uint64_t usec = 0;
        sd_journal_get_realtime_usec(j, &usec);
        last = usec;
        length += HEADER;
        const char *name = "SYSLOG_IDENTIFIER";
        size_t ident = 0;
        if (sd_journal_get_data(j, name, &d, &n) < 0) {
            name = "_COMM";
            if (sd_journal_get_data(j, name, &d, &n) < 0) n = 0, d = nullptr;
        }
        if (d != nullptr) ident = value_size(d, n, name);
        if (ident > 0) length += ident + 2;
        size_t message = 0;
        if (sd_journal_get_data(j, "MESSAGE", &d, &n) >= 0) message = value_size(d, n, "MESSAGE");
        if (message > 0) {
            length += room(length, message);
        } else {
            for (size_t row = 0; row < sizeof RAW / sizeof RAW[0]; row++) {
                if (sd_journal_get_data(j, RAW[row], &d, &n) < 0) continue;
                if (row > 0) length++;
                length += room(length, n);
            }
        }
        if (length < LIMIT) length++, lines++;
    }
    const bool truncated = length >= LIMIT;
    if (truncated) length += 19;
    sd_journal_close(j);
    printf("lines=%zu bytes=%zu truncated=%d last_usec=%" PRIu64 "\n", lines, length,
           truncated ? 1 : 0, last);
    return 0;
}
