// A journal file cut short while the command line has it mapped (a vacuum,
// a full disk): reading past its new end must neither crash the program nor
// go unsaid. The file is cut by a wrapped sd_journal_next at a chosen step,
// so the real step runs into the missing pages. libsystemd 254 notices the
// shorter file first and leaves it out without a word, which no caller can
// see; every other release faults on every cut, and then the guard must say
// so.
#include <signal.h>
#include <unistd.h>

#include "journal_fixture.h"

namespace {

constexpr int PID = 950;
// The journal library this test was built against (its major version).
constexpr int LIBSYSTEMD = PIDJOURNAL_LIBSYSTEMD_MAJOR;
constexpr bool DROPS_SHRUNK_FILES = LIBSYSTEMD == 254;

TEST_F(JournalTest, FileThatShrinksWhileReadEndsWithTheNotice) {
    std::vector<journal_entry> entries;
    for (int i = 0; i < 2000; i++) {
        char message[32];
        snprintf(message, sizeof message, "line %04d ", i);
        entries.push_back(make_entry(T0 + i * 1000ULL, PID,
                                     {{"SYSLOG_IDENTIFIER", "shrink"},
                                      {"MESSAGE", message + std::string(300, 'a' + i % 26)}}));
    }
    add_journal_file("shrink", entries);
    const std::string path = std::string(PERSISTENT_DIR) + "/shrink.journal";
    const std::string bytes = read_file(path);
    const std::vector<std::string> all = lines_of(run_cli({"pidjournal", std::to_string(PID)}).out);
    ASSERT_EQ(all.size(), 2000u);

    const char *env = getenv("PIDJOURNAL_TRUNCATING_BINARY");
    const std::string truncating = env != nullptr ? env : PIDJOURNAL_TRUNCATING_PATH;
    const std::string out = fixture_path("shrink.out");
    const std::string err = fixture_path("shrink.err");
    int faulted = 0;
    for (const int step : {1, 2, 700}) {
        for (const size_t size : {static_cast<size_t>(4096), bytes.size() / 2}) {
            write_file(path, bytes);
            const std::string label =
                "step " + std::to_string(step) + ", cut to " + std::to_string(size);
            const std::string cut = std::to_string(step) + " " + std::to_string(size) + " " + path;
            setenv("PIDJOURNAL_TRUNCATE_AT", cut.c_str(), 1);
            const int status =
                run_program(truncating, {"pidjournal", std::to_string(PID)}, {out, err});
            unsetenv("PIDJOURNAL_TRUNCATE_AT");
            const std::string text = read_file(out);
            const std::vector<std::string> got = lines_of(text);
            const std::string message = read_file(err);
            // See SigbusGuard: under qemu-user for 32-bit ARM the guard
            // gives up and the program ends as it would without one.
            if (status == 128 + SIGBUS && getenv("PIDJOURNAL_EMULATED") != nullptr) {
                printf("%s: the emulator does not let the guard mend the fault\n", label.c_str());
                continue;
            }
            const bool said =
                status == 1 && message.find("shrank while it was read") != std::string::npos;
            if (DROPS_SHRUNK_FILES) {
                EXPECT_TRUE(said || (status == 0 && message.empty()))
                    << label << ": status " << status << ", " << message;
            } else {
                EXPECT_TRUE(said) << label << ": libsystemd " << LIBSYSTEMD
                                  << " faults on a cut file, but the run gave status " << status
                                  << " and " << (message.empty() ? "no notice" : message);
            }
            faulted += said;
            EXPECT_TRUE(text.empty() || text.back() == '\n') << label;
            ASSERT_LE(got.size(), all.size()) << label;
            for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i], all[i]) << label;
            printf("%s: %zu of %zu lines, %s\n", label.c_str(), got.size(), all.size(),
                   said ? "then the notice" : "the file left out by the journal library");
        }
    }
    printf("%d of 6 cuts faulted and were reported\n", faulted);
}

}  // namespace
