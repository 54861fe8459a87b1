// The command line and the library under the process limits that hosts and
// service managers set: few descriptors for many journal files, and a small
// address space.
#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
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

namespace {

// A host that leaked descriptors up to its limit, soft as hard: `free`
// slots left. The query opens a folder, then files, in those slots; with
// too few, it says "descriptor limit" and fails with status 1, and never
// calls a text with entries missing whole.
struct nearly_full_case {
    const char *name;
    int files;
    int free;
};

class NearlyFullTable : public JournalTest, public testing::WithParamInterface<nearly_full_case> {};

TEST_P(NearlyFullTable, SaysDescriptorLimitNeverStatusZeroWithEntriesMissing) {
    const nearly_full_case c = GetParam();
    constexpr int PID = 4343;
    // One journal file written once and copied: the limit is what matters.
    const std::string staging = fixture_path("copies");
    mkdir(staging.c_str(), 0755);
    add_journal_file("one",
                     {make_entry(T0, PID, {{"SYSLOG_IDENTIFIER", "many"}, {"MESSAGE", "entry"}})},
                     staging);
    // Written with holes: 1,100 copies of the 8 MiB the writer allocated,
    // mostly zeros, would otherwise fill memory (the journal is on tmpfs).
    const std::string bytes = read_file(staging + "/one.journal");
    for (int i = 0; i < c.files; i++)
        write_sparse_file(std::string(PERSISTENT_DIR) + "/f" + std::to_string(i) + ".journal",
                          bytes);
    // Without a limit every file is read; but a 32-bit process has too
    // little address space for libsystemd to map 1,100 files at once, and
    // then says so (memory), which is no status 0 either.
    const cli_result all = run_cli({"pidjournal", std::to_string(PID)});
    if (all.status == 0)
        ASSERT_NE(all.out, "");
    else
        ASSERT_EQ(all.err, "Out of memory or error\n") << c.files << " files without a limit";
    const std::string whole = all.out;

    // The program: 0 to 2 are its own, so the limit leaves `free` slots.
    const rlim_t limit = static_cast<rlim_t>(3 + c.free);
    // Whatever the test's own parent left open beyond 0 to 2 is closed
    // first, so that the slots are exactly those.
    const pre_exec_hook limited = with_limits({{RLIMIT_NOFILE, limit, limit}});
    const int status =
        run_program(program_path(), {"pidjournal", std::to_string(PID)}, {OUT, ERR}, [&limited] {
            for (int fd = 3; fd < 1024; fd++) close(fd);
            return limited();
        });
    const std::string out = read_file(OUT), err = read_file(ERR);
    if (status == 0) {
        EXPECT_EQ(out, whole) << "status 0 with entries missing: " << err;
        EXPECT_EQ(err, "");
    } else {
        EXPECT_EQ(status, 1) << err;
        EXPECT_THAT(err, testing::MatchesRegex("[0-9]+ of [0-9]+ journal files could not be "
                                               "opened \\(the descriptor limit\\): .*\n"));
    }
    EXPECT_TRUE(status == 1 || c.files * 1 + 1 <= c.free) << "too few slots for every file";

    // The library in this process: the table filled up to `free` slots.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const struct rlimit low = {static_cast<rlim_t>(open_descriptors() + 32), saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> leaked;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) leaked.push_back(fd);
    for (int i = 0; i < c.free && !leaked.empty(); i++) {
        close(leaked.back());
        leaked.pop_back();
    }
    journal_status st;
    const std::string text = query_text(PID, &st);
    for (const int fd : leaked) close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    if (st.incomplete == 0) {
        EXPECT_EQ(text, whole);
    } else {
        EXPECT_EQ(st.incomplete, JOURNAL_INCOMPLETE_DESCRIPTORS);
        EXPECT_GT(st.files_descriptor_limit, 0u);
    }
    EXPECT_EQ(st.notes & JOURNAL_NOTE_NO_FILES, 0u) << "a folder not opened is no empty one";
    EXPECT_EQ(st.reads, 1u);
}

INSTANTIATE_TEST_SUITE_P(Slots, NearlyFullTable,
                         testing::Values(nearly_full_case{"one_file_one_slot", 1, 1},
                                         nearly_full_case{"one_file_two_slots", 1, 2},
                                         nearly_full_case{"many_files_one_slot", 1100, 1},
                                         nearly_full_case{"many_files_two_slots", 1100, 2}),
                         [](const testing::TestParamInfo<nearly_full_case> &i) {
                             return std::string(i.param.name);
                         });

}  // namespace
