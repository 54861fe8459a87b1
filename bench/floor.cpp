// The floor: the libsystemd calls that reading one process's journal makes
// with a request by name for every field (the identifier, its _COMM
// fallback, the message, the raw fields), formatting the same text as the
// tool and writing it to standard output, and nothing more. What the tool
// costs beyond it is its own; what it saves is how it reads the journal.
// Usage: floor PID
#include <sys/resource.h>
#include <systemd/sd-journal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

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

// Appends with every NUL as a space, within what is left of the budget
// when limited.
void append(std::string *out, const char *p, size_t n, bool limited) {
    if (limited) n = out->size() >= LIMIT ? 0 : n < LIMIT - out->size() ? n : LIMIT - out->size();
    const size_t at = out->size();
    out->append(p, n);
    for (size_t i = at; i < out->size(); i++)
        if ((*out)[i] == '\0') (*out)[i] = ' ';
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    const int pid = atoi(argv[1]);
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    sd_journal *j = nullptr;
    if (sd_journal_open(&j, SD_JOURNAL_LOCAL_ONLY) < 0) return 1;
    char match[64];
    snprintf(match, sizeof match, "_PID=%d", pid);
    if (sd_journal_add_match(j, match, 0) < 0) return 1;
    sd_journal_seek_head(j);
    std::string out, message;
    const void *d;
    size_t n, size = 0;
    while (sd_journal_next(j) > 0 && out.size() < LIMIT) {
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
            message.assign(v, size);
            has_message = true;
        }
        out += '[';
        out += stamp;
        out += "] ";
        const char *name = "SYSLOG_IDENTIFIER";
        int r = sd_journal_get_data(j, name, &d, &n);
        if (r < 0) {
            name = "_COMM";
            r = sd_journal_get_data(j, name, &d, &n);
        }
        if (r >= 0 && (v = value_of(d, n, name, &size)) != nullptr && size > 0) {
            append(&out, v, size, false);
            out += ": ";
        }
        if (has_message) {
            append(&out, message.data(), message.size(), true);
        } else {
            for (size_t row = 0; row < sizeof RAW / sizeof RAW[0]; row++) {
                if (sd_journal_get_data(j, RAW[row], &d, &n) < 0) continue;
                if (row > 0) out += ' ';
                append(&out, static_cast<const char *>(d), n, true);
            }
        }
        if (out.size() < LIMIT) out += '\n';
    }
    if (out.size() >= LIMIT) out += "[output truncated]\n";
    sd_journal_close(j);
    fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
