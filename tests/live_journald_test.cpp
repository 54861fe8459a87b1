// End to end: a real systemd-journald in the sandbox receives entries from a
// child process, and the command line prints them for the child's pid.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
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
        ASSERT_EQ(run_program(program_path(), {"pidjournal", std::to_string(child)}, out, "/dev/null"), 0);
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
    EXPECT_THAT(text, testing::MatchesRegex(stamp + "livetest: first line\n" + stamp +
                                            comm + ": second line without identifier\n" +
                                            stamp + "livetest: third line\n"));
}

}  // namespace
