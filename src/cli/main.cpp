// pidjournal PID: print what the process with that id wrote to the journal.
#include <pidjournal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "descriptor_limit.h"
#include "locale_ctype.h"
#include "messages.h"
#include "query_result.h"
#include "screen_width.h"
#include "sigbus_guard.h"
#include "status_notice.h"
#include "terminal_modes.h"
#include "terminal_plan.h"
#include "terminal_writer.h"
#include "write_all.h"

namespace {

// A decimal process id from 1 to INT_MAX; strtoll's leading white space and
// sign are accepted, anything after the digits is not. Returns 0 if invalid.
int parse_pid(const char *arg) {
    if (arg == nullptr || arg[0] == '\0') return 0;
    errno = 0;
    char *end = nullptr;
    const long long value = strtoll(arg, &end, 10);
    if (errno != 0 || end == arg || *end != '\0') return 0;
    if (value < 1 || value > INT_MAX) return 0;
    return static_cast<int>(value);
}

}  // namespace

int main(int argc, char **argv) {
    // argv[0] is null when the program is started with no arguments at all.
    const char *name = argc > 0 && argv[0] != nullptr ? argv[0] : "pidjournal";
    if (argc != 2) {
        report_usage(name);
        return 2;
    }
    // No pid starts with a dash, so these cannot hide one.
    if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0 ||
        strcmp(argv[1], "--version") == 0) {
        if (argv[1][2] == 'v') {
            print_version();
        } else {
            print_help(name);
        }
        if (stdout_flushed()) return 0;
        report_write_error(errno);
        return 1;
    }
    const int pid = parse_pid(argv[1]);
    if (pid == 0) {
        report_invalid_pid();
        return 2;
    }
    raise_descriptor_limit();
    install_sigbus_guard();
    // A terminal acts on control bytes that any process can log; a pipe or
    // a file gets the text exactly as the query made it.
    const bool terminal = isatty(STDOUT_FILENO) == 1;
    const bool utf8 = terminal && set_ctype_from_environment();
    query_result result;
    if (run_query(pid, terminal, &result) < 0) {
        report_out_of_memory();
        return 1;
    }
    char *text = result.text;
    // Written up to its first NUL, as a C string. Output that never reached
    // its destination (a full disk, a closed descriptor, a reader gone with
    // SIGPIPE ignored) is a failure, not an empty success.
    const size_t length = strlen(text);
    const text_entries entries = {result.entries, result.entry_count, result.marker};
    int written = 0;
    if (!terminal) {
        written = write_all(STDOUT_FILENO, text, length);
    } else if (length > 0) {
        const terminal_plan plan = plan_for_terminal(STDOUT_FILENO, utf8, text, length);
        if (plan.autowrap_off) written = begin_autowrap_off(STDOUT_FILENO);
        if (written == 0)
            written = write_for_terminal(STDOUT_FILENO, terminal_columns(STDOUT_FILENO), plan.rules,
                                         text, length, entries);
        if (plan.autowrap_off && end_autowrap_off() != 0 && written == 0) written = -1;
    }
    const int write_error = errno;
    if (written != 0) {
        free_result(&result);
        report_write_error(write_error);
        return 1;
    }
    if (terminal && length == 0) {
        print_no_entries();
        (void)stdout_flushed();
    }
    // Files the journal library may not read are left out of the text
    // without a word: an empty or short text must not pass for an answer.
    // The exit status is the library's status, so a host and the command
    // line cannot disagree on a text.
    const int status =
        report_status(result.status, length > 0, result.refused, result.refused_length);
    free_result(&result);
    return status;
}
