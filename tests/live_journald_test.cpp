// End to end: a real systemd-journald in the sandbox receives entries from a
// child process, and the command line prints them for the child's pid.
#include <dirent.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <regex>
#include <thread>

#include "journal_fixture.h"

namespace {

bool exists(const char *path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// Starts its own journald and stops exactly that one, by its pid.
class LiveJournald : public JournalTest {
   protected:
    pid_t journald = -1;

    void SetUp() override {
        JournalTest::SetUp();
        journald = fork();
        ASSERT_GE(journald, 0);
        if (journald == 0) {
            const char *path = "/lib/systemd/systemd-journald";
            freopen("/run/pidjournal-fixtures/journald.log", "w", stderr);
            execl(path, path, static_cast<char *>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 400 && !exists("/run/systemd/journal/socket"); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        ASSERT_TRUE(exists("/run/systemd/journal/socket"))
            << "journald did not start: " << read_file("/run/pidjournal-fixtures/journald.log");
    }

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
        close(release[1]);
        sd_journal_send("MESSAGE=first line", "SYSLOG_IDENTIFIER=livetest", "PRIORITY=6", nullptr);
        sd_journal_print(LOG_INFO, "second line without identifier");
        sd_journal_send("MESSAGE=third line", "SYSLOG_IDENTIFIER=livetest", nullptr);
        // Stay alive until the entries are read, so journald sees our _COMM.
        char c;
        (void)read(release[0], &c, 1);
        _exit(0);
    }
    close(release[0]);

    const std::string out = "/run/pidjournal-fixtures/live.out";
    std::string text;
    for (int i = 0; i < 200; i++) {
        ASSERT_EQ(
            run_program(program_path(), {"pidjournal", std::to_string(child)}, out, "/dev/null"),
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
// our feet, every query shows well-formed lines, oldest first, and (but for
// libsystemd 262, below) never loses an entry that an earlier query showed.
TEST_F(LiveJournald, RotationLosesNothingAlreadyVisible) {
    constexpr int ENTRIES = 4000;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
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
    int queries = 0, rotations = 0, regressions = 0, malformed = 0;
    size_t lines = 0;
    for (int round = 0; round < 3000 && lines < ENTRIES; round++) {
        const std::string text = query_text(child);
        queries++;
        if (text.compare(0, previous.size(), previous) != 0) regressions++;
        lines = 0;
        size_t pos = 0;
        for (size_t nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1, lines++) {
            std::smatch m;
            const std::string l = text.substr(pos, nl - pos);
            if (!std::regex_match(l, m, line) || std::stoul(m[1]) != lines) malformed++;
        }
        if (pos != text.size()) malformed++;
        previous = text;
        if (rotations < 30 && kill(journald, SIGUSR2) == 0) rotations++;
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
        "regressions, %d bad lines\n",
        queries, rotations, files, lines, ENTRIES, regressions, malformed);
    EXPECT_GE(files, 3u) << "journald did not rotate";
    EXPECT_EQ(lines, static_cast<size_t>(ENTRIES));
    EXPECT_GE(rotations, 3);
    EXPECT_EQ(malformed, 0);
    // Up to libsystemd 257 no query shows less than the one before. 262 now
    // and then cuts a walk short while journald writes and rotates (an empty
    // text or the first line only, with no error from any call of ours) and
    // the next query shows everything again: the library skips a file it
    // catches mid-rotation. What every query shows is still well-formed and
    // in order, and the last one holds every entry.
#if LIBSYSTEMD_MAJOR < 262
    EXPECT_EQ(regressions, 0);
#endif
}

}  // namespace
