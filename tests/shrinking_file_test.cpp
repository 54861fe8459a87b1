// A journal file cut short while the command line has it mapped (a full
// disk, a careless cleanup): reading past its new end must not crash the
// program, and what it read there must not reach the text. The file is cut
// by a wrapped sd_journal_next at a chosen step, so the real step runs into
// the missing pages; the SIGBUS guard mends the fault, the query sees the
// file shrank and reads the journal again, as it now stands. libsystemd 254
// notices the shorter file first and leaves it out without a fault; every
// other release faults on every cut.
#include <signal.h>
#include <unistd.h>

#include "journal_fixture.h"

namespace {

constexpr int PID = 950;
// The journal library this test was built against (its major version).
constexpr int LIBSYSTEMD = PIDJOURNAL_LIBSYSTEMD_MAJOR;
constexpr bool DROPS_SHRUNK_FILES = LIBSYSTEMD == 254;

TEST_F(JournalTest, FileCutWhileReadGivesTheJournalAsItNowStands) {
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
    const std::string faults = fixture_path("shrink.faults");
    int faulted = 0;
    for (const int step : {1, 2, 700}) {
        for (const size_t size : {static_cast<size_t>(4096), bytes.size() / 2}) {
            write_file(path, bytes);
            const std::string label =
                "step " + std::to_string(step) + ", cut to " + std::to_string(size);
            const std::string cut = std::to_string(step) + " " + std::to_string(size) + " " + path;
            setenv("PIDJOURNAL_TRUNCATE_AT", cut.c_str(), 1);
            setenv("PIDJOURNAL_TRUNCATE_REPORT", faults.c_str(), 1);
            write_file(faults, "");
            const int status =
                run_program(truncating, {"pidjournal", std::to_string(PID)}, {out, err});
            unsetenv("PIDJOURNAL_TRUNCATE_AT");
            unsetenv("PIDJOURNAL_TRUNCATE_REPORT");
            // See SigbusGuard: under qemu-user for 32-bit ARM the guard
            // gives up and the program ends as it would without one.
            if (status == 128 + SIGBUS && getenv("PIDJOURNAL_EMULATED") != nullptr)
                GTEST_SKIP() << label << ": the emulator does not let the guard mend the fault, "
                             << "so no cut can be read here";
            const bool fault = read_file(faults) == "faulted\n";
            if (!DROPS_SHRUNK_FILES) {
                EXPECT_TRUE(fault) << label << ": libsystemd " << LIBSYSTEMD
                                   << " faults on a cut file, but this run did not";
            }
            faulted += fault;
            // The same as any read of the journal with the file as it is now.
            const cli_result now = run_cli({"pidjournal", std::to_string(PID)});
            EXPECT_EQ(status, now.status) << label << ": " << read_file(err);
            EXPECT_EQ(read_file(err), now.err) << label;
            EXPECT_TRUE(read_file(out) == now.out)
                << label << " " << read_file(out).size() << " vs " << now.out.size();
            const std::vector<std::string> got = lines_of(read_file(out));
            ASSERT_LE(got.size(), all.size()) << label;
            for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i], all[i]) << label;
            printf("%s: %zu of %zu lines, status %d, %s\n", label.c_str(), got.size(), all.size(),
                   status, fault ? "after a fault the guard mended" : "no fault");
        }
    }
    printf("%d of 6 cuts faulted\n", faulted);
}

}  // namespace
