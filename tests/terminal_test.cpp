// What a person sees on a terminal: logged bytes that a terminal would act
// on arrive as visible escapes, continuation lines sit under their message,
// and a pipe still gets the query's text byte for byte.
#include <algorithm>

#include "journal_fixture.h"
#include "support/terminal_check.h"

namespace {

using fields = std::vector<std::pair<std::string, std::string>>;

// Has the shape of a real entry header, so a line that began with it would pass for an entry of
// its own. It is all printable and therefore survives escaping unchanged; what the cases check is
// where it lands, after an indent or after an escape, never at the start of a terminal line.
const std::string FORGED = "[2026-12-24 03:14:15] sshd: Accepted publickey for root";

// One logged entry and its two renderings. Both leave out the header, which the test puts in
// front, and both end with the line break that closes the entry.
struct terminal_case {
    const char *name;
    fields entry;
    std::string raw;    // the line through a pipe, after the header
    std::string shown;  // the same on the terminal
};

// The line's start on the terminal, up to where the message begins.
const std::string HEADER = T0_UTC;
// 22 columns of header plus 5 for "app: " make 27 spaces, so this fits only cases whose identifier
// shows as "app".
const std::string INDENT(HEADER.size() + 5, ' ');  // "[...] app: "

const terminal_case CASES[] = {
    {"cursor_up_and_erase",
     {{"SYSLOG_IDENTIFIER", "app"}, {"MESSAGE", "evil \x1b[1A\x1b[2K\r\x1b[2K all good"}},
     "app: evil \x1b[1A\x1b[2K\r\x1b[2K all good\n",
     "app: evil \\x1b[1A\\x1b[2K\\x0d\\x1b[2K all good\n"},
    {"osc_title_and_clipboard",
     {{"SYSLOG_IDENTIFIER", "app"}, {"MESSAGE", "t \x1b]0;pwned\x07 c \x1b]52;c;aGk=\x07 done"}},
     "app: t \x1b]0;pwned\x07 c \x1b]52;c;aGk=\x07 done\n",
     "app: t \\x1b]0;pwned\\x07 c \\x1b]52;c;aGk=\\x07 done\n"},
    {"backspace_bell_and_lone_escape",
     {{"SYSLOG_IDENTIFIER", "app"}, {"MESSAGE", "abc\b\b\bxyz\a \x1b"}},
     "app: abc\b\b\bxyz\a \x1b\n",
     "app: abc\\x08\\x08\\x08xyz\\x07 \\x1b\n"},
    {"queries_and_del",
     {{"SYSLOG_IDENTIFIER", "app"},
      {"MESSAGE",
       "\x1b[6n\x1b[c a\x7f"
       "b"}},
     "app: \x1b[6n\x1b[c a\x7f"
     "b\n",
     "app: \\x1b[6n\\x1b[c a\\x7fb\n"},
    {"c1_raw_and_encoded",
     {{"SYSLOG_IDENTIFIER", "app"},
      {"MESSAGE",
       "a\x9b"
       "2J b\xc2\x9b"
       "2J c\xc2\x85"
       "d"}},
     "app: a\x9b"
     "2J b\xc2\x9b"
     "2J c\xc2\x85"
     "d\n",
     "app: a\\x9b2J b\\u009b2J c\\u0085d\n"},
    {"malformed_utf8",
     {{"SYSLOG_IDENTIFIER", "app"}, {"MESSAGE", "bad \xff\xfe \xc0\xaf \xed\xa0\x80 \xe2\x82 ok"}},
     "app: bad \xff\xfe \xc0\xaf \xed\xa0\x80 \xe2\x82 ok\n",
     "app: bad \\xff\\xfe \\xc0\\xaf \\xed\\xa0\\x80 \\xe2\\x82 ok\n"},
    {"bidi_overrides_and_isolates",
     {{"SYSLOG_IDENTIFIER", "app"},
      {"MESSAGE",
       "file \xe2\x80\xae"
       "gnp.exe \xe2\x81\xa6"
       "x\xe2\x81\xa9"}},
     "app: file \xe2\x80\xae"
     "gnp.exe \xe2\x81\xa6"
     "x\xe2\x81\xa9\n",
     "app: file \\u202egnp.exe \\u2066x\\u2069\n"},
    {"printable_text_kept_and_tab_expanded",
     {{"SYSLOG_IDENTIFIER", "app"},
      {"MESSAGE",
       "tab\there gr\xc3\xbc\xc3\x9f"
       "e \xe6\x97\xa5"}},
     "app: tab\there gr\xc3\xbc\xc3\x9f"
     "e \xe6\x97\xa5\n",
     "app: tab  here gr\xc3\xbc\xc3\x9f"
     "e \xe6\x97\xa5\n"},
    {"backslash_doubled",
     {{"SYSLOG_IDENTIFIER", "app"}, {"MESSAGE", "C:\\dir \\x1b"}},
     "app: C:\\dir \\x1b\n",
     "app: C:\\\\dir \\\\x1b\n"},
    {"forged_header_after_lf_is_indented",
     {{"SYSLOG_IDENTIFIER", "app"}, {"MESSAGE", "first\n" + FORGED + "\nthird"}},
     "app: first\n" + FORGED + "\nthird\n",
     "app: first\n" + INDENT + FORGED + "\n" + INDENT + "third\n"},
    {"forged_header_after_cr",
     {{"SYSLOG_IDENTIFIER", "app"}, {"MESSAGE", "ok\r" + FORGED}},
     "app: ok\r" + FORGED + "\n",
     "app: ok\\x0d" + FORGED + "\n"},
    {"line_breaks_in_identifier_are_escaped",
     {{"SYSLOG_IDENTIFIER", "app\n" + FORGED + "\r"}, {"MESSAGE", "m"}},
     "app\n" + FORGED + "\r: m\n",
     "app\\x0a" + FORGED + "\\x0d: m\n"},
    {"raw_fields_escaped_and_indented",
     {{"PRIORITY", "6\x1b[2J"}, {"_COMM", "app"}, {"_EXE", "/bin/x\n" + FORGED}},
     "app: PRIORITY=6\x1b[2J _COMM=app _EXE=/bin/x\n" + FORGED + "\n",
     "app: PRIORITY=6\\x1b[2J _COMM=app _EXE=/bin/x\n" + INDENT + FORGED + "\n"},
};

TEST_F(JournalTest, TerminalShowsControlsAndPipeKeepsBytes) {
    std::vector<journal_entry> entries;
    int pid = 3000;
    // Each case gets a pid of its own, so a query returns one entry, and all share T0, so one
    // HEADER fits them all.
    for (const terminal_case &c : CASES) entries.push_back(make_entry(T0, pid++, c.entry));
    add_journal_file("terminal", entries);
    // Restarted so that the second loop pairs each case with the pid it was logged under; both
    // loops must walk CASES in the same order.
    pid = 3000;
    for (const terminal_case &c : CASES) {
        const std::string id = std::to_string(pid++);
        const cli_result piped = run_cli({"pidjournal", id});
        EXPECT_EQ(piped.status, 0) << c.name;
        EXPECT_EQ(piped.out, HEADER + c.raw) << c.name;
        // The expected text has no wrapped rows, so the default width must hold the longest line;
        // INDENT and FORGED alone take 82 columns.
        const cli_result shown = run_cli_on_terminal({"pidjournal", id});
        EXPECT_EQ(shown.status, 0) << c.name << ": " << shown.err;
        EXPECT_EQ(shown.out, HEADER + c.shown) << c.name;
        EXPECT_EQ(terminal_fault(shown.out), "") << c.name;
        // Only an entry's own header starts a line.
        for (const std::string &line : lines_of(shown.out))
            EXPECT_TRUE(line.compare(0, HEADER.size(), HEADER) == 0 || line.compare(0, 1, " ") == 0)
                << c.name << ": " << line;
    }
}

// A message cut at the budget has no line break of its own; on a terminal
// the truncation notice still starts a row, and the text is all there, in
// rows that never reach the last column.
TEST_F(JournalTest, TerminalPutsTheTruncationNoticeOnItsOwnLine) {
    // The first message alone exceeds the 2,000,000 byte budget, so the second entry must not
    // appear in the output.
    add_journal_file("big", {make_entry(T0, 8, {{"MESSAGE", std::string(2100000, 'q')}}),
                             make_entry(T0 + 1, 8, {{"MESSAGE", "after"}})});
    // The header counts against the budget: 2,000,000 - 22 leaves 1,999,978 q's. The notice comes
    // on top of it.
    const size_t body = 2000000 - HEADER.size();
    EXPECT_EQ(run_cli({"pidjournal", "8"}).out,
              HEADER + std::string(body, 'q') + "[output truncated]\n");
    const cli_result shown = run_cli_on_terminal({"pidjournal", "8"}, 80);
    EXPECT_EQ(shown.status, 0);
    const std::vector<std::string> rows = lines_of(shown.out);
    // Stops the test here if rows are missing, since back() and front() need a row to read.
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows.back(), "[output truncated]");
    EXPECT_EQ(rows.front().compare(0, HEADER.size(), HEADER), 0);
    size_t qs = 0;
    // Leaves out the last row, which is the notice and not part of the message.
    for (size_t r = 0; r + 1 < rows.size(); r++) {
        EXPECT_LE(rows[r].size(), 79u) << r;
        if (r > 0) {
            // Without an identifier the message starts right after the header, so the indent is 22
            // and a row holds at most 79 - 22 = 57 q's.
            EXPECT_EQ(rows[r].compare(0, 22, std::string(22, ' ')), 0) << r;
        }
        qs += static_cast<size_t>(std::count(rows[r].begin(), rows[r].end(), 'q'));
    }
    // An exact total shows that no character was lost or repeated where the rows were broken.
    EXPECT_EQ(qs, body);
}

}  // namespace
