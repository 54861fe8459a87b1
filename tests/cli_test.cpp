// The command line as a user runs it: arguments in, text, message and
// status out, over a fixture journal.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "journal_fixture.h"

namespace {

const std::string LINE_7 = "[2023-11-14 22:13:20] seven: lucky\n";
const std::string LINE_12 = "[2023-11-14 22:13:21] twelve: dozen\n";
const std::string LINE_MAX = "[2023-11-14 22:13:22] last: pid\n";

class CliTest : public JournalTest {
   protected:
    void SetUp() override {
        JournalTest::SetUp();
        add_journal_file(
            "cli",
            {make_entry(T0, 7, {{"SYSLOG_IDENTIFIER", "seven"}, {"MESSAGE", "lucky"}}),
             make_entry(T0 + 1000000, 12, {{"SYSLOG_IDENTIFIER", "twelve"}, {"MESSAGE", "dozen"}}),
             make_entry(T0 + 2000000, 2147483647,
                        {{"SYSLOG_IDENTIFIER", "last"}, {"MESSAGE", "pid"}})});
    }
};

struct arg_case {
    std::vector<std::string> args;  // after the program name
    int status;
    std::string out;
    std::string err;  // "USAGE" stands for the usage line with argv[0]
};

const arg_case ARG_CASES[] = {
    {{}, 2, "", "USAGE"},
    {{"7", "12"}, 2, "", "USAGE"},
    {{""}, 2, "", "Invalid pid\n"},
    {{"0"}, 2, "", "Invalid pid\n"},
    {{"-1"}, 2, "", "Invalid pid\n"},
    {{"2147483648"}, 2, "", "Invalid pid\n"},
    {{"12345678901234567890"}, 2, "", "Invalid pid\n"},
    {{"12abc"}, 2, "", "Invalid pid\n"},
    {{"12 "}, 2, "", "Invalid pid\n"},
    {{"0x10"}, 2, "", "Invalid pid\n"},
    {{"abc"}, 2, "", "Invalid pid\n"},
    {{" 12"}, 0, LINE_12, ""},
    {{"+12"}, 0, LINE_12, ""},
    {{"007"}, 0, LINE_7, ""},
    {{"2147483647"}, 0, LINE_MAX, ""},
    {{"99"}, 0, "", ""},
    // Help and version as the whole argument, on standard output.
    {{"--help"}, 0, "HELP", ""},
    {{"-h"}, 0, "HELP", ""},
    {{"--version"}, 0, "pidjournal " PIDJOURNAL_VERSION "\n", ""},
    {{"--help", "7"}, 2, "", "USAGE"},
    {{"--versions"}, 2, "", "Invalid pid\n"},
    {{"-v"}, 2, "", "Invalid pid\n"},
    {{"-"}, 2, "", "Invalid pid\n"},
};

TEST_F(CliTest, ArgumentsGiveTextMessageAndStatus) {
    for (const auto &c : ARG_CASES) {
        std::vector<std::string> argv = {"pj-invoked-as"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const cli_result r = run_cli(argv);
        std::string label = "args:";
        for (const auto &a : c.args) label += " [" + a + "]";
        EXPECT_EQ(r.status, c.status) << label;
        if (c.out == "HELP") {
            // The GNU form: usage, what it does, the options, the exit
            // statuses and where the manual is.
            EXPECT_EQ(r.out.rfind("Usage: pj-invoked-as PID\nPrint what the process", 0), 0u)
                << r.out;
            for (const char *part : {"-h, --help", "--version", "On a terminal", "a pipe",
                                     "Exit status:", " 0 ", " 1 ", " 2 ", "man pidjournal"})
                EXPECT_NE(r.out.find(part), std::string::npos) << part;
        } else {
            EXPECT_EQ(r.out, c.out) << label;
        }
        EXPECT_EQ(r.err, c.err == "USAGE" ? "Usage: pj-invoked-as <pid>\n" : c.err) << label;
    }
}

TEST_F(CliTest, UsageNamesTheProgramAsInvoked) {
    const cli_result r = run_cli({"/some/odd path/pidjournal"});
    EXPECT_EQ(r.err, "Usage: /some/odd path/pidjournal <pid>\n");
    // Started with no argv at all there is no name to show; it must not
    // crash. Newer kernels pass an empty argv[0] in that case.
    const cli_result none = run_cli({});
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(none.err == "Usage: pidjournal <pid>\n" || none.err == "Usage:  <pid>\n")
        << none.err;
}

// Standard output for a write-error case: a full device, a closed
// descriptor, or a pipe whose reader is gone while SIGPIPE is ignored (as
// systemd runs services).
enum broken_output { FULL_DEVICE, CLOSED, READER_GONE };

cli_result run_with_broken_output(const std::vector<std::string> &argv, broken_output how) {
    const std::string err = fixture_path("broken.err");
    int fds[2] = {-1, -1};
    if (how == READER_GONE && pipe(fds) != 0) return {-1, "", "pipe failed"};
    if (how == READER_GONE) close(fds[0]);
    const pid_t child = start_program(program_path(), argv, {"", err}, [&]() {
        if (how == FULL_DEVICE) {
            const int full = open("/dev/full", O_WRONLY);
            if (full < 0 || dup2(full, STDOUT_FILENO) < 0) return false;
        }
        if (how == READER_GONE && dup2(fds[1], STDOUT_FILENO) < 0) return false;
        if (how == CLOSED) close(STDOUT_FILENO);
        return signal(SIGPIPE, SIG_IGN) != SIG_ERR;  // kept across exec
    });
    if (how == READER_GONE) close(fds[1]);
    return {wait_program(child), "", read_file(err)};
}

// A text that never reached its reader is a write error, said as such; with
// nothing to write there is nothing to fail.
TEST_F(CliTest, FailedWriteSaysWhy) {
    const struct {
        broken_output how;
        const char *args;
        int status;
        const char *err;
    } cases[] = {
        {FULL_DEVICE, "7", 1, "pidjournal: write error: No space left on device\n"},
        {CLOSED, "7", 1, "pidjournal: write error: Bad file descriptor\n"},
        {READER_GONE, "7", 1, "pidjournal: write error: Broken pipe\n"},
        {FULL_DEVICE, "--help", 1, "pidjournal: write error: No space left on device\n"},
        {FULL_DEVICE, "--version", 1, "pidjournal: write error: No space left on device\n"},
        {FULL_DEVICE, "99", 0, ""},
    };
    for (const auto &c : cases) {
        const cli_result r = run_with_broken_output({"pidjournal", c.args}, c.how);
        EXPECT_EQ(r.status, c.status) << c.how << " " << c.args;
        EXPECT_EQ(r.err, c.err) << c.how << " " << c.args;
    }
}

// On a terminal an empty answer says so; a pipe still gets nothing.
TEST_F(CliTest, EmptyAnswerOnATerminalSaysNoEntries) {
    const cli_result shown = run_cli_on_terminal({"pidjournal", "99"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out, "-- No entries --\n");
    EXPECT_EQ(run_cli({"pidjournal", "99"}).out, "");
    EXPECT_EQ(run_cli_on_terminal({"pidjournal", "7"}).out, LINE_7);
}

// A NUL inside a field must not end the output early: later lines and the
// truncation marker still reach the reader of the text.
TEST_F(JournalTest, CliPrintsPastNulBytesInFields) {
    const std::string nul(1, '\0');
    add_journal_file("nul",
                     {make_entry(T0, 5, {{"_CMDLINE", "a" + nul + "b"}}),
                      make_entry(T0 + 1000000, 5,
                                 {{"SYSLOG_IDENTIFIER", "i" + nul + "d"}, {"MESSAGE", "after"}})});
    const cli_result r = run_cli({"pidjournal", "5"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "[2023-11-14 22:13:20]  _CMDLINE=a b\n[2023-11-14 22:13:21] i d: after\n");
}

// Pid 8's journal, cut at the budget; returns the text the program prints.
std::string add_truncated_journal() {
    uint64_t clock = T0;
    std::string expected;
    auto entries = filler_entries(8, 1999900, &clock, &expected);
    entries.push_back(make_entry(clock, 8, {{"MESSAGE", std::string(100, 'q')}}));
    add_journal_file("big", entries);
    return expected + std::string(T0_UTC) + std::string(78, 'q') + "[output truncated]\n";
}

TEST_F(JournalTest, CliWritesTruncatedTextWhole) {
    const std::string expected = add_truncated_journal();
    const cli_result r = run_cli({"pidjournal", "8"});
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.out.size(), 2000000u + 19);
    EXPECT_TRUE(r.out == expected);
}

// The command line run without the right to read others' files: as nobody
// (outside every journal group), or as root without the capabilities that
// override file modes (which a one-uid user namespace can do too).
cli_result run_restricted(const std::vector<std::string> &argv, bool as_nobody) {
    const std::string out = fixture_path("restricted.out");
    const std::string err = fixture_path("restricted.err");
    // The build tree may be closed to other users; a copy in the sandbox is not.
    const std::string tool = fixture_path("pidjournal-restricted");
    write_file(tool, read_file(program_path()));
    chmod(tool.c_str(), 0755);
    const int status = run_program(tool, argv, {out, err}, [as_nobody]() {
        if (as_nobody)
            return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
        return prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 &&
               prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) == 0;
    });
    return {status, read_file(out), read_file(err)};
}

const std::string REMEDY =
    ": run as root, or as a member of the systemd-journal or adm group, to see every entry\n";

// Files the journal library may not read are left out of the text without a
// word; the command line says so, with the remedy, and keeps its text and
// status. A journal that is all readable gets no notice.
TEST_F(JournalTest, UnreadableOrMissingJournalFilesAreSaid) {
    const cli_result none = run_cli({"pidjournal", "321"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "No journal files were found on this machine\n");

    add_journal_file("open", {make_entry(T0, 321, {{"MESSAGE", "public"}})});
    add_journal_file("closed", {make_entry(T0 + 1000000, 321, {{"MESSAGE", "private"}})});
    const cli_result all = run_restricted({"pidjournal", "321"}, false);
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.out, "[2023-11-14 22:13:20] public\n[2023-11-14 22:13:21] private\n");
    EXPECT_EQ(all.err, "");

    // qemu-user, which runs a foreign architecture's programs, keeps the
    // capabilities that the child drops, so file modes do not bind there.
    if (getenv("PIDJOURNAL_EMULATED") != nullptr)
        GTEST_SKIP() << "capabilities cannot be dropped under emulation";
    const std::string closed = std::string(PERSISTENT_DIR) + "/closed.journal";
    ASSERT_EQ(chmod(closed.c_str(), 0), 0);
    const cli_result part = run_restricted({"pidjournal", "321"}, false);
    EXPECT_EQ(part.status, 0);
    EXPECT_EQ(part.out, "[2023-11-14 22:13:20] public\n");
    EXPECT_EQ(part.err, "1 of 2 journal files could not be read (permission denied)" + REMEDY);
}

// A user outside the journal's groups may not even list its directory: no
// entry, status 0, and the notice that says why.
TEST_F(JournalTest, UserOutsideTheGroupsIsTold) {
    if (sandbox_in_user_namespace())
        GTEST_SKIP() << "needs a second user id, which a one-uid user namespace does not have";
    add_journal_file("secret", {make_entry(T0, 321, {{"MESSAGE", "private"}})});
    ASSERT_EQ(chmod(PERSISTENT_DIR, 0750), 0);
    ASSERT_EQ(run_cli({"pidjournal", "321"}).out, "[2023-11-14 22:13:20] private\n");
    const cli_result r = run_restricted({"pidjournal", "321"}, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "No journal file could be read (permission denied)" + REMEDY);
}

// A parent may hand over a pipe with O_NONBLOCK set. The program waits for
// a slow reader to make room rather than stopping at a full pipe.
TEST_F(JournalTest, CliWritesWholeTextToSlowNonBlockingPipe) {
    const std::string expected = add_truncated_journal();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
    const pid_t child = start_program(program_path(), {"pidjournal", "8"}, {}, [&]() {
        return dup2(fds[1], STDOUT_FILENO) >= 0 && close(fds[0]) == 0;
    });
    ASSERT_GE(child, 0);
    close(fds[1]);
    std::string got;
    char chunk[16384];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        ASSERT_GT(n, 0);
        got.append(chunk, static_cast<size_t>(n));
        usleep(1000);
    }
    close(fds[0]);
    EXPECT_EQ(wait_program(child), 0);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

}  // namespace
