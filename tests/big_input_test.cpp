// Inputs far beyond the ordinary: huge fields, many entries, many files.
#include "journal_fixture.h"

namespace {

// The marker is added on top of the 2000000-byte budget, not taken out of it, so a text cut there
// is 2000019 bytes long.
const std::string MARKER = "[output truncated]\n";

TEST_F(JournalTest, FiveMegabyteMessageIsCutAtTheBudget) {
    add_journal_file(
        "big",
        {make_entry(T0, 31, {{"SYSLOG_IDENTIFIER", "big"}, {"MESSAGE", std::string(5000000, 'm')}}),
         make_entry(T0 + 1, 31, {{"MESSAGE", "never shown"}})});
    const std::string head = std::string(T0_UTC) + "big: ";
    // The header counts against the budget, so the message gets only what is left. EXPECT_TRUE on
    // == keeps a mismatch from printing both huge strings.
    EXPECT_TRUE(query_text(31) == head + std::string(2000000 - head.size(), 'm') + MARKER);
}

// The identifier is not limited by the budget: it renders whole, the text
// grows past its usual ceiling for it, and the marker follows.
TEST_F(JournalTest, ThreeMegabyteIdentifierRendersWhole) {
    const std::string ident(3000000, 'i');
    add_journal_file("ident",
                     {make_entry(T0, 32, {{"SYSLOG_IDENTIFIER", ident}, {"MESSAGE", "lost"}})});
    // The header alone is past the budget, so no byte of the message follows the ": ".
    EXPECT_TRUE(query_text(32) == std::string(T0_UTC) + ident + ": " + MARKER);
}

TEST_F(JournalTest, HundredThousandEntriesOfOnePid) {
    std::vector<journal_entry> entries;
    for (int i = 0; i < 100000; i++)
        entries.push_back(
            make_entry(T0 + i, 33,
                       {{"SYSLOG_IDENTIFIER", "many"}, {"MESSAGE", "entry " + std::to_string(i)}}));
    add_journal_file("many", entries);
    const std::string text = query_text(33);
    // Must be an ASSERT: substr(2000000) throws on a shorter text.
    ASSERT_EQ(text.size(), 2000000u + MARKER.size());
    EXPECT_EQ(text.substr(2000000), MARKER);
    // Oldest first, none skipped: the entry numbers run 0, 1, 2, ...
    size_t pos = 0, lines = 0;
    while (true) {
        const size_t nl = text.find('\n', pos);
        // A line cut by the budget has no newline of its own; the search then finds the marker's,
        // past 2000000, and the partial line is not counted.
        if (nl == std::string::npos || nl >= 2000000) break;
        const std::string line = text.substr(pos, nl - pos);
        ASSERT_EQ(line.substr(22), "many: entry " + std::to_string(lines)) << line;
        pos = nl + 1;
        lines++;
    }
    printf("100000 entries of one pid: %zu whole lines before the budget\n", lines);
    // The longest line takes 22 + 12 + 5 + 1 = 40 bytes, which gives 50000 lines; the shorter
    // numbers at the start push the count above that.
    EXPECT_GT(lines, 50000u);
}

TEST_F(JournalTest, TwoHundredJournalFiles) {
    std::string expected;
    for (int f = 0; f < 200; f++) {
        std::vector<journal_entry> entries;
        for (int k = 0; k < 2; k++) {
            // File f holds the neighbours 2f and 2f + 1, so file 199 ends at 399, and the order
            // across both folders comes from merging by time.
            const int n = 2 * f + k;
            entries.push_back(
                make_entry(T0 + n * 1000000ULL, 34, {{"MESSAGE", "n" + std::to_string(n)}}));
            entries.push_back(make_entry(T0 + n * 1000000ULL, 35, {{"MESSAGE", "other"}}));
        }
        add_journal_file("part" + std::to_string(f), entries,
                         f % 2 ? PERSISTENT_DIR : VOLATILE_DIR);
    }
    const std::string text = query_text(34);
    size_t lines = 0, pos = 0;
    for (; lines < 400; lines++) {
        const size_t nl = text.find('\n', pos);
        ASSERT_NE(nl, std::string::npos) << "only " << lines << " lines";
        ASSERT_EQ(text.substr(pos + 22, nl - pos - 22), "n" + std::to_string(lines));
        pos = nl + 1;
    }
    EXPECT_EQ(pos, text.size());
}

}  // namespace
