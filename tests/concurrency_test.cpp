// Many threads querying at once get exactly what one thread gets.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "journal_fixture.h"
#include "journal_library.h"
#include "journal_query.h"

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

// Asked of the libsystemd this test runs with, not the one it was built
// against.
// Where the library opens the paths itself (247), a file it gives up
// cannot be told.
const bool GIVES_UP_A_DAMAGED_ARRAY = !library_is_258_or_later() && library_takes_descriptors();

// A journal file of the pid's entries that the journal library opens and
// then gives up in the walk, after its first entry: the entry array of the
// pid's data object is damaged (its object type), the file left as it was.
void add_file_given_up_under_the_walk(const std::string &path, int pid, uint64_t start) {
    std::vector<journal_entry> entries;
    for (int i = 0; i < 6; i++)
        entries.push_back(make_entry(start + i * 2000000ULL, pid,
                                     {{"MESSAGE", "given up " + std::to_string(i)}}));
    const std::string staging = fixture_path("given-up");
    mkdir(staging.c_str(), 0755);
    add_journal_file("given-up", entries, staging);
    std::string bytes = read_file(staging + "/given-up.journal");
    auto le64 = [&bytes](size_t at) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; i--) v = v << 8 | static_cast<unsigned char>(bytes.at(at + i));
        return v;
    };
    // The data object's payload follows 64 bytes of header, or 72 in a
    // compact file; entry_array_offset is at 48 in both.
    const std::string payload = "_PID=" + std::to_string(pid);
    int damaged = 0;
    for (size_t at = bytes.find(payload); at != std::string::npos; at = bytes.find(payload, at + 1))
        for (const size_t header : {size_t{64}, size_t{72}}) {
            const size_t object = at - header;
            if (at >= header && bytes[object] == 1 && le64(object + 8) == header + payload.size() &&
                le64(object + 48) != 0) {
                bytes.at(le64(object + 48)) = 0x55;
                damaged++;
            }
        }
    ASSERT_EQ(damaged, 1);
    write_file(path, bytes);
}

// The files of the journal are told by the query's own descriptors. A damaged file the journal
// library gives up in the walk, or refuses at open, is counted while the host's thread holds it
// open itself; and 8 threads that open and close the same journal files, and unrelated ones, beside
// 8 that query, neither hide such a file nor make a whole text look partial.
TEST_F(JournalTest, OtherThreadsDescriptorsNeitherHideNorInventAFileLeftOut) {
    constexpr int PID = 820, FILES = 12;
    std::vector<std::string> paths;
    for (int f = 0; f < FILES; f++) {
        const std::string name = "churn" + std::to_string(f);
        add_journal_file(name, {make_entry(T0 + f * 1000000ULL, PID,
                                           {{"MESSAGE", "entry " + std::to_string(f)}})});
        paths.push_back(std::string(PERSISTENT_DIR) + "/" + name + ".journal");
    }
    const std::string given_up = std::string(PERSISTENT_DIR) + "/given-up@0123-4567-89ab.journal";
    const std::string refused = std::string(PERSISTENT_DIR) + "/system@0000-1111.journal~";
    add_file_given_up_under_the_walk(given_up, PID, T0 + 500000);
    write_file(refused, std::string(65536, '\x5a'));
    paths.push_back(given_up);
    paths.push_back(refused);
    paths.push_back("/dev/null");
    paths.push_back(fixture_path("unrelated"));
    write_file(paths.back(), "not a journal");

    journal_status alone;
    const std::string expected = query_text(PID, &alone);
    EXPECT_EQ(lines_of(expected).size(), static_cast<size_t>(FILES + 1)) << expected;
    // libsystemd from 258 on skips the damaged array and keeps the file.
    EXPECT_EQ(alone.files_damaged, GIVES_UP_A_DAMAGED_ARRAY ? 2u : 1u)
        << "every damaged file is counted";
    EXPECT_EQ(alone.incomplete, 0u);
    EXPECT_EQ(alone.reads, 1u);
    // Every call knows exactly which of its own descriptors the journal
    // library still holds, whatever other threads hold.
    const auto same_status = [&alone](const journal_status &s) {
        return s.incomplete == alone.incomplete && s.notes == alone.notes &&
               s.files_damaged == alone.files_damaged && s.reads == alone.reads;
    };

    for (const std::string &path : {given_up, refused}) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << path;
        journal_status held;
        EXPECT_EQ(query_text(PID, &held), expected) << path;
        EXPECT_TRUE(same_status(held))
            << path << " held by the calling thread: " << held.files_damaged << " damaged";
        close(fd);
    }

    std::atomic<bool> done{false};
    std::atomic<int> calls{0}, differ{0}, wrong{0}, opened{0};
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
                if (!same_status(status)) differ++;
            }
        });
    for (auto &th : queries) th.join();
    done = true;
    for (auto &th : churn) th.join();
    printf("%d calls beside %d opens and closes: %d texts differ, %d statuses differ\n",
           calls.load(), opened.load(), wrong.load(), differ.load());
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(differ.load(), 0);
}

}  // namespace
