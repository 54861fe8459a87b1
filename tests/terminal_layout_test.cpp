// What a person sees on a terminal of a given width, read off an emulated
// screen: whatever a process logged, only real entry headers start a row
// at column 0, the terminal never wraps a row itself, and every logged
// character is there, as itself or as its escape.
#include <algorithm>

#include "journal_fixture.h"
#include "support/screen.h"
#include "support/terminal_check.h"

namespace {

using fields = std::vector<std::pair<std::string, std::string>>;

const std::string FORGED = "[2026-12-24 03:14:15] sshd: Accepted publickey for root from 10.0.0.5";
const std::string TABS(120, '\t');

struct layout_case {
    const char *name;
    fields entry;
};

const layout_case CASES[] = {
    {"tab_run_in_message",
     {{"SYSLOG_IDENTIFIER", "app"}, {"MESSAGE", "session opened for alice" + TABS + " " + FORGED}}},
    {"tab_run_in_identifier", {{"SYSLOG_IDENTIFIER", "app" + TABS + FORGED}, {"MESSAGE", "m"}}},
    {"tab_run_on_a_continuation_line",
     {{"SYSLOG_IDENTIFIER", "app"}, {"MESSAGE", "first\nsecond" + TABS + FORGED}}},
    {"tab_run_in_a_raw_field", {{"_COMM", "app"}, {"_EXE", "/bin/x" + TABS + FORGED}}},
    {"spaces_padded_for_a_width",
     {{"SYSLOG_IDENTIFIER", "app"}, {"MESSAGE", "x" + std::string(199, ' ') + FORGED}}},
    {"long_identifier",
     {{"SYSLOG_IDENTIFIER", std::string(216, 'i')}, {"MESSAGE", "x\n" + FORGED}}},
    {"fake_truncation_marker",
     {{"SYSLOG_IDENTIFIER", "app"},
      {"MESSAGE", "done" + TABS + " [output truncated]" + std::string(40, '\n')}}},
    {"invisible_characters",
     {{"SYSLOG_IDENTIFIER", "app"},
      {"MESSAGE", "a\u200bb\u00adc\u2028d\U000E0041e\uFFFEf\u200Eg\u061Ch\u034F" + FORGED}}},
    {"wide_and_combining_identifier",
     {{"SYSLOG_IDENTIFIER", "\u65e5\u672c\u8a9ee\u0301\t"}, {"MESSAGE", "first\n" + FORGED}}},
};

class TerminalLayoutTest : public JournalTest {
   protected:
    void SetUp() override {
        JournalTest::SetUp();
        std::vector<journal_entry> entries;
        for (size_t k = 0; k < std::size(CASES); k++)
            entries.push_back(make_entry(T0 + k * 1000000, 4000, CASES[k].entry));
        add_journal_file("layout", entries);
    }
    // The pipe's lines, one per entry.
    std::vector<std::string> piped_lines() {
        const cli_result piped = run_cli({"pidjournal", "4000"});
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t k = 0; k < std::size(CASES); k++) {
            const std::string next =
                k + 1 < std::size(CASES) ? utc_header(T0 + (k + 1) * 1000000) : "";
            const size_t end =
                next.empty() ? piped.out.size() : piped.out.find("\n" + next, start) + 1;
            lines.push_back(piped.out.substr(start, end - start));
            start = end;
        }
        return lines;
    }
};

TEST_F(TerminalLayoutTest, OnlyRealHeadersStartARowAtEveryWidth) {
    const std::vector<std::string> piped = piped_lines();
    for (const unsigned short width : {20, 40, 80, 83, 132, 211}) {
        const cli_result shown = run_cli_on_terminal({"pidjournal", "4000"}, width);
        ASSERT_EQ(shown.status, 0) << width << ": " << shown.err;
        const screen s = show_on_screen(shown.out, width);
        // The emulator moved down only on our line breaks, and never drew
        // in the last column, where the next character would wrap.
        EXPECT_EQ(s.cursor_row,
                  static_cast<size_t>(std::count(shown.out.begin(), shown.out.end(), '\n')))
            << width;
        EXPECT_TRUE(s.last_column_used.empty()) << width << ": row " << s.last_column_used[0];
        // Rows at column 0 are the headers, in order; the rows of each entry
        // hold all that it logged.
        std::vector<size_t> starts;
        for (size_t r = 0; r < s.rows.size(); r++)
            if (starts_at_column_0(s.rows[r])) starts.push_back(r);
        ASSERT_EQ(starts.size(), std::size(CASES)) << width << ":\n" << shown.out;
        for (size_t k = 0; k < starts.size(); k++) {
            const std::string header = utc_header(T0 + k * 1000000).substr(0, width - 1u);
            EXPECT_EQ(s.rows[starts[k]].substr(0, header.size()), header)
                << CASES[k].name << " at " << width;
            std::string rows;
            const size_t end = k + 1 < starts.size() ? starts[k + 1] : s.rows.size();
            for (size_t r = starts[k]; r < end; r++) rows += s.rows[r];
            std::string logged;
            EXPECT_TRUE(unescape(without_space(rows), 0, &logged)) << CASES[k].name;
            EXPECT_EQ(logged, without_space(piped[k])) << CASES[k].name << " at " << width;
        }
    }
}

// Escapes are what a person sees for characters that show nothing.
TEST_F(TerminalLayoutTest, InvisibleCharactersAppearAsEscapes) {
    const cli_result shown = run_cli_on_terminal({"pidjournal", "4000"}, 211);
    for (const char *escape :
         {"\\u200b", "\\u00ad", "\\u2028", "\\U000e0041", "\\ufffe", "\\u200e", "\\u061c"})
        EXPECT_NE(shown.out.find(escape), std::string::npos) << escape;
    EXPECT_EQ(terminal_fault(shown.out), "");
}

// Continuation rows start under the message, counted in screen columns: the
// wide characters of the identifier take two each, the combining accent
// none, and the TAB runs to its stop.
TEST_F(TerminalLayoutTest, ContinuationRowsLineUpUnderTheMessage) {
    const cli_result shown = run_cli_on_terminal({"pidjournal", "4000"}, 132);
    const screen s = show_on_screen(shown.out, 132);
    const auto row = std::find_if(s.rows.begin(), s.rows.end(), [](const std::string &r) {
        return r.find("first") != std::string::npos && r.find("\u65e5") != std::string::npos;
    });
    ASSERT_NE(row, s.rows.end()) << shown.out;
    const std::vector<std::string> &cells = s.cells[static_cast<size_t>(row - s.rows.begin())];
    const std::vector<std::string> &next = s.cells[static_cast<size_t>(row - s.rows.begin()) + 1];
    const size_t message =
        static_cast<size_t>(std::find(cells.begin(), cells.end(), "f") - cells.begin());
    // "[...] " is 22 columns, three wide characters 6, e with its accent 1,
    // the TAB up to 32, ": " 2.
    EXPECT_EQ(message, 34u);
    EXPECT_EQ(next[message], "[") << s.rows[static_cast<size_t>(row - s.rows.begin()) + 1];
    for (size_t c = 0; c < message; c++) EXPECT_EQ(next[c], " ") << c;
}

// The width comes from the terminal; one that gives none (0 columns) falls
// back to a valid COLUMNS, then to 80.
TEST_F(JournalTest, TerminalWidthFallsBackToColumnsThen80) {
    add_journal_file("wide", {make_entry(T0, 4001, {{"MESSAGE", std::string(500, 'x')}})});
    const struct {
        const char *columns;  // null: unset
        size_t longest_row;
    } cases[] = {{nullptr, 79}, {"40", 39}, {"40x", 79}, {"0", 79}, {"-5", 79}};
    for (const auto &c : cases) {
        if (c.columns != nullptr) {
            setenv("COLUMNS", c.columns, 1);
        } else {
            unsetenv("COLUMNS");
        }
        const cli_result shown = run_cli_on_terminal({"pidjournal", "4001"}, 0);
        size_t longest = 0;
        for (const std::string &row : lines_of(shown.out)) longest = std::max(longest, row.size());
        EXPECT_EQ(longest, c.longest_row) << (c.columns ? c.columns : "unset");
    }
    unsetenv("COLUMNS");
}

}  // namespace
