// The floor: the libsystemd calls that reading one process's journal makes
// with a request by name for every field (the identifier, its _COMM
// fallback, the message, the raw fields), formatting the same text as the
// tool and writing it to standard output, and nothing more. What the tool
// costs beyond it is its own; what it saves is how it reads the journal.
// Usage: floor PID
#include <systemd/sd-journal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "pid_journal_open.h"

namespace {

constexpr size_t LIMIT = 2000000;
const char *const RAW[] = {"PRIORITY", "SYSLOG_IDENTIFIER", "_COMM", "_EXE", "_CMDLINE", "MESSAGE"};

// The value of a datum in field form for name, or null.
const char *value_of(const void *d, size_t n, const char *name, size_t *size) {
    const size_t k = strlen(name);
    if (n < k + 1 || memcmp(d, name, k) != 0 || static_cast<const char *>(d)[k] != '=')
        return nullptr;
    *size = n - k - 1;
    return static_cast<const char *>(d) + k + 1;
}

// The text, in plain heap memory: no C++ library to load, so that an
// absent pid costs what the calls cost.
struct text {
    char *data = nullptr;
    size_t size = 0, capacity = 0;
};

void put(text *out, const char *p, size_t n) {
    if (out->size + n > out->capacity) {
        size_t grown = out->capacity == 0 ? 8192 : out->capacity;
        while (grown < out->size + n) grown *= 2;
        out->data = static_cast<char *>(realloc(out->data, grown));
        if (out->data == nullptr) exit(1);
        out->capacity = grown;
    }
    memcpy(out->data + out->size, p, n);
    out->size += n;
}

// Appends with every NUL as a space, within what is left of the budget
// when limited.
void append(text *out, const char *p, size_t n, bool limited) {
    if (limited) n = out->size >= LIMIT ? 0 : n < LIMIT - out->size ? n : LIMIT - out->size;
    const size_t at = out->size;
    put(out, p, n);
    for (size_t i = at; i < out->size; i++)
        if (out->data[i] == '\0') out->data[i] = ' ';
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    const int pid = atoi(argv[1]);
    sd_journal *j = open_journal_of(pid);
    if (j == nullptr) return 1;
    text out, message;
    const void *d;
    size_t n, size = 0;
    while (sd_journal_next(j) > 0 && out.size < LIMIT) {
        uint64_t usec = 0;
        sd_journal_get_realtime_usec(j, &usec);
        const time_t seconds = static_cast<time_t>(usec / 1000000);
        struct tm tm;
        char stamp[32] = "";
        if (localtime_r(&seconds, &tm) != nullptr)
            strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
        const char *v = nullptr;
        bool has_message = false;
        if (sd_journal_get_data(j, "MESSAGE", &d, &n) >= 0 &&
            (v = value_of(d, n, "MESSAGE", &size)) != nullptr && size > 0) {
            message.size = 0;
            put(&message, v, size);
            has_message = true;
        }
        put(&out, "[", 1);
        put(&out, stamp, strlen(stamp));
        put(&out, "] ", 2);
        const char *name = "SYSLOG_IDENTIFIER";
        int r = sd_journal_get_data(j, name, &d, &n);
        if (r < 0) {
            name = "_COMM";
            r = sd_journal_get_data(j, name, &d, &n);
        }
        if (r >= 0 && (v = value_of(d, n, name, &size)) != nullptr && size > 0) {
            append(&out, v, size, false);
            put(&out, ": ", 2);
        }
        if (has_message) {
            append(&out, message.data, message.size, true);
        } else {
            for (size_t row = 0; row < sizeof RAW / sizeof RAW[0]; row++) {
                if (sd_journal_get_data(j, RAW[row], &d, &n) < 0) continue;
                if (row > 0) put(&out, " ", 1);
                append(&out, static_cast<const char *>(d), n, true);
            }
        }
        if (out.size < LIMIT) put(&out, "\n", 1);
    }
    if (out.size >= LIMIT) put(&out, "[output truncated]\n", 19);
    sd_journal_close(j);
    if (out.size > 0) fwrite(out.data, 1, out.size, stdout);
    return 0;
}
