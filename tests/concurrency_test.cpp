// Many threads querying at once get exactly what one thread gets.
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

}  // namespace
