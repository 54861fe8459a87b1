/*
 * Walks the local journal for one pid and builds its text by asking libsystemd for each field by
 * name. reference_text selects the entries, and render appends one line per entry to a shared
 * string. A failed request reaches reference_text through a file-wide flag, which has to be
 * cleared before each render and read right after it. Only message and raw field bytes are cut to
 * the budget, so headers and separators can carry the text past OUTPUT_LIMIT.
 */
#include "reference_text.h"

#include <systemd/sd-journal.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "output_text.h"

namespace {

// Set when a request of the current entry failed for another reason than
// an absent field.
bool failed = false;

int get_data(sd_journal *j, const char *name, const void **datum, size_t *size) {
    const int r = sd_journal_get_data(j, name, datum, size);
    if (r < 0 && r != -ENOENT) failed = true;
    return r;
}

// The value of a field of the current entry, or false when the request
// fails or the datum is not in field form.
bool request(sd_journal *j, const char *name, std::string *value) {
    const void *datum = nullptr;
    size_t size = 0;
    if (get_data(j, name, &datum, &size) < 0) return false;
    const size_t n = strlen(name);
    const char *p = static_cast<const char *>(datum);
    // The datum is the whole "NAME=value" with no terminator: "MESSAGE=hi" has size 10 and n is 7,
    // which leaves 10 - 7 - 1 = 2 bytes of value.
    if (size < n + 1 || memcmp(p, name, n) != 0 || p[n] != '=') return false;
    value->assign(p + n + 1, size - n - 1);
    return true;
}

// The text never holds a NUL: every one becomes a space.
std::string without_nul(std::string s) {
    for (char &c : s)
        if (c == '\0') c = ' ';
    return s;
}

// Appends at most what is left of the budget.
void append_within_budget(std::string *out, const std::string &bytes) {
    // The header may already have passed the limit, and the unsigned subtraction would then wrap
    // to a huge room.
    const size_t room = out->size() >= OUTPUT_LIMIT ? 0 : OUTPUT_LIMIT - out->size();
    out->append(without_nul(bytes.substr(0, room)));
}

void render(sd_journal *j, std::string *out) {
    uint64_t usec = 0;
    (void)sd_journal_get_realtime_usec(j, &usec);
    const time_t seconds = static_cast<time_t>(usec / 1000000);
    struct tm tm;
    // Stays empty when localtime_r fails, which gives the header "[] ".
    char stamp[32] = "";
    if (localtime_r(&seconds, &tm) != nullptr)
        strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);

    std::string message, identifier;
    const bool has_message = request(j, "MESSAGE", &message) && !message.empty();
    bool has_identifier = false;
    const void *datum = nullptr;
    size_t size = 0;
    // Presence is asked apart from the value: a present but empty SYSLOG_IDENTIFIER still rules
    // out _COMM and leaves the line without an identifier.
    if (get_data(j, "SYSLOG_IDENTIFIER", &datum, &size) >= 0)
        has_identifier = request(j, "SYSLOG_IDENTIFIER", &identifier) && !identifier.empty();
    else
        has_identifier = request(j, "_COMM", &identifier) && !identifier.empty();

    *out += "[" + std::string(stamp) + "] ";
    if (has_identifier) *out += without_nul(identifier) + ": ";
    if (has_message) {
        append_within_budget(out, message);
    } else {
        static const char *const raw[] = {"PRIORITY", "SYSLOG_IDENTIFIER", "_COMM",
                                          "_EXE",     "_CMDLINE",          "MESSAGE"};
        for (size_t row = 0; row < sizeof raw / sizeof raw[0]; row++) {
            if (get_data(j, raw[row], &datum, &size) < 0) continue;
            const std::string field(static_cast<const char *>(datum), size);
            // The space depends on the row, not on what was written, so raw fields without
            // PRIORITY start with one.
            if (row > 0) *out += " ";
            append_within_budget(out, field);
        }
    }
    if (out->size() < OUTPUT_LIMIT) *out += "\n";
}

}  // namespace

std::string reference_text(int pid, size_t *unreadable) {
    if (unreadable != nullptr) *unreadable = 0;
    sd_journal *j = nullptr;
    if (sd_journal_open(&j, SD_JOURNAL_LOCAL_ONLY) < 0) return "";
    char match[64];
    (void)snprintf(match, sizeof match, "_PID=%d", pid);
    std::string out;
    if (sd_journal_add_match(j, match, 0) >= 0) {
        (void)sd_journal_seek_head(j);
        while (sd_journal_next(j) > 0 && out.size() < OUTPUT_LIMIT) {
            const size_t start = out.size();
            failed = false;
            render(j, &out);
            if (!failed) continue;
            // Dropping the partial line also gives its bytes back to the budget, so a failed entry
            // that hit the limit does not end the walk.
            out.resize(start);
            if (unreadable != nullptr) ++*unreadable;
        }
        // Reaching the limit is enough for the marker, even when no entry follows.
        if (out.size() >= OUTPUT_LIMIT) out += "[output truncated]\n";
    }
    sd_journal_close(j);
    return out;
}
