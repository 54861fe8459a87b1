// The query's text against the reference renderer's (tests/reference_text.*:
// a request by name for every field), byte for byte, over generated
// journals: repeated fields, empty and missing identifiers, NULs, raw-field
// entries, values stored compressed (in every algorithm this journald can
// be told to write) and large ones never shown, on both sides of the
// budget.
#include <random>

#include "journal_fixture.h"
#include "output_text.h"
#include "reference_text.h"

namespace {

constexpr int UNDER_BUDGET_PID = 1200;
constexpr int OVER_BUDGET_PID = 1201;
constexpr int NEVER_LOGGED_PID = 1202;

// Values from empty to well past the compression threshold and the journal
// library's data threshold (64 KiB), with NULs in some.
std::string value_of(std::mt19937_64 &rng, const std::string &tag, size_t max_size) {
    static const size_t sizes[] = {0, 1, 5, 40, 511, 513, 2000, 65535, 65537, 100000};
    size_t size = sizes[rng() % (sizeof sizes / sizeof sizes[0])];
    if (size > max_size) size = rng() % (max_size + 1);
    std::string v = tag;
    while (v.size() < size) v += static_cast<char>('a' + rng() % 26);
    v.resize(size);
    if (size > 2 && rng() % 5 == 0) v[rng() % size] = '\0';
    return v;
}

// An entry with each shown field absent, once, or twice (another value),
// in an order of its own, beside a large field that no line shows.
journal_entry random_entry(std::mt19937_64 &rng, int pid, uint64_t usec, size_t max_size) {
    std::vector<std::pair<std::string, std::string>> fields;
    for (const char *name :
         {"MESSAGE", "SYSLOG_IDENTIFIER", "_COMM", "PRIORITY", "_EXE", "_CMDLINE"}) {
        const unsigned copies = rng() % 6 < 2 ? 0 : rng() % 4 == 0 ? 2 : 1;
        for (unsigned c = 0; c < copies; c++)
            fields.emplace_back(name, value_of(rng, std::string(name) + std::to_string(c) + " ",
                                               name[0] == 'M' ? max_size : 3000));
    }
    if (rng() % 4 == 0) fields.emplace_back("X_NEVER_SHOWN", std::string(100000, 'n'));
    std::shuffle(fields.begin(), fields.end(), rng);
    return make_entry(usec, pid, fields);
}

std::vector<journal_entry> corpus(std::mt19937_64 &rng, int pid, int count, size_t max_size) {
    std::vector<journal_entry> entries;
    for (int i = 0; i < count; i++)
        entries.push_back(random_entry(rng, pid, T0 + i * 1000001ULL, max_size));
    return entries;
}

TEST_F(JournalTest, TextIsWhatARequestPerFieldGives) {
    // Unset: this journald's own choice.
    for (const char *compress : {"", "XZ", "LZ4", "ZSTD", "no"}) {
        reset_journal();
        if (*compress != '\0') setenv("SYSTEMD_JOURNAL_COMPRESS", compress, 1);
        std::mt19937_64 rng(20261225);
        add_journal_file("under", corpus(rng, UNDER_BUDGET_PID, 300, 2000));
        add_journal_file("over", corpus(rng, OVER_BUDGET_PID, 120, 100000));
        unsetenv("SYSTEMD_JOURNAL_COMPRESS");
        for (const int pid : {UNDER_BUDGET_PID, OVER_BUDGET_PID, NEVER_LOGGED_PID}) {
            const std::string expected = reference_text(pid);
            const std::string got = query_text(pid);
            ASSERT_EQ(got.size(), expected.size()) << compress << " pid " << pid;
            EXPECT_TRUE(got == expected) << compress << " pid " << pid;
        }
        // Both sides of the budget, and many lines on each.
        const std::string under = reference_text(UNDER_BUDGET_PID);
        const std::string over = reference_text(OVER_BUDGET_PID);
        EXPECT_LT(under.size(), OUTPUT_LIMIT) << compress;
        EXPECT_EQ(over.size(), OUTPUT_LIMIT + 19) << compress;
        EXPECT_EQ(lines_of(under).size(), 300u) << compress;
        EXPECT_GT(lines_of(over).size(), 20u) << compress;
    }
}

}  // namespace
