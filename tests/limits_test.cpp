// The command line and the library under the process limits that hosts and
// service managers set: few descriptors for many journal files, and a small
// address space.
#include <dirent.h>
#include <gmock/gmock.h>
#include <sys/resource.h>

#include <cstdio>

#include "journal_fixture.h"

namespace {

const std::string OUT = fixture_path("limited.out");
const std::string ERR = fixture_path("limited.err");

// True when every line of part appears in whole, in the same order.
bool is_subsequence(const std::vector<std::string> &part, const std::vector<std::string> &whole) {
    size_t i = 0;
    for (const std::string &line : whole)
        if (i < part.size() && part[i] == line) i++;
    return i == part.size();
}

int open_descriptors() {
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    while (readdir(d) != nullptr) n++;
    closedir(d);
    return n;
}

// One entry of pid in each of files journal files, a second apart, and an
// entry of another pid beside it; returns the text of pid.
std::string add_many_files(int pid, int files) {
    std::string expected;
    for (int i = 0; i < files; i++) {
        const uint64_t at = T0 + static_cast<uint64_t>(i) * 1000000;
        const std::string message = "entry " + std::to_string(i);
        add_journal_file(
            "f" + std::to_string(i),
            {make_entry(at, pid, {{"SYSLOG_IDENTIFIER", "many"}, {"MESSAGE", message}}),
             make_entry(at + 1, pid + 1, {{"MESSAGE", "other"}})});
        make_sparse(std::string(PERSISTENT_DIR) + "/f" + std::to_string(i) + ".journal");
        expected += utc_header(at) + "many: " + message + "\n";
    }
    return expected;
}

constexpr int MANY_PID = 4242;
constexpr int MANY_FILES = 100;
constexpr rlim_t LOW_SOFT = 64;

class DescriptorLimit : public JournalTest {
   protected:
    void SetUp() override {
        JournalTest::SetUp();
        expected_ = add_many_files(MANY_PID, MANY_FILES);
    }
    std::string expected_;
};

// The program raises its soft limit to the hard one before it opens the
// journal, so a low soft limit loses nothing.
TEST_F(DescriptorLimit, ProgramReadsEveryFileAboveItsSoftLimit) {
    const int status =
        run_program(program_path(), {"pidjournal", std::to_string(MANY_PID)}, {OUT, ERR},
                    with_limits({{RLIMIT_NOFILE, LOW_SOFT, MANY_FILES * 2}}));
    EXPECT_EQ(status, 0) << read_file(ERR);
    EXPECT_EQ(read_file(ERR), "");
    EXPECT_EQ(read_file(OUT), expected_);
}

// With the hard limit as low, the text holds what the journal library could
// open: some entries are missing, those shown are in order, and the program
// says how many files were left out, and why, with status 1.
TEST_F(DescriptorLimit, ProgramBelowItsHardLimitShowsWhatCouldBeOpenedAndSaysSo) {
    const int status = run_program(program_path(), {"pidjournal", std::to_string(MANY_PID)},
                                   {OUT, ERR}, with_limits({{RLIMIT_NOFILE, LOW_SOFT, LOW_SOFT}}));
    EXPECT_EQ(status, 1) << read_file(ERR);
    EXPECT_THAT(read_file(ERR),
                testing::MatchesRegex("[0-9]+ of 100 journal files could not be opened \\(the "
                                      "descriptor limit\\): their entries are missing\n"));
    const std::vector<std::string> got = lines_of(read_file(OUT));
    const std::vector<std::string> all = lines_of(expected_);
    EXPECT_GT(got.size(), 0u);
    EXPECT_LT(got.size(), all.size());
    EXPECT_TRUE(is_subsequence(got, all));
    printf("hard limit %d, %d files: %zu of %zu entries shown\n", static_cast<int>(LOW_SOFT),
           MANY_FILES, got.size(), all.size());
}

// The library leaves its host's limits alone: under a low soft limit it
// shows the entries of the files it could open, in order, and closes every
// descriptor it opened.
TEST_F(DescriptorLimit, LibraryKeepsTheHostsLimitAndClosesWhatItOpened) {
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const struct rlimit low = {LOW_SOFT, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const int before = open_descriptors();
    const std::string text = query_text(MANY_PID);
    const int after = open_descriptors();
    journal_status status;
    const std::string told = query_text(MANY_PID, &status);
    struct rlimit during;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &during), 0);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

    EXPECT_EQ(during.rlim_cur, LOW_SOFT);
    EXPECT_EQ(after, before);
    ASSERT_NE(text, "<null>");
    const std::vector<std::string> got = lines_of(text);
    EXPECT_LT(got.size(), static_cast<size_t>(MANY_FILES));
    EXPECT_TRUE(is_subsequence(got, lines_of(expected_)));
    // journal_get_by_pid2() says how many files the limit kept out.
    EXPECT_EQ(told, text);
    EXPECT_EQ(status.incomplete, JOURNAL_INCOMPLETE_DESCRIPTORS);
    EXPECT_EQ(status.files_seen, static_cast<uint64_t>(MANY_FILES));
    EXPECT_EQ(status.files_descriptor_limit, MANY_FILES - got.size());
    // With the limit raised, as the documentation tells hosts to do, the
    // library reads every file.
    EXPECT_EQ(query_text(MANY_PID), expected_);
    EXPECT_EQ(query_text(MANY_PID, &status), expected_);
    EXPECT_EQ(status.incomplete, 0u);
    EXPECT_EQ(status.files_descriptor_limit, 0u);
}

// Address space that runs out inside the journal library or in our own
// allocations: never a crash, never a wrong line. Each run prints lines of
// the unlimited text in its order, or exits 1 with the message.
TEST_F(JournalTest, SmallAddressSpaceNeverGivesAWrongLine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's runtime reserves more address space than the limits tried";
#else
    constexpr int PID = 900;
    for (int file = 0; file < 4; file++) {
        std::vector<journal_entry> entries;
        for (int i = 0; i < 1500; i++) {
            const uint64_t at = T0 + static_cast<uint64_t>(i * 4 + file) * 1000;
            entries.push_back(make_entry(
                at, PID,
                {{"SYSLOG_IDENTIFIER", "app"},
                 {"MESSAGE", "file " + std::to_string(file) + " line " + std::to_string(i) +
                                 std::string(static_cast<size_t>(i % 50), '.')}}));
            entries.push_back(make_entry(at + 1, PID + 1, {{"MESSAGE", std::string(200, 'o')}}));
        }
        add_journal_file("as" + std::to_string(file), entries);
    }
    const std::vector<std::string> argv = {"pidjournal", std::to_string(PID)};
    ASSERT_EQ(run_program(program_path(), argv, {OUT, ERR}), 0);
    const std::vector<std::string> reference = lines_of(read_file(OUT));
    ASSERT_EQ(reference.size(), 6000u);

    // The lowest limit at which the program starts at all (the loader maps
    // libsystemd and its libraries first).
    rlim_t start = 1 << 20;
    for (; start < (512u << 20); start += 1 << 20)
        if (run_program(program_path(), {"pidjournal", "x"}, {OUT, ERR},
                        with_limits({{RLIMIT_AS, start, start}})) == 2)
            break;
    int whole = 0, incomplete = 0, failed = 0, runs = 0;
    for (rlim_t limit = start; limit <= start + (96u << 20); limit += 2 << 20, runs++) {
        const int status =
            run_program(program_path(), argv, {OUT, ERR}, with_limits({{RLIMIT_AS, limit, limit}}));
        const std::string err = read_file(ERR);
        const std::vector<std::string> got = lines_of(read_file(OUT));
        if (status == 1 && err == "Out of memory or error\n") {
            EXPECT_TRUE(got.empty()) << "limit " << limit;
            failed++;
            continue;
        }
        EXPECT_TRUE(is_subsequence(got, reference)) << "limit " << limit;
        if (got == reference) {
            EXPECT_EQ(status, 0) << "limit " << limit << ": " << err;
            EXPECT_EQ(err, "") << "limit " << limit;
            whole++;
            continue;
        }
        // Files the journal library could not map are left out, and said.
        EXPECT_EQ(status, 1) << "limit " << limit;
        EXPECT_THAT(err, testing::MatchesRegex("[0-9]+ of 4 journal files could not be opened "
                                               "\\(the address-space limit\\): .*\n"))
            << "limit " << limit;
        incomplete++;
    }
    EXPECT_GT(whole, 0);
    printf(
        "address space from %lu MiB in 2 MiB steps, %d runs: %d whole, %d incomplete "
        "(files the journal library left out, and said), %d out of memory\n",
        static_cast<unsigned long>(start >> 20), runs, whole, incomplete, failed);
#endif
}

}  // namespace
