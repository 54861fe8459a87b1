// Laying out a logged value for a terminal, in memory, apart from the
// journal and from any descriptor.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cwchar>

#include "ambiguous_width.h"
#include "support/screen.h"
#include "support/terminal_check.h"
#include "terminal_layout.h"

namespace {

// Every byte value in every position a sequence can take, and values longer
// than the output buffer, so that chunks end inside escapes and characters.
// TAB is left out: it becomes spaces, which cannot be told apart again.
TEST(TerminalText, EveryByteEscapedAndRecoverable) {
    std::string all;
    for (int c = 0; c < 256; c++)
        if (c != '\t') all += static_cast<char>(c);
    const std::string samples[] = {
        all,
        "\xe2\x80\xae\xe2\x81\xa9\xc2\x85\xc2\xa0\xf0\x9f\x98\x80\xf4\x90\x80\x80\xed\xbf\xbf",
        // Zero-width, soft hyphen, separators, a tag, noncharacters, a lone mark.
        "\xe2\x80\x8b\xc2\xad\xe2\x80\xa8\xf3\xa0\x80\x81\xef\xbf\xbe\xf4\x8f\xbf\xbf\xcc\x81",
        std::string(70000, 'x') + "\x1b" + std::string(70000, '\xc3') + "\n\n",
        std::string(100000, '\x9b'),
    };
    for (const std::string &value : samples) {
        for (const break_mode mode : {ESCAPE_BREAKS, INDENT_BREAKS}) {
            const std::string shown = escaped(value, mode, 30);
            EXPECT_EQ(terminal_fault(shown), "") << mode;
            if (mode == ESCAPE_BREAKS) {
                EXPECT_EQ(shown.find('\n'), std::string::npos);
            }
            std::string back;
            EXPECT_TRUE(unescape(shown, mode == INDENT_BREAKS ? 30 : 0, &back)) << mode;
            EXPECT_TRUE(back == value) << mode << ": " << back.size() << " of " << value.size();
        }
    }
}

struct shown_case {
    const char *name;
    std::string value;
    std::string shown;
};

// What shows nothing, reorders or has nothing to sit on is escaped; what a
// person can read stays itself.
const shown_case SHOWN[] = {
    {"zero_width_space_and_joiners", "a\u200bb\u200dc\u2060d\ufeffe",
     "a\\u200bb\\u200dc\\u2060d\\ufeffe"},
    {"soft_hyphen_and_mongolian_separator", "a\u00adb\u180ec", "a\\u00adb\\u180ec"},
    {"line_and_paragraph_separators", "a\u2028b\u2029c", "a\\u2028b\\u2029c"},
    {"tag_characters", "visible\U000E0048\U000E0049 end", "visible\\U000e0048\\U000e0049 end"},
    {"noncharacters", "\ufffe\uffff\ufdd0\U0010FFFF", "\\ufffe\\uffff\\ufdd0\\U0010ffff"},
    {"bidi_marks", "1\u200e2\u200f3\u061c4", "1\\u200e2\\u200f3\\u061c4"},
    {"unassigned", "\U0003FFFD", "\\U0003fffd"},
    {"mark_after_a_base_kept", "e\u0301 \u5b57\u0300", "e\u0301 \u5b57\u0300"},
    {"mark_without_a_base_escaped", "\u0301a\x01\u0301\t\u0301",
     "\\u0301a\\x01\\u0301       \\u0301"},
    {"mark_on_a_space_kept", "a \u0301", "a \u0301"},
    {"joiner_between_pictographs_kept", "\U0001f468\u200d\U0001f469\u200d\U0001f467",
     "\U0001f468\u200d\U0001f469\u200d\U0001f467"},
    {"joiner_before_a_mark_escaped", "a\u200d\u0301", "a\\u200d\\u0301"},
    {"grapheme_joiner_after_a_base_kept", "a\u034fb", "a\u034fb"},
    {"tab_to_the_next_stop", "ab\tc\t\td", "ab      c               d"},
};

TEST(TerminalText, InvisibleCharactersEscapedReadableOnesKept) {
    for (const shown_case &c : SHOWN) {
        EXPECT_EQ(escaped(c.value, INDENT_BREAKS, 1), c.shown) << c.name;
        EXPECT_EQ(terminal_fault(escaped(c.value, INDENT_BREAKS, 1)), "") << c.name;
    }
}

// Columns as a terminal counts them: wide characters 2, marks and joiners
// 0, escapes their length, TABs to the stop; ambiguous characters as the
// terminal draws them; a cluster as one glyph.
TEST(TerminalText, ColumnsCountedAsTheTerminalShowsThem) {
    const width_rules APART = {true, true, true, true};
    const width_rules WIDE_JOINERS = {true, true, false, true};
    const struct {
        std::string value;
        width_rules rules;
        size_t columns;
    } cases[] = {
        {"app: ", NARROW_TERMINAL, 5},
        {"\u65e5\u672c: ", NARROW_TERMINAL, 6},
        {"e\u0301\u0301x", NARROW_TERMINAL, 2},
        {"\x1b", NARROW_TERMINAL, 4},
        {"a\tb", NARROW_TERMINAL, 9},
        {"\u200b", NARROW_TERMINAL, 6},
        {"\u0436\u03b1\u00b1", NARROW_TERMINAL, 3},  // Cyrillic, Greek, a symbol
        {"\u0436\u03b1\u00b1", WIDE_TERMINAL, 6},
        {"e\u0301\u0436", WIDE_TERMINAL, 3},           // the mark of a decomposed é takes none
        {"\u1100\u1161\u11a8", NARROW_TERMINAL, 2},    // Hangul jamo L V T
        {"\u0e01\u0e34\u0e48", NARROW_TERMINAL, 1},    // Thai with two marks
        {"\u0915\u093e", NARROW_TERMINAL, 2},          // a Devanagari spacing mark
        {"\u263a\ufe0f", NARROW_TERMINAL, 2},          // emoji form
        {"\U0001f1e9\U0001f1ea", NARROW_TERMINAL, 2},  // a flag
        {"\U0001f468\u200d\U0001f469\u200d\U0001f467", NARROW_TERMINAL, 6},
        // A terminal that draws each joiner a cell wide (xterm's -cjk_width).
        {"\U0001f468\u200d\U0001f469\u200d\U0001f467", WIDE_JOINERS, 8},
        {"a\u200d", NARROW_TERMINAL, 7},  // a joiner joining nothing
        {"e\u0301\u0301", APART, 3},      // marks drawn apart
    };
    for (const auto &c : cases)
        EXPECT_EQ(shown_columns(c.value.data(), c.value.size(), c.rules), c.columns) << c.value;
}

// A mark that falls on a row break goes with its base to the next row.
TEST(TerminalText, MarkStaysWithItsBaseAtARowBreak) {
    static terminal_rows rows;
    rows_open(&rows, 6, NARROW_TERMINAL);
    const std::string value = "abcdef\u0301g";
    EXPECT_EQ(lay_out_value(&rows, value.data(), value.size(), INDENT_BREAKS), value.size());
    EXPECT_EQ(std::string(rows.data, rows.used), "abcde\n f\u0301g");
}

// A terminal whose tables predate a mark (libvterm's, U+FE25) draws it a
// column of its own. With auto-wrap off it cuts a narrow glyph at the
// edge, but moves a wide one to the next row at column 0, where only a
// header may start. The spare last column takes one such mark; two push
// the wide glyph to the next row.
TEST(TerminalText, WideGlyphAfterUncountedMarksNeverSpillsToColumn0) {
    static terminal_rows rows;
    rows_open(&rows, 8, NARROW_TERMINAL);
    const std::string value = "abcd\ufe25x\ufe25\u65e5";
    EXPECT_EQ(lay_out_value(&rows, value.data(), value.size(), INDENT_BREAKS), value.size());
    const std::string shown(rows.data, rows.used);
    EXPECT_EQ(shown, "abcd\ufe25x\ufe25\n \u65e5");
    const screen s = show_on_screen("\033[?7l" + shown + "\n", 8);
    EXPECT_EQ(s.cursor_row, std::count(shown.begin(), shown.end(), '\n') + 1u) << shown;
    for (size_t r = 1; r < s.rows.size(); r++) EXPECT_FALSE(starts_at_column_0(s.rows[r])) << r;
}

// A character newer than the C library's tables (its wcwidth is -1) is
// drawn as nothing by a terminal that measures with them, and lost from a
// copy of the screen: it is escaped. Which characters those are depends on
// the release (on Debian 12, 4,482 that utf8proc knows); in the C locale
// the C library knows no character past ASCII, which every release shows.
TEST(TerminalText, CharacterTheCLibraryDoesNotKnowIsEscaped) {
    for (uint32_t cp = 0xa0; cp <= 0x10ffff; cp++) {
        const utf8proc_int32_t c = static_cast<utf8proc_int32_t>(cp);
        const utf8proc_category_t category = static_cast<utf8proc_category_t>(utf8proc_category(c));
        if (category == UTF8PROC_CATEGORY_CN || category == UTF8PROC_CATEGORY_CF ||
            category == UTF8PROC_CATEGORY_CS || category == UTF8PROC_CATEGORY_ZL ||
            category == UTF8PROC_CATEGORY_ZP || category == UTF8PROC_CATEGORY_CO ||
            wcwidth(static_cast<wchar_t>(cp)) >= 0)
            continue;
        std::string value = "a";
        append_utf8(&value, cp);
        char escape[16];
        snprintf(escape, sizeof escape, cp > 0xffff ? "\\U%08x" : "\\u%04x", cp);
        EXPECT_EQ(escaped(value, INDENT_BREAKS, 1), std::string("a") + escape);
        break;
    }
    ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr);
    const std::string shown = escaped("a\u00e9\u0436", INDENT_BREAKS, 1);
    ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    EXPECT_EQ(shown, "a\\u00e9\\u0436");
}

// The scan that decides whether to ask the terminal finds an ambiguous
// character wherever it stands, and only one that takes a column.
TEST(TerminalText, AmbiguousCharacterFoundAnywhere) {
    for (size_t at = 0; at < 140; at++) {
        for (const char *tail : {"", "yyyyy"}) {
            const std::string plain = std::string(at, 'x') + "\u00e7\u263a\ufe0f" + tail;
            const std::string ambiguous = std::string(at, 'x') + "\u00b1" + tail;
            EXPECT_FALSE(has_ambiguous(plain.data(), plain.size())) << at;
            EXPECT_TRUE(has_ambiguous(ambiguous.data(), ambiguous.size())) << at;
        }
    }
}

#if defined(PIDJOURNAL_HAVE_CHARWIDTH_AMBIGUOUS) && defined(PIDJOURNAL_AMBIGUOUS_TABLE)
// The table used with an older utf8proc says what a newer one says, for
// every character both know.
TEST(TerminalText, AmbiguousTableAgreesWithUtf8proc) {
    for (uint32_t cp = 0; cp <= 0x10ffff; cp++) {
        const utf8proc_int32_t c = static_cast<utf8proc_int32_t>(cp);
        if (utf8proc_category(c) == UTF8PROC_CATEGORY_CN) continue;
        EXPECT_EQ(is_ambiguous_by_table(cp), utf8proc_charwidth_ambiguous(c) != 0) << cp;
    }
}
#endif

// In a locale whose character set is not UTF-8, every non-ASCII byte is
// escaped: an 8-bit terminal would take some of them for C1 controls.
TEST(TerminalText, NonUtf8LocaleEscapesEveryNonAsciiByte) {
    static terminal_rows rows;
    rows_open(&rows, 1000, width_rules{false, false, false, false});
    const std::string value = "\xc3\x9b ok";
    EXPECT_EQ(lay_out_value(&rows, value.data(), value.size(), INDENT_BREAKS), value.size());
    EXPECT_EQ(std::string(rows.data, rows.used), "\\xc3\\x9b ok");
}

}  // namespace
