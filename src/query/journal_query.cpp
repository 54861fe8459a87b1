#include "journal_query.h"

#include <systemd/sd-journal.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "field_value.h"
#include "output_text.h"

namespace {

// Fields shown, in this order, for an entry without a usable message. Every
// field but the first is preceded by a space, whether or not earlier ones
// were present.
constexpr const char *RAW_FIELDS[] = {
    "PRIORITY", "SYSLOG_IDENTIFIER", "_COMM", "_EXE", "_CMDLINE", "MESSAGE",
};

constexpr char TRUNCATION_MARKER[] = "[output truncated]\n";

struct output_text {
    char *data = nullptr;
    size_t length = 0;
    size_t capacity = 0;
};

// A field request that failed for want of memory (a window of the file
// could not be mapped) must fail the query: taking it for an absent field
// would print a wrong line.
constexpr int OUT_OF_MEMORY = -2;

// Requests a field; 0 when the entry has it, -1 when it is absent or cannot
// be read, OUT_OF_MEMORY when memory ran out.
int get_field(sd_journal *j, const char *name, const void **datum, size_t *size) {
    const int r = sd_journal_get_data(j, name, datum, size);
    if (r >= 0) return 0;
    return r == -ENOMEM ? OUT_OF_MEMORY : -1;
}

char *empty_text() {
    char *t = static_cast<char *>(malloc(1));
    if (t != nullptr) t[0] = '\0';
    return t;
}

int append(output_text *t, const void *src, size_t count) {
    return append_bytes(&t->data, &t->length, &t->capacity, src, count);
}

// How many of count body bytes still fit in the budget.
size_t within_budget(const output_text *t, size_t count) {
    if (t->length >= OUTPUT_LIMIT) return 0;
    const size_t room = OUTPUT_LIMIT - t->length;
    return count < room ? count : room;
}

// Appends bytes with every NUL turned into a space, so that a reader of the
// NUL-terminated text never sees it end early.
int append_without_nul(output_text *t, const void *src, size_t count) {
    const size_t start = t->length;
    if (append(t, src, count) < 0) return -1;
    char *p = t->data + start;
    char *end = t->data + t->length;
    while ((p = static_cast<char *>(memchr(p, '\0', static_cast<size_t>(end - p)))) != nullptr)
        *p++ = ' ';
    return 0;
}

// The rendered header of the last second seen: entries come in bursts, and
// local time conversion costs more than everything else we do per entry.
struct header_cache {
    bool valid = false;
    time_t seconds = 0;
    char line[2 + 32 + 2] = "[";
    size_t length = 0;
};

// "[YYYY-MM-DD HH:MM:SS] " in local time; the fraction of a second is dropped.
int append_header(sd_journal *j, output_text *t, header_cache *cache) {
    uint64_t usec = 0;
    (void)sd_journal_get_realtime_usec(j, &usec);
    const time_t seconds = static_cast<time_t>(usec / 1000000);
    if (!cache->valid || cache->seconds != seconds) {
        struct tm local = {};
        size_t n = 0;
        if (localtime_r(&seconds, &local) != nullptr)
            n = strftime(cache->line + 1, 32, "%Y-%m-%d %H:%M:%S", &local);
        memcpy(cache->line + 1 + n, "] ", 2);
        cache->length = n + 3;
        cache->seconds = seconds;
        cache->valid = true;
    }
    return append(t, cache->line, cache->length);
}

// The identifier is SYSLOG_IDENTIFIER, or _COMM only when the former is
// absent; an empty SYSLOG_IDENTIFIER means no identifier at all.
int append_identifier(sd_journal *j, output_text *t) {
    const char *name = "SYSLOG_IDENTIFIER";
    const void *datum = nullptr;
    size_t size = 0;
    int r = get_field(j, name, &datum, &size);
    if (r == -1) {
        name = "_COMM";
        r = get_field(j, name, &datum, &size);
    }
    if (r == OUT_OF_MEMORY) return -1;
    if (r < 0) return 0;
    size_t value_size = 0;
    const char *value = field_value(datum, size, name, &value_size);
    if (value == nullptr || value_size == 0) return 0;
    if (append_without_nul(t, value, value_size) < 0) return -1;
    return append(t, ": ", 2);
}

int append_raw_fields(sd_journal *j, output_text *t) {
    for (size_t row = 0; row < sizeof RAW_FIELDS / sizeof RAW_FIELDS[0]; row++) {
        const void *datum = nullptr;
        size_t size = 0;
        const int r = get_field(j, RAW_FIELDS[row], &datum, &size);
        if (r == OUT_OF_MEMORY) return -1;
        if (r < 0) continue;
        if (row > 0 && append(t, " ", 1) < 0) return -1;
        if (append_without_nul(t, datum, within_budget(t, size)) < 0) return -1;
    }
    return 0;
}

// The message is requested after the identifier has been appended, so its
// datum can go straight into the text without a private copy.
int append_body(sd_journal *j, output_text *t) {
    const void *datum = nullptr;
    size_t size = 0;
    size_t value_size = 0;
    const char *value = nullptr;
    const int r = get_field(j, "MESSAGE", &datum, &size);
    if (r == OUT_OF_MEMORY) return -1;
    if (r == 0) value = field_value(datum, size, "MESSAGE", &value_size);
    if (value == nullptr || value_size == 0) return append_raw_fields(j, t);
    return append_without_nul(t, value, within_budget(t, value_size));
}

int render_entry(sd_journal *j, output_text *t, header_cache *cache) {
    if (append_header(j, t, cache) < 0 || append_identifier(j, t) < 0 || append_body(j, t) < 0)
        return -1;
    if (t->length < OUTPUT_LIMIT) return append(t, "\n", 1);
    return 0;
}

}  // namespace

char *journal_get_by_pid_impl(int pid) {
    if (pid <= 0) return empty_text();

    // Only a lack of memory is a failure; a journal that cannot be opened
    // for any other reason simply has nothing to show.
    sd_journal *j = nullptr;
    int r = sd_journal_open(&j, SD_JOURNAL_LOCAL_ONLY);
    if (r < 0) return r == -ENOMEM ? nullptr : empty_text();

    char match[64];
    (void)snprintf(match, sizeof match, "_PID=%d", pid);
    r = sd_journal_add_match(j, match, 0);
    if (r < 0) {
        sd_journal_close(j);
        return r == -ENOMEM ? nullptr : empty_text();
    }
    (void)sd_journal_seek_head(j);

    output_text t;
    header_cache cache;
    bool out_of_memory = false;
    while (!out_of_memory && (r = sd_journal_next(j)) > 0 && t.length < OUTPUT_LIMIT)
        out_of_memory = render_entry(j, &t, &cache) < 0;
    // Any other failed step ends the walk with the text so far; one that ran
    // out of memory would leave entries out unseen.
    if (out_of_memory || r == -ENOMEM) {
        free(t.data);
        sd_journal_close(j);
        return nullptr;
    }
    // Without the marker the text is still whole up to the limit, so a
    // failure here is not worth the result.
    if (t.length >= OUTPUT_LIMIT) (void)append(&t, TRUNCATION_MARKER, sizeof TRUNCATION_MARKER - 1);

    sd_journal_close(j);
    return t.data != nullptr ? t.data : empty_text();
}
