// End to end: a real systemd-journald in the sandbox receives entries from a
// child process, and the command line prints them for the child's pid.
#include <dirent.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <regex>
#include <thread>

#include "journal_fixture.h"
#include "journal_query.h"
#include "support/sequence_lines.h"

namespace {

bool exists(const char *path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// Waits until journald has written an entry of the process: signals sent to
// journald before its event loop runs would end it.
bool wait_for_an_entry_of_pid(pid_t pid) {
    for (int i = 0; i < 400; i++) {
        journal_status report = {};
        char *text = journal_get_by_pid2(pid, &report, sizeof report);
        const bool shown = text != nullptr && text[0] != '\0';
        free(text);
        if (shown) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

// Starts its own journald and stops exactly that one, by its pid.
class LiveJournald : public JournalTest {
   protected:
    pid_t journald = -1;

    void SetUp() override {
        JournalTest::SetUp();
        const char *path = "/lib/systemd/systemd-journald";
        // Ended with the test even when it dies: a journald left running
        // would hold the test runner's pipe open and hang it.
        journald = start_program(path, {path}, {"", fixture_path("journald.log")},
                                 [] { return prctl(PR_SET_PDEATHSIG, SIGKILL) == 0; });
        ASSERT_GE(journald, 0);
        for (int i = 0; i < 400 && !exists("/run/systemd/journal/socket"); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        ASSERT_TRUE(exists("/run/systemd/journal/socket"))
            << "journald did not start: " << read_file(fixture_path("journald.log"));
    }

    // Whether the journald we started still runs (a signal it did not
    // handle would have ended it).
    bool journald_runs() { return waitpid(journald, nullptr, WNOHANG) == 0; }

    void TearDown() override {
        if (journald > 0) {
            kill(journald, SIGTERM);
            waitpid(journald, nullptr, 0);
        }
        unlink("/run/systemd/journal/socket");
    }
};

TEST_F(LiveJournald, ToolPrintsWhatAChildLogged) {
    int release[2];
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        (void)prctl(PR_SET_PDEATHSIG, SIGKILL);  // no writer outlives a test that died
        close(release[1]);
        sd_journal_send("MESSAGE=first line", "SYSLOG_IDENTIFIER=livetest", "PRIORITY=6", nullptr);
        sd_journal_print(LOG_INFO, "second line without identifier");
        sd_journal_send("MESSAGE=third line", "SYSLOG_IDENTIFIER=livetest", nullptr);
        // Stay alive until the entries are read, so journald sees our _COMM.
        char c;
        if (read(release[0], &c, 1) < 0) _exit(1);
        _exit(0);
    }
    close(release[0]);

    const std::string out = fixture_path("live.out");
    std::string text;
    for (int i = 0; i < 200; i++) {
        ASSERT_EQ(
            run_program(program_path(), {"pidjournal", std::to_string(child)}, {out, "/dev/null"}),
            0);
        text = read_file(out);
        if (std::count(text.begin(), text.end(), '\n') >= 3) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    close(release[1]);
    waitpid(child, nullptr, 0);

    // journald names an entry without SYSLOG_IDENTIFIER by the sender's _COMM.
    std::string comm = read_file("/proc/self/comm");
    comm.pop_back();
    const std::string stamp = R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\] )";
    EXPECT_THAT(text, testing::MatchesRegex(stamp + "livetest: first line\n" + stamp + comm +
                                            ": second line without identifier\n" + stamp +
                                            "livetest: third line\n"));
}

// While journald takes entries at a high rate and rotates its files under
// our feet, every query shows well-formed lines, oldest first (a query that
// reported nothing: every entry in its place), and the last one shows every
// entry. A query may show less than the one before (below): that is counted,
// not failed.
TEST_F(LiveJournald, RotationShowsWellFormedLinesAndFinallyEveryEntry) {
    constexpr int ENTRIES = 4000;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (int i = 0; i < ENTRIES; i++) {
            char message[32];
            snprintf(message, sizeof message, "MESSAGE=seq %05d", i);
            sd_journal_send(message, "SYSLOG_IDENTIFIER=rotor", nullptr);
            // Paced, so that writing goes on across many queries and rotations.
            if (i % 20 == 19) usleep(1000);
        }
        pause();  // until the test has seen everything
        _exit(0);
    }
    const std::regex line(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] rotor: seq (\d{5}))");
    std::string previous;
    int queries = 0, rotations = 0, regressions = 0, malformed = 0, incomplete = 0;
    size_t lines = 0;
    for (int round = 0; round < 3000 && lines < ENTRIES; round++) {
        // An entry that rotation moved away under the query is left out and
        // reported; only a query that reported nothing must hold all that
        // the last such query showed, every entry in its place.
        journal_status report = {};
        char *result = journal_get_by_pid2(child, &report, sizeof report);
        ASSERT_NE(result, nullptr);
        const std::string text = result;
        free(result);
        queries++;
        const bool complete = report.entries_unreadable == 0 &&
                              (report.incomplete & JOURNAL_INCOMPLETE_WALK_ENDED) == 0;
        incomplete += !complete;
        if (complete && text.compare(0, previous.size(), previous) != 0) regressions++;
        lines = 0;
        size_t pos = 0;
        unsigned long last = 0;
        for (size_t nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1, lines++) {
            std::smatch m;
            const std::string l = text.substr(pos, nl - pos);
            const bool ok = std::regex_match(l, m, line);
            const unsigned long seq = ok ? std::stoul(m[1]) : 0;
            if (!ok || (complete ? seq != lines : lines > 0 && seq <= last)) malformed++;
            last = seq;
        }
        if (pos != text.size()) malformed++;
        if (complete) previous = text;
        // Rotation starts once journald has shown an entry: before its event
        // loop runs, SIGUSR2 would end it (seen on a slow emulated machine).
        if (rotations < 30 && lines > 0 && kill(journald, SIGUSR2) == 0) rotations++;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    size_t files = 0;
    if (DIR *dir = opendir(VOLATILE_DIR)) {
        while (const dirent *e = readdir(dir)) files += strstr(e->d_name, ".journal") != nullptr;
        closedir(dir);
    }
    printf(
        "%d queries during %d rotations (%zu journal files): %zu of %d entries seen, %d "
        "reported entries they could not read, %d regressions, %d bad lines\n",
        queries, rotations, files, lines, ENTRIES, incomplete, regressions, malformed);
    EXPECT_TRUE(journald_runs()) << "journald ended during the test";
    EXPECT_GE(files, 3u) << "journald did not rotate";
    EXPECT_EQ(lines, static_cast<size_t>(ENTRIES));
    EXPECT_GE(rotations, 3);
    EXPECT_EQ(malformed, 0);
    // A query that reported nothing may still show less than the one before:
    // the journal library can skip a file it catches mid-rotation without an
    // error to its caller (libsystemd 262 now and then, 257 on a slow
    // emulated machine), and the next query shows everything again. No
    // caller can see that; it is counted, and the last query holds every
    // entry.
    printf("%d queries showed less than the one before without a word\n", regressions);
}

// What the readers of one program saw under load.
struct reader_tally {
    std::atomic<int> runs{0}, reported{0}, silent_gaps{0}, bad{0}, paused{0}, other{0};
    std::atomic<int> upstream_aborts{0}, zeroed{0}, rereads{0}, cut_short{0};
};

// One program under test: how it is run, what its lines look like, and the
// words of its message when it found the journal incomplete.
struct reader_kind {
    std::string program;
    std::vector<std::string> argv;
    std::regex line;
    std::regex zeroed;      // the same line with a message of spaces only
    std::regex incomplete;  // its message when it found the journal incomplete
    bool ours;              // failures count only for the command line under test
};

// Counts the lines of one run that were never logged, lines of spaces
// included (tests/support/sequence_lines.h).
writer_text tally_lines(const std::string &text, const reader_kind &kind, int run, int status,
                        const std::string &message, reader_tally *t) {
    const writer_text w = check_writer_text(text, kind.line, kind.zeroed);
    t->zeroed += w.zeroed;
    if (w.zeroed > 0 && kind.ours)
        ADD_FAILURE() << "run " << run << ": a line of spaces: " << message;
    if (w.never_logged > 0 && t->bad++ < 5 && kind.ours)
        ADD_FAILURE() << "run " << run << ", status " << status << ": " << w.first_bad << "; "
                      << message;
    return w;
}

// Runs a reader until the deadline, one run after another; every third run
// is stopped for a while after it started, so that files it has mapped are
// rotated and vacuumed away under it before it goes on. A run that said
// nothing and shows less of the writer than the run before it was cut short.
void read_until(const reader_kind &kind, int reader, std::chrono::steady_clock::time_point end,
                reader_tally *t) {
    const std::string out = fixture_path("load" + std::to_string(reader) + ".out");
    const std::string err = fixture_path("load" + std::to_string(reader) + ".err");
    long last = -1;
    for (int k = 0; std::chrono::steady_clock::now() < end; k++) {
        const pid_t p = start_program(kind.program, kind.argv, {out, err});
        if (k % 3 == 2 && p > 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(500 + 700 * (k % 5)));
            if (kill(p, SIGSTOP) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                kill(p, SIGCONT);
                t->paused++;
            }
        }
        const int status = wait_program(p);
        const std::string message = read_file(err);
        const std::string text = read_file(out);
        const int run = ++t->runs;
        const writer_text w = tally_lines(text, kind, run, status, message, t);
        if (status == 1 && std::regex_search(message, kind.incomplete)) {
            t->reported++;
        } else if (status == 128 + SIGABRT && message.find("Assertion") != std::string::npos) {
            // libsystemd's own assertions (journal-file.c) can fire when a
            // file changes under the reader; no caller can catch an abort,
            // and journalctl dies of the same.
            t->upstream_aborts++;
        } else if (status == 0 && message.empty()) {
            t->silent_gaps += w.gap;
            t->cut_short += w.last < last;
            last = w.last;
        } else {
            t->other++;
            if (kind.ours) ADD_FAILURE() << "status " << status << ": " << message;
        }
    }
}

// The library in a host with 8 threads (tests/library_host.cpp), started
// again until the time is up when libsystemd aborts in it.
void host_until(int pid, std::chrono::steady_clock::time_point end, reader_tally *t) {
    const std::string out = fixture_path("host.out"), err = fixture_path("host.err");
    while (std::chrono::steady_clock::now() < end) {
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(
            end - std::chrono::steady_clock::now());
        const char *env = getenv("PIDJOURNAL_LIBRARY_HOST");
        const int status = run_program(
            env != nullptr ? env : PIDJOURNAL_LIBRARY_HOST_PATH,
            {"library_host", std::to_string(pid), std::to_string(left.count() + 1), "8"},
            {out, err});
        const std::string message = read_file(err);
        if (status == 128 + SIGABRT && message.find("Assertion") != std::string::npos) {
            t->upstream_aborts++;
            continue;
        }
        int runs = 0, bad = 0, zeroed = 0, reported = 0, rereads = 0, gaps = 0, nulls = 0;
        int cut_short = 0, damaged = 0;
        if (status != 0 ||
            sscanf(read_file(out).c_str(),
                   "runs %d bad %d zeroed %d reported %d rereads %d gaps %d nulls %d short %d "
                   "damaged %d",
                   &runs, &bad, &zeroed, &reported, &rereads, &gaps, &nulls, &cut_short,
                   &damaged) != 9) {
            t->other++;
            ADD_FAILURE() << "library host: status " << status << ": " << message;
            return;
        }
        if (bad + zeroed + damaged > 0) ADD_FAILURE() << "library host: " << message;
        t->runs += runs, t->bad += bad, t->zeroed += zeroed, t->reported += reported;
        // A call that named a file of the live journal damaged is a false
        // alarm, as the command line's notice of it is.
        t->rereads += rereads, t->silent_gaps += gaps, t->other += nulls + damaged;
        t->cut_short += cut_short;
        return;
    }
}

// What the readers saw in one run of the load below.
struct load_result {
    reader_tally ours, journalctl, library;
    int rotations = 0, vacuums = 0;
};

// Writers log at full speed while journald rotates every `rotate_ms` and,
// with `vacuum`, the oldest files are vacuumed away at every third
// rotation; three readers run the command line (some of them stopped
// midway), one journalctl, and a library host with 8 threads, for
// `seconds`.
void run_under_load(pid_t journald, int rotate_ms, bool vacuum, int seconds, load_result *result) {
    std::vector<pid_t> writers;
    for (int w = 0; w < 3; w++) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The first writer is the one read; it keeps a pace, the others
            // fill the files so that they rotate full.
            for (int i = 0;; i++) {
                char message[48];
                snprintf(message, sizeof message, "MESSAGE=seq %06d", i);
                sd_journal_send(
                    message, w == 0 ? "SYSLOG_IDENTIFIER=vac" : "SYSLOG_IDENTIFIER=noise", nullptr);
                if (w == 0 && i % 10 == 9) usleep(1000);
            }
        }
        writers.push_back(child);
    }
    const auto stop_writers = [&writers] {
        for (const pid_t w : writers) {
            kill(w, SIGKILL);
            waitpid(w, nullptr, 0);
        }
    };
    if (!wait_for_an_entry_of_pid(writers[0])) {
        stop_writers();
        FAIL() << "journald wrote nothing";
    }
    const std::string pid = std::to_string(writers[0]);
    const writer_patterns patterns;
    const reader_kind ours = {
        program_path(),
        {"pidjournal", pid},
        patterns.line,
        patterns.zeroed,
        std::regex("could not be read|changed under each of|could not be opened"),
        true};
    const reader_kind theirs = {"/bin/journalctl",
                                {"journalctl", "-q", "-o", "short", "--no-pager", "_PID=" + pid},
                                std::regex(R"(.* vac\[\d+\]: seq (\d{6}))"),
                                std::regex(R"(.* vac\[\d+\]: .*blob data.*)"),
                                std::regex("Failed to"),
                                false};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    load_result &r = *result;
    std::vector<std::thread> readers;
    for (int k = 0; k < 3; k++) readers.emplace_back(read_until, std::cref(ours), k, end, &r.ours);
    readers.emplace_back(read_until, std::cref(theirs), 3, end, &r.journalctl);
    readers.emplace_back(host_until, writers[0], end, &r.library);
    for (int k = 0; std::chrono::steady_clock::now() < end; k++) {
        if (kill(journald, SIGUSR2) == 0) r.rotations++;
        if (vacuum && k % 3 == 0 &&
            run_program("/bin/journalctl", {"journalctl", "--vacuum-files=2"},
                        {"/dev/null", "/dev/null"}) == 0)
            r.vacuums++;
        std::this_thread::sleep_for(std::chrono::milliseconds(rotate_ms));
    }
    for (std::thread &reader : readers) reader.join();
    stop_writers();
    for (const auto &[name, tally] :
         {std::pair<const char *, reader_tally *>{"pidjournal", &r.ours},
          {"journalctl", &r.journalctl},
          {"library, 8 threads", &r.library}})
        printf(
            "%s: %d runs (%d stopped midway) during %d rotations and %d vacuums: %d made-up or "
            "disordered lines, %d messages read back as zero bytes, %d said they were incomplete "
            "(status 1), %d aborted in a libsystemd assertion, %d other failures, %d skipped "
            "entries without a word, %d cut short without a word, %d walks read again\n",
            name, tally->runs.load(), tally->paused.load(), r.rotations, r.vacuums,
            tally->bad.load(), tally->zeroed.load(), tally->reported.load(),
            tally->upstream_aborts.load(), tally->other.load(), tally->silent_gaps.load(),
            tally->cut_short.load(), tally->rereads.load());
}

// journald rotates and the oldest files are vacuumed away while writers log
// at full speed. No run may show a line that was not logged, or lines out
// of order, or crash; a run in which the journal library reported an error
// (or a file changed under every read) says so with status 1. A walk that
// the library cuts short without an error cannot be seen through its
// interface: such runs are counted, and journalctl is run beside.
TEST_F(LiveJournald, RotationAndVacuumNeverMakeUpALine) {
    load_result r;
    run_under_load(journald, 20, true, 10, &r);
    EXPECT_TRUE(journald_runs()) << "journald ended during the test";
    // No line that was never logged, lines of spaces included, from the
    // command line or the library.
    EXPECT_EQ(r.ours.bad + r.ours.zeroed, 0);
    EXPECT_EQ(r.library.bad + r.library.zeroed, 0);
    EXPECT_EQ(r.ours.other, 0);
    EXPECT_EQ(r.library.other, 0);
    // No run and no library call skips entries between two that its text
    // shows and calls itself whole. A text that merely ends earlier than
    // the one before it may be the journal as it stood (the vacuum keeps
    // only the newest files, and the writer can stall behind the others).
    EXPECT_EQ(r.ours.silent_gaps, 0) << "runs of ours lost entries without a word";
    EXPECT_EQ(r.library.silent_gaps, 0) << "library calls lost entries without a word";
    EXPECT_GE(r.rotations, 10);
    EXPECT_GE(r.vacuums, 3);
}

// Rotation alone removes nothing: no run may raise an alarm, lose a line or
// be cut short. A walk is read again only where the journal library itself
// missed a file that journald renamed under its listing (the file opens
// alone afterwards), which would otherwise lose that file's entries, or on
// purpose after a rotation where the library can cut a walk short; those
// re-reads are counted. Rotations are 100 ms apart, so that the files stay
// below journald's own limit of 100 files, past which journald itself
// vacuums the oldest.
// The command line and the library host, whose 8 threads hold the same
// journal files open, must lose nothing.
TEST_F(LiveJournald, RotationAloneRaisesNoAlarmAndLosesNothing) {
    load_result r;
    run_under_load(journald, 100, false, 6, &r);
    EXPECT_TRUE(journald_runs()) << "journald ended during the test";
    EXPECT_GE(r.rotations, 10);
    size_t files = 0;
    if (DIR *dir = opendir(VOLATILE_DIR)) {
        while (const dirent *e = readdir(dir)) files += strstr(e->d_name, ".journal") != nullptr;
        closedir(dir);
    }
    printf("%zu journal files after %d rotations\n", files, r.rotations);
    for (const reader_tally *t : {&r.ours, &r.library}) {
        EXPECT_EQ(t->bad + t->zeroed, 0);
        EXPECT_EQ(t->reported, 0) << "an alarm from rotation alone";
        EXPECT_EQ(t->other, 0);
        EXPECT_EQ(t->silent_gaps, 0) << "lines lost to rotation alone";
        EXPECT_EQ(t->cut_short, 0) << "walks cut short by rotation";
    }
}

}  // namespace
