// The query over real journal files read by libsystemd.
#include <limits>

#include "journal_fixture.h"

namespace {

using fields = std::vector<std::pair<std::string, std::string>>;

struct render_case {
    const char *name;
    uint64_t realtime;
    fields entry;
    std::string expected;  // the whole text for the entry's pid
};

const std::string NUL(1, '\0');

const render_case RENDER_CASES[] = {
    {"identifier_and_message",
     T0,
     {{"SYSLOG_IDENTIFIER", "demo"}, {"MESSAGE", "hello"}},
     "[2023-11-14 22:13:20] demo: hello\n"},
    {"comm_when_no_syslog_identifier",
     T0,
     {{"_COMM", "worker"}, {"MESSAGE", "hi"}},
     "[2023-11-14 22:13:20] worker: hi\n"},
    {"empty_syslog_identifier_hides_comm",
     T0,
     {{"SYSLOG_IDENTIFIER", ""}, {"_COMM", "worker"}, {"MESSAGE", "hi"}},
     "[2023-11-14 22:13:20] hi\n"},
    {"no_identifier_at_all", T0, {{"MESSAGE", "bare"}}, "[2023-11-14 22:13:20] bare\n"},
    {"nul_in_message_becomes_space",
     T0,
     {{"MESSAGE", "a" + NUL + "b"}},
     "[2023-11-14 22:13:20] a b\n"},
    {"nul_in_identifier_becomes_space",
     T0,
     {{"SYSLOG_IDENTIFIER", "x" + NUL + "y"}, {"MESSAGE", "m"}},
     "[2023-11-14 22:13:20] x y: m\n"},
    {"other_bytes_kept",
     T0,
     {{"MESSAGE", "tab\there \xff\x01 end"}},
     "[2023-11-14 22:13:20] tab\there \xff\x01 end\n"},
    {"second_not_rounded_up", T0 + 999999, {{"MESSAGE", "late"}}, "[2023-11-14 22:13:20] late\n"},
    {"empty_message_gives_raw_fields",
     T0,
     {{"PRIORITY", "6"},
      {"SYSLOG_IDENTIFIER", "svc"},
      {"_COMM", "c"},
      {"_EXE", "/usr/bin/c"},
      {"_CMDLINE", "c --x"},
      {"MESSAGE", ""}},
     "[2023-11-14 22:13:20] svc: PRIORITY=6 SYSLOG_IDENTIFIER=svc _COMM=c _EXE=/usr/bin/c "
     "_CMDLINE=c --x MESSAGE=\n"},
    {"raw_fields_without_priority_start_with_space",
     T0,
     {{"_COMM", "c"}, {"_EXE", "/bin/c"}},
     "[2023-11-14 22:13:20] c:  _COMM=c _EXE=/bin/c\n"},
    {"raw_fields_skip_absent_rows_only",
     T0,
     {{"PRIORITY", "3"}, {"_CMDLINE", "run"}},
     "[2023-11-14 22:13:20] PRIORITY=3 _CMDLINE=run\n"},
    {"nul_in_raw_field_becomes_space",
     T0,
     {{"PRIORITY", "4"}, {"_CMDLINE", "a" + NUL + "b"}},
     "[2023-11-14 22:13:20] PRIORITY=4 _CMDLINE=a b\n"},
    {"raw_fields_only_unknown", T0, {{"OTHER", "x"}}, "[2023-11-14 22:13:20] \n"},
};

class RenderTest : public JournalTest {};

// All cases share one journal: case i logs as pid 1000 + i, and a
// neighbour pid logs in between so that selection is exercised too.
TEST_F(RenderTest, EachEntryRendersAsOneLine) {
    std::vector<journal_entry> entries;
    int pid = 1000;
    for (const auto &c : RENDER_CASES) {
        entries.push_back(make_entry(c.realtime, pid, c.entry));
        entries.push_back(make_entry(c.realtime, 900, {{"MESSAGE", "neighbour"}}));
        pid++;
    }
    add_journal_file("render", entries);
    pid = 1000;
    for (const auto &c : RENDER_CASES) {
        EXPECT_EQ(query_text(pid), c.expected) << c.name;
        pid++;
    }
}

TEST_F(JournalTest, NothingToShowGivesEmptyTextNotNull) {
    add_journal_file("one", {make_entry(T0, 42, {{"MESSAGE", "x"}})});
    for (int pid : {43, 0, -5, 2147483647}) EXPECT_EQ(query_text(pid), "") << pid;
}

TEST_F(JournalTest, NoJournalAtAllGivesEmptyText) { EXPECT_EQ(query_text(1), ""); }

// A journal shaped like a real machine's: two boots, one after the other;
// in the first, the system journal rotated mid-boot and a user journal
// beside it; in the second, the runtime journal of early boot and then the
// system journal. The pid's entries come out oldest first across all files.
TEST_F(JournalTest, FilesAndBootsInterleaveOldestFirst) {
    const std::string boot_a = DEFAULT_BOOT_ID;
    const std::string boot_b = "2b0070d6e0f44bd1a2b0a1c1d8e0c002";
    const uint64_t s = 1000000;
    auto at = [&](uint64_t second, const char *message, const std::string &boot, int pid = 500) {
        return make_entry(T0 + second * s, pid, {{"MESSAGE", message}}, boot);
    };
    add_journal_file("system@0001", {at(1, "one", boot_a), at(2, "other pid", boot_a, 501),
                                     at(3, "three", boot_a)});
    add_journal_file("system", {at(5, "five", boot_a)});
    add_journal_file("user-1000", {at(2, "two", boot_a), at(4, "four", boot_a)});
    add_journal_file("runtime", {at(100, "six", boot_b), at(101, "seven", boot_b)}, VOLATILE_DIR);
    add_journal_file("system-b", {at(102, "eight", boot_b), at(103, "nine", boot_b)});
    EXPECT_EQ(query_text(500),
              "[2023-11-14 22:13:21] one\n"
              "[2023-11-14 22:13:22] two\n"
              "[2023-11-14 22:13:23] three\n"
              "[2023-11-14 22:13:24] four\n"
              "[2023-11-14 22:13:25] five\n"
              "[2023-11-14 22:15:00] six\n"
              "[2023-11-14 22:15:01] seven\n"
              "[2023-11-14 22:15:02] eight\n"
              "[2023-11-14 22:15:03] nine\n");
}

TEST_F(JournalTest, LocalTimeZoneGovernsTimestamps) {
    add_journal_file("tz", {make_entry(T0, 77, {{"MESSAGE", "m"}})});
    struct zone_case {
        const char *tz;
        const char *expected;
    };
    for (const auto &c : {zone_case{"UTC0", "[2023-11-14 22:13:20] m\n"},
                          zone_case{"IST-5:30", "[2023-11-15 03:43:20] m\n"},
                          zone_case{"EST5", "[2023-11-14 17:13:20] m\n"}}) {
        setenv("TZ", c.tz, 1);
        tzset();
        EXPECT_EQ(query_text(77), c.expected) << c.tz;
    }
}

// Entries logged past 2038 and 2106, and at the largest realtime the journal
// takes, through the journal library and the query: the date must not wrap
// where time_t is 32 bits wide. Where it cannot hold the seconds at all,
// the date is left out rather than made up.
TEST_F(JournalTest, DatesPast2038DoNotWrap) {
    struct row {
        uint64_t usec;
        const char *header;
    };
    const row rows[] = {
        {(1ULL << 31) * 1000000, "[2038-01-19 03:14:08] "},
        {(1ULL << 32) * 1000000 + 999999, "[2106-02-07 06:28:16] "},
        {(1ULL << 55) - 1, "[3111-09-16 23:10:18] "},
    };
    std::vector<journal_entry> entries;
    std::string expected;
    for (const row &r : rows) {
        entries.push_back(make_entry(r.usec, 2038, {{"MESSAGE", "late"}}));
        const bool fits =
            r.usec / 1000000 <= static_cast<uint64_t>(std::numeric_limits<time_t>::max());
        expected += std::string(fits ? r.header : "[] ") + "late\n";
    }
    add_journal_file("future", entries);
    EXPECT_EQ(query_text(2038), expected);
}

// Where the 2,000,000-byte budget falls relative to the entries.
struct budget_case {
    const char *name;
    size_t prefix;         // bytes of whole lines before the last entry
    fields last;           // the entry at the budget's edge, if any
    bool more_after;       // whether another entry follows it
    std::string expected;  // what follows the prefix
};

const std::string MARKER = "[output truncated]\n";

const budget_case BUDGET_CASES[] = {
    {"message_cut_at_limit_then_marker",
     1999000,
     {{"SYSLOG_IDENTIFIER", "t"}, {"MESSAGE", std::string(5000, 'z')}},
     true,
     "[2023-11-14 23:00:00] t: " + std::string(975, 'z') + MARKER},
    {"message_cut_with_nothing_after",
     1999000,
     {{"SYSLOG_IDENTIFIER", "t"}, {"MESSAGE", std::string(5000, 'z')}},
     false,
     "[2023-11-14 23:00:00] t: " + std::string(975, 'z') + MARKER},
    {"newline_reaches_limit_exactly",
     1999973,
     {{"SYSLOG_IDENTIFIER", "t"}, {"MESSAGE", "x"}},
     true,
     "[2023-11-14 23:00:00] t: x\n" + MARKER},
    {"limit_reached_and_no_entry_follows", 2000000, {}, false, MARKER},
    {"limit_reached_next_entry_not_rendered", 2000000, {{"MESSAGE", "never"}}, false, MARKER},
    {"one_byte_left_keeps_header_drops_message",
     1999999,
     {{"SYSLOG_IDENTIFIER", "t"}, {"MESSAGE", "dropped"}},
     true,
     "[2023-11-14 23:00:00] t: " + MARKER},
    {"one_byte_left_raw_fields_keep_separators",
     1999999,
     {{"PRIORITY", "5"}, {"SYSLOG_IDENTIFIER", "t"}, {"_COMM", "c"}, {"_EXE", "/bin/c"}},
     false,
     "[2023-11-14 23:00:00] t:    " + MARKER},
    {"under_limit_no_marker", 1000, {{"MESSAGE", "end"}}, false, "[2023-11-14 23:00:00] end\n"},
};

void PrintTo(const budget_case &c, std::ostream *os) { *os << c.name; }

class BudgetTest : public JournalTest, public testing::WithParamInterface<budget_case> {};

TEST_P(BudgetTest, TextEndsWhereTheBudgetSays) {
    const budget_case &c = GetParam();
    const int pid = 600;
    uint64_t clock = T0;
    std::string expected;
    auto entries = filler_entries(pid, c.prefix, &clock, &expected);
    const uint64_t edge = 1700002800000000ULL;  // 2023-11-14 23:00:00 UTC
    if (!c.last.empty()) entries.push_back(make_entry(edge, pid, c.last));
    if (c.more_after) entries.push_back(make_entry(edge + 1000000, pid, {{"MESSAGE", "later"}}));
    add_journal_file("budget", entries);
    expected += c.expected;
    const std::string text = query_text(pid);
    ASSERT_EQ(text.size(), expected.size());
    EXPECT_TRUE(text == expected) << "texts differ in their last bytes: ..."
                                  << text.substr(text.size() > 80 ? text.size() - 80 : 0);
}

INSTANTIATE_TEST_SUITE_P(Edges, BudgetTest, testing::ValuesIn(BUDGET_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
