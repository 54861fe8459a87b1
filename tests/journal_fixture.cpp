#include "journal_fixture.h"

#include <fcntl.h>
#include <pidjournal.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sstream>

#include "support/screen.h"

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

const std::string PROBE_ASK = "\0337\033[6n\u00b1\033[6n\u200d\033[6n\033[c";
const std::string PROBE_CLEAR = "\0338\033[K";
const std::string AUTOWRAP_OFF = "\033[?7l";
const std::string AUTOWRAP_ON = "\033[?7h";
const std::string JAPANESE = "ja_JP.UTF-8";

void use_japanese_locale() {
    // In the sandbox's own /run, gone with it.
    static const bool made = [] {
        const std::string dir = fixture_path("locales");
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
        const int status = run_program(
            "/usr/bin/localedef", {"localedef", "-i", "ja_JP", "-f", "UTF-8", dir + "/" + JAPANESE},
            {"/dev/null", "/dev/null"});
        return status == 0 && setenv("LOCPATH", dir.c_str(), 1) == 0;
    }();
    ASSERT_TRUE(made) << "localedef could not make " << JAPANESE << " (package locales)";
}

std::string column_0_start(unsigned short columns) { return std::string(columns, ' ') + "\r"; }

namespace {

// Takes `prefix` off the front of s, if s starts with it.
bool take_prefix(std::string *s, const std::string &prefix) {
    if (s->compare(0, prefix.size(), prefix) != 0) return false;
    s->erase(0, prefix.size());
    return true;
}

// The terminal's answer once the program's request is complete in out.
std::string answer_to(const std::string &out, const terminal_options &options) {
    if (out.find(PROBE_ASK) == std::string::npos) return "";
    switch (options.answer) {
        case ANSWERS_AS_DRAWN:
            return terminal_replies(PROBE_ASK, options.columns);
        case ANSWERS_WIDE:
            return "\033[1;1R\033[1;3R\033[1;4R\033[?62;22c";
        case ANSWERS_WIDE_JOINER_NONE:
            return "\033[1;1R\033[1;3R\033[1;3R\033[?62;22c";
        case NEVER_ANSWERS:
            break;
    }
    return "";
}

}  // namespace

terminal_run run_on_terminal(const std::vector<std::string> &argv,
                             const terminal_options &options) {
    terminal_run run = {{-1, "", ""}, false, false, false, false, ""};
    const std::string err = fixture_path("cli.err");
    int master = -1, terminal = -1;
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = options.columns;
    if (openpty(&master, &terminal, nullptr, nullptr, &size) != 0) {
        run.result.err = "openpty failed";
        return run;
    }
    // Every byte as the program wrote it, and no echo of what we send.
    struct termios before;
    if (tcgetattr(terminal, &before) == 0) {
        before.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        before.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        (void)tcsetattr(terminal, TCSANOW, &before);
        (void)tcgetattr(terminal, &before);
    }
    const char *term = options.term;
    const std::string locale = options.locale;
    const pid_t child =
        start_program(program_path(), argv, {"", err}, [terminal, master, term, &locale] {
            // The terminal is the child's controlling one, as under forkpty().
            close(master);
            // The signals the tests send end it as they would from a
            // terminal, even where the tests were started with them ignored
            // (a background job of a shell without job control ignores
            // SIGINT).
            for (const int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) (void)signal(sig, SIG_DFL);
            if (setsid() < 0 || ioctl(terminal, TIOCSCTTY, 0) < 0) return false;
            if (dup2(terminal, STDOUT_FILENO) < 0) return false;
            if ((term != nullptr ? setenv("TERM", term, 1) : unsetenv("TERM")) != 0) return false;
            // A UTF-8 terminal, as most people have; C.UTF-8 is on every release.
            return setenv("LC_ALL", locale.c_str(), 1) == 0;
        });
    close(terminal);
    if (child < 0) {
        close(master);
        run.result.err = "the program could not be started";
        return run;
    }
    // Read until the terminal's other end is closed (EIO once the child is
    // gone), so nothing is lost to a full pseudo-terminal buffer.
    std::string out;
    bool answered = false, signalled = options.signal == 0, gone = false;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (gone) {
            break;
        } else {
            // The end only once the child is gone (looked at, not reaped):
            // an end of file while it still runs is a moment with no
            // output, not the end of it. Nor is the end of file that told
            // us so: the kernel can report one while the last bytes written
            // before the close have yet to reach this end (a signal
            // handler's last write before the process dies), and only a
            // read begun after the child is gone waits for them.
            siginfo_t info = {};
            gone =
                waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                info.si_pid == child;
            if (!gone) usleep(10000);
            continue;
        }
        if (!answered) {
            const std::string answer = answer_to(out, options);
            answered = !answer.empty() || out.find(PROBE_ASK) != std::string::npos;
            if (!answer.empty()) (void)!write(master, answer.data(), answer.size());
        }
        if (!signalled && out.find(options.signal_after) != std::string::npos) {
            signalled = kill(child, options.signal) == 0;
        }
    }
    // A pseudo-terminal's master reads and sets its other end's settings.
    struct termios after;
    run.modes_restored = tcgetattr(master, &after) == 0 && after.c_lflag == before.c_lflag &&
                         after.c_iflag == before.c_iflag && after.c_cc[VMIN] == before.c_cc[VMIN] &&
                         after.c_cc[VTIME] == before.c_cc[VTIME];
    close(master);
    run.seen = out;
    // A terminal that gives no width gets the one the program found.
    const size_t spaces = std::min(out.find_first_not_of(' '), out.size());
    run.at_column_0 = take_prefix(
        &out, column_0_start(options.columns != 0 ? options.columns
                                                  : static_cast<unsigned short>(spaces)));
    run.probed = take_prefix(&out, PROBE_ASK + PROBE_CLEAR);
    if (take_prefix(&out, AUTOWRAP_OFF)) {
        run.autowrap_off =
            out.size() >= AUTOWRAP_ON.size() &&
            out.compare(out.size() - AUTOWRAP_ON.size(), std::string::npos, AUTOWRAP_ON) == 0;
        if (run.autowrap_off) out.resize(out.size() - AUTOWRAP_ON.size());
    }
    run.result = {wait_program(child), out, read_file(err)};
    return run;
}

std::string ends_escaped(const std::string &s, size_t n) {
    auto escape = [](const std::string &part) {
        std::string e;
        for (const char c : part) {
            const auto u = static_cast<unsigned char>(c);
            if (u == 0x1b) {
                e += "\\e";
            } else if (u < 0x20 || u == 0x7f) {
                char hex[8];
                snprintf(hex, sizeof hex, "\\x%02x", u);
                e += hex;
            } else {
                e += c;
            }
        }
        return e;
    };
    const std::string size = std::to_string(s.size()) + " bytes: ";
    if (s.size() <= 2 * n) return size + "\"" + escape(s) + "\"";
    return size + "\"" + escape(s.substr(0, n)) + "\" ... \"" + escape(s.substr(s.size() - n)) +
           "\"";
}

cli_result run_cli_on_terminal(const std::vector<std::string> &argv, unsigned short columns) {
    terminal_options options;
    options.columns = columns;
    const terminal_run run = run_on_terminal(argv, options);
    EXPECT_TRUE(run.modes_restored);
    // The rows start at column 0.
    EXPECT_EQ(run.at_column_0, run.autowrap_off);
    // Nothing of the framing left among the rows.
    EXPECT_EQ(run.result.out.find('\033'), std::string::npos) << run.result.out;
    return run.result;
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

std::vector<size_t> compressed_payloads(const std::string &file) {
    auto u64 = [&](size_t at) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; i--) v = v << 8 | static_cast<unsigned char>(file[at + i]);
        return static_cast<size_t>(v);
    };
    std::vector<size_t> out;
    const size_t tail = u64(136);
    for (size_t at = u64(88); at <= tail && at + 16 <= file.size();) {
        const size_t size = u64(at + 8);
        if (size == 0) break;
        constexpr size_t DATA_PAYLOAD = 72;  // object header, hash and links
        if (file[at] == 1 && (file[at + 1] & 7) != 0 && size > DATA_PAYLOAD)
            out.push_back(at + DATA_PAYLOAD);
        at = (at + size + 7) & ~static_cast<size_t>(7);
    }
    return out;
}
