// Many threads querying at once get exactly what one thread gets.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "journal_fixture.h"

namespace {

TEST_F(JournalTest, SixteenThreadsGetTheSingleThreadedResults) {
    constexpr int BUDGET_PID = 810, SMALL_PID = 811, RAW_PID = 812, ABSENT_PID = 813;
    uint64_t clock = T0;
    std::string ignored;
    auto entries = filler_entries(BUDGET_PID, 2100000, &clock, &ignored);
    for (int i = 0; i < 50; i++) {
        entries.push_back(make_entry(
            clock + i, SMALL_PID, {{"_COMM", "small"}, {"MESSAGE", "line " + std::to_string(i)}}));
        entries.push_back(
            make_entry(clock + i, RAW_PID, {{"PRIORITY", "4"}, {"_EXE", "/bin/raw"}}));
    }
    add_journal_file("threads", entries);
    const int pids[] = {BUDGET_PID, SMALL_PID, RAW_PID, ABSENT_PID};
    std::vector<std::string> expected;
    for (int pid : pids) expected.push_back(query_text(pid));
    ASSERT_EQ(expected[0].size(), 2000000u + 19);

    constexpr int THREADS = 16, ROUNDS = 8;
    std::atomic<int> mismatches{0}, calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < ROUNDS; r++) {
                const size_t k = static_cast<size_t>(t + r) % 4;
                if (query_text(pids[k]) != expected[k]) mismatches++;
                calls++;
            }
        });
    }
    for (auto &th : threads) th.join();
    printf("%d calls from %d threads, %d differing from the single-threaded results\n",
           calls.load(), THREADS, mismatches.load());
    EXPECT_EQ(mismatches.load(), 0);
}

// The count of files left out comes from the descriptors of the whole
// process: 8 threads that open and close the same journal files, and
// unrelated ones, beside 8 that query, must never make a whole text look
// partial (a file held by another thread can only hide one left out).
TEST_F(JournalTest, OtherThreadsDescriptorsNeverMakeAWholeTextPartial) {
    constexpr int PID = 820, FILES = 12;
    std::vector<std::string> paths;
    for (int f = 0; f < FILES; f++) {
        const std::string name = "churn" + std::to_string(f);
        add_journal_file(name, {make_entry(T0 + f * 1000000ULL, PID,
                                           {{"MESSAGE", "entry " + std::to_string(f)}})});
        paths.push_back(std::string(PERSISTENT_DIR) + "/" + name + ".journal");
    }
    paths.push_back("/dev/null");
    paths.push_back(fixture_path("unrelated"));
    write_file(paths.back(), "not a journal");
    const std::string expected = query_text(PID);
    ASSERT_EQ(lines_of(expected).size(), static_cast<size_t>(FILES));

    std::atomic<bool> done{false};
    std::atomic<int> calls{0}, partial{0}, wrong{0}, opened{0};
    std::vector<std::thread> churn, queries;
    for (int t = 0; t < 8; t++)
        churn.emplace_back([&, t] {
            for (size_t k = static_cast<size_t>(t); !done; k++) {
                const int fd = open(paths[k % paths.size()].c_str(), O_RDONLY | O_CLOEXEC);
                if (fd >= 0) opened++, close(fd);
            }
        });
    for (int t = 0; t < 8; t++)
        queries.emplace_back([&] {
            for (int r = 0; r < 40; r++) {
                journal_status status;
                const std::string text = query_text(PID, &status);
                calls++;
                if (text != expected) wrong++;
                if (status.incomplete != 0 || status.files_damaged != 0 || status.reads != 1)
                    partial++;
            }
        });
    for (auto &th : queries) th.join();
    done = true;
    for (auto &th : churn) th.join();
    printf("%d calls beside %d opens and closes: %d texts differ, %d statuses not whole\n",
           calls.load(), opened.load(), wrong.load(), partial.load());
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(partial.load(), 0);
}

}  // namespace
