#include "journal_fixture.h"

#include <fcntl.h>
#include <pidjournal.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

std::string query_text(int pid) {
    char *text = journal_get_by_pid(pid);
    if (text == nullptr) return "<null>";
    std::string s(text);
    journal_free(text);
    return s;
}

std::string query_text(int pid, journal_status *status) {
    *status = journal_status();
    char *text = journal_get_by_pid2(pid, status, sizeof *status);
    if (text == nullptr) return "<null>";
    std::string s(text);
    journal_free(text);
    return s;
}

std::string program_path() {
    const char *env = getenv("PIDJOURNAL_BINARY");
    return env != nullptr ? env : PIDJOURNAL_BINARY_PATH;
}

cli_result run_cli(const std::vector<std::string> &argv, const std::string &out_path) {
    const std::string out = out_path.empty() ? fixture_path("cli.out") : out_path;
    const std::string err = fixture_path("cli.err");
    const int status = run_program(program_path(), argv, {out, err});
    return {status, out_path.empty() ? read_file(out) : "", read_file(err)};
}

cli_result run_cli_on_terminal(const std::vector<std::string> &argv, unsigned short columns) {
    const std::string err = fixture_path("cli.err");
    int master = -1, terminal = -1;
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = columns;
    if (openpty(&master, &terminal, nullptr, nullptr, &size) != 0)
        return {-1, "", "openpty failed"};
    // Every byte as the program wrote it, and no echo of what we send.
    struct termios t;
    if (tcgetattr(terminal, &t) == 0) {
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        (void)tcsetattr(terminal, TCSANOW, &t);
    }
    const pid_t child = start_program(program_path(), argv, {"", err}, [terminal, master] {
        // The terminal is the child's controlling one, as under forkpty().
        close(master);
        if (setsid() < 0 || ioctl(terminal, TIOCSCTTY, 0) < 0) return false;
        if (dup2(terminal, STDOUT_FILENO) < 0) return false;
        // A UTF-8 terminal, as most people have; C.UTF-8 is on every release.
        return setenv("LC_ALL", "C.UTF-8", 1) == 0;
    });
    close(terminal);
    if (child < 0) {
        close(master);
        return {-1, "", "the program could not be started"};
    }
    // Read until the terminal's other end is closed (EIO once the child is
    // gone), so nothing is lost to a full pseudo-terminal buffer.
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    close(master);
    return {wait_program(child), out, read_file(err)};
}

std::string utc_header(uint64_t realtime_usec) {
    const time_t seconds = static_cast<time_t>(realtime_usec / 1000000);
    struct tm tm_utc;
    gmtime_r(&seconds, &tm_utc);
    char stamp[32];
    strftime(stamp, sizeof stamp, "[%Y-%m-%d %H:%M:%S] ", &tm_utc);
    return stamp;
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<journal_entry> filler_entries(int pid, size_t target, uint64_t *clock,
                                          std::string *expected) {
    // A line is 22 bytes of timestamp, "t: ", the message and "\n".
    constexpr size_t overhead = 22 + 3 + 1;
    constexpr size_t longest = 4000;
    std::vector<size_t> sizes;
    size_t left = target;
    while (left > 0) {
        size_t line = left > overhead + longest ? overhead + longest : left;
        // Never leave a remainder too short to be a line of its own.
        if (left - line != 0 && left - line < overhead + 1) line = (left + 1) / 2;
        sizes.push_back(line - overhead);
        left -= line;
    }
    std::vector<journal_entry> entries;
    for (size_t i = 0; i < sizes.size(); i++) {
        std::string message(sizes[i], static_cast<char>('a' + i % 26));
        *expected += utc_header(*clock) + "t: " + message + "\n";
        entries.push_back(
            make_entry(*clock, pid, {{"SYSLOG_IDENTIFIER", "t"}, {"MESSAGE", message}}));
        *clock += 1000;
    }
    return entries;
}
