// Text of every script on a terminal, read off an emulated screen: rows
// fill the screen as the terminal draws them, the terminal wraps none, and
// nothing is lost. The terminal is asked how wide it draws East Asian
// Ambiguous characters, and its modes are put back however the run ends.
#include <signal.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "ambiguous_width.h"
#include "journal_fixture.h"
#include "support/screen.h"
#include "support/terminal_check.h"

namespace {

constexpr int PID = 4100;

struct paragraph {
    const char *script;
    std::string text;
};

// About three rows at 80 columns each.
const paragraph PARAGRAPHS[] = {
    {"english",
     "The quick brown fox jumps over the lazy dog while the committee reviews the "
     "quarterly report, and nobody notices that the coffee machine on the third floor "
     "has been broken since Tuesday."},
    {"french",
     "L'été dernier, à côté de la forêt, un garçon très âgé a aperçu une élève qui "
     "écrivait des poèmes naïfs sur la fenêtre embuée du château où déjeunaient ses "
     "hôtes préférés."},
    {"german",
     "Größere Übungen für Bäcker: Die Straße führt über die Brücke zur Mühle, wo "
     "fünf Schüler täglich frisches Gebäck für die Bürger des Städtchens backen "
     "müssen."},
    {"russian",
     "Съешь же ещё этих мягких французских булок да выпей чаю, а потом расскажи, "
     "почему журнал системы всегда знает больше, чем администратор, который его "
     "читает."},
    {"greek",
     "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία και γράφω στο ημερολόγιο του συστήματος ότι "
     "η υπηρεσία ξεκίνησε κανονικά, αλλά η σύνδεση με τη βάση δεδομένων απέτυχε ξανά."},
    {"japanese",
     "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗い"
     "じめじめした所でニャーニャー泣いていた事だけは記憶している。"},
    {"korean",
     "키스의 고유조건은 입술끼리 만나야 하고 특별한 기술은 필요치 않다. 시스템 "
     "로그는 서비스가 시작되었다고 기록했지만 데이터베이스 연결은 다시 실패했다."},
    {"thai",
     "เป็นมนุษย์สุดประเสริฐเลิศคุณค่า กว่าบรรดาฝูงสัตว์เดรัจฉาน จงฝ่าฟันพัฒนาวิชาการ "
     "อย่าล้างผลาญฤๅเข่นฆ่าบีฑาใคร ไม่ถือโทษโกรธแช่งซัดฮึดฮัดด่า"},
    {"hindi",
     "ऋषियों को सताने वाले दुष्ट राक्षसों के राजा रावण का सर्वनाश करने वाले विष्णुवतार "
     "भगवान श्रीराम, अयोध्या के महाराज दशरथ के बड़े सपुत्र थे।"},
    {"symbols",
     "Temperature ± 0.5 °C × 3 § 4 · ½ → ● ★ ≤ ≥ ≠ ∞ ∑ √ ∫ ← ↑ ↓ ◆ ■ □ ▲ ○ ◎ "
     "Ω ℃ № ™ ① ② ③ Ⅰ Ⅱ Ⅲ ※ ‰ ′ ″ † ‡ • … ‹ › « » ¿ ¡ ¶ © ®"},
    {"emoji",
     "deploy 🚀 done ✅ tests 🧪 passed 🎉 flags 🇩🇪 🇫🇷 🇯🇵 family 👨‍👩‍👧 hands "
     "👍🏽 "
     "weather ☀ 🌧 ⛄ heart ❤️ and smile 😀 😃 😄 😁 😆 cat 🐈 dog 🐕 tree "
     "🌳"},
};

std::string without_space(const std::string &s) {
    std::string out;
    for (const char c : s)
        if (c != ' ' && c != '\t' && c != '\n') out.push_back(c);
    return out;
}

class TerminalWidthsTest : public JournalTest {
   protected:
    void SetUp() override {
        JournalTest::SetUp();
        std::vector<journal_entry> entries;
        for (size_t k = 0; k < std::size(PARAGRAPHS); k++)
            entries.push_back(
                make_entry(T0 + k * 1000000, PID,
                           {{"SYSLOG_IDENTIFIER", "t"}, {"MESSAGE", PARAGRAPHS[k].text}}));
        add_journal_file("scripts", entries);
    }
};

// Columns the emulator filled on a row: up to its last non-empty cell.
size_t filled(const std::vector<std::string> &cells) {
    size_t n = cells.size();
    while (n > 0 && cells[n - 1] == " ") n--;
    return n;
}

// The first glyph's columns on a continuation row, after its indent.
size_t first_glyph(const std::vector<std::string> &cells) {
    size_t c = 0;
    while (c < cells.size() && cells[c] == " ") c++;
    if (c == cells.size()) return 0;
    return c + 1 < cells.size() && cells[c + 1].empty() ? 2 : 1;
}

// On a terminal that draws ambiguous characters narrow, as libvterm does
// and says when asked, each row the program breaks is full: it ends where
// the next glyph would no longer fit before the last column.
TEST_F(TerminalWidthsTest, EveryScriptFillsItsRows) {
    for (const unsigned short width : {80, 132}) {
        terminal_options options;
        options.columns = width;
        const terminal_run run = run_on_terminal({"pidjournal", std::to_string(PID)}, options);
        ASSERT_EQ(run.result.status, 0) << run.result.err;
        EXPECT_TRUE(run.probed);
        EXPECT_TRUE(run.autowrap_off);
        const std::string &out = run.result.out;
        const screen s = show_on_screen(out, width);
        EXPECT_EQ(s.cursor_row, static_cast<size_t>(std::count(out.begin(), out.end(), '\n')));
        EXPECT_TRUE(s.last_column_used.empty()) << width;
        std::vector<size_t> starts;
        for (size_t r = 0; r < s.rows.size(); r++)
            if (starts_at_column_0(s.rows[r])) starts.push_back(r);
        ASSERT_EQ(starts.size(), std::size(PARAGRAPHS)) << out;
        for (size_t k = 0; k < starts.size(); k++) {
            const paragraph &p = PARAGRAPHS[k];
            const size_t end = k + 1 < starts.size() ? starts[k + 1] : s.cursor_row;
            std::string rows;
            for (size_t r = starts[k]; r < end; r++) rows += s.rows[r];
            EXPECT_EQ(without_space(rows),
                      without_space(utc_header(T0 + k * 1000000) + "t: " + p.text))
                << p.script << " at " << width;
            EXPECT_GE(end - starts[k], width == 80 ? 2u : 1u) << p.script;
            for (size_t r = starts[k]; r + 1 < end; r++) {
                const size_t next = first_glyph(s.cells[r + 1]);
                // An emoji form (U+FE0F) is counted two wide, as many
                // terminals draw it; libvterm draws it one.
                size_t emoji_forms = 0;
                for (size_t at = 0; (at = s.rows[r].find("\ufe0f", at)) != std::string::npos; at++)
                    emoji_forms++;
                EXPECT_GE(filled(s.cells[r]) + next + emoji_forms, width - 1u)
                    << p.script << " at " << width << ", row " << r - starts[k] << ": " << s.rows[r]
                    << " (" << filled(s.cells[r]) << " + " << next << ")";
            }
        }
    }
}

// Columns of a row where ambiguous characters are drawn two wide and the
// rest as utf8proc and the C library count them.
size_t wide_columns(const std::string &row) {
    size_t columns = 0;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(row.data());
    for (size_t i = 0; i < row.size();) {
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t len =
            utf8proc_iterate(s + i, static_cast<utf8proc_ssize_t>(row.size() - i), &cp);
        if (len <= 0) return SIZE_MAX;
        const int w = std::max(utf8proc_charwidth(cp), wcwidth(static_cast<wchar_t>(cp)));
        if (w > 0)
            columns +=
                w == 1 && is_ambiguous(static_cast<uint32_t>(cp)) ? 2 : static_cast<size_t>(w);
        i += static_cast<size_t>(len);
    }
    return columns;
}

// Told that the terminal draws them two wide, the program counts so: the
// rows of the scripts made of ambiguous characters stay within the screen
// at that count, and still fill it.
TEST_F(TerminalWidthsTest, AmbiguousCharactersCountTwoWhereTheTerminalSaysSo) {
    terminal_options options;
    options.columns = 80;
    options.answer = ANSWERS_WIDE;
    const terminal_run run = run_on_terminal({"pidjournal", std::to_string(PID)}, options);
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_TRUE(run.probed);
    const std::vector<std::string> rows = lines_of(run.result.out);
    size_t full = 0;
    for (size_t r = 0; r < rows.size(); r++) {
        const size_t columns = wide_columns(rows[r]);
        EXPECT_LE(columns, 79u) << rows[r];
        if (r + 1 < rows.size() && rows[r + 1][0] == ' ' && columns >= 77) full++;
    }
    // Russian, Greek and the symbols break twice or more, each row full.
    EXPECT_GE(full, 6u) << run.result.out;
}

// The probe runs where the text holds an ambiguous character and the
// terminal can be asked; without an answer, ambiguous characters count two.
TEST_F(JournalTest, TerminalIsAskedOnlyWhenItsAnswerMatters) {
    add_journal_file(
        "probe",
        {make_entry(T0, 10, {{"SYSLOG_IDENTIFIER", "t"}, {"MESSAGE", std::string(30, 'x')}}),
         make_entry(T0, 11,
                    {{"SYSLOG_IDENTIFIER", "t"}, {"MESSAGE", "жжжжжжжжжжжжжжжжжжжжжжжжжжжжжж"}})});
    const struct {
        const char *name;
        int pid;
        const char *term;
        terminal_answer answer;
        bool probed, autowrap_off;
        size_t first_row_letters;  // of 40 columns: 39 less the 25 of "[...] t: "
    } cases[] = {
        {"answers_narrow", 11, "xterm-256color", ANSWERS_AS_DRAWN, true, true, 14},
        {"answers_wide", 11, "xterm-256color", ANSWERS_WIDE, true, true, 7},
        {"never_answers", 11, "xterm-256color", NEVER_ANSWERS, true, true, 7},
        {"nothing_ambiguous", 10, "xterm-256color", NEVER_ANSWERS, false, true, 14},
        {"dumb_terminal", 11, "dumb", ANSWERS_AS_DRAWN, false, false, 7},
        {"no_term", 11, nullptr, ANSWERS_AS_DRAWN, false, false, 7},
    };
    for (const auto &c : cases) {
        terminal_options options;
        options.columns = 40;
        options.term = c.term;
        options.answer = c.answer;
        const terminal_run run = run_on_terminal({"pidjournal", std::to_string(c.pid)}, options);
        EXPECT_EQ(run.result.status, 0) << c.name << ": " << run.result.err;
        EXPECT_EQ(run.probed, c.probed) << c.name;
        EXPECT_EQ(run.autowrap_off, c.autowrap_off) << c.name;
        EXPECT_TRUE(run.modes_restored) << c.name;
        const std::string &out = run.result.out;
        EXPECT_EQ(out.find('\033'), std::string::npos) << c.name << ": " << out;
        const std::string first = lines_of(out).at(0).substr(std::string(T0_UTC).size() + 3);
        const size_t letters = c.pid == 10 ? first.size() : first.size() / 2;
        EXPECT_EQ(letters, c.first_row_letters) << c.name << ": " << out;
    }
    // A pipe gets the text as it is, and is never asked.
    EXPECT_EQ(run_cli({"pidjournal", "11"}).out.find('\033'), std::string::npos);
}

// The terminal's settings come back when a signal ends the run while the
// program waits for an answer, and auto-wrap comes back when one ends it
// in the middle of the output.
TEST_F(JournalTest, TerminalModesComeBackWhenASignalEndsTheRun) {
    uint64_t clock = T0;
    std::string expected;
    auto entries = filler_entries(12, 1000000, &clock, &expected);
    entries.push_back(make_entry(clock, 12, {{"MESSAGE", "± at the end"}}));
    add_journal_file("signals", entries);
    for (const int sig : {SIGINT, SIGTERM}) {
        for (const bool in_probe : {true, false}) {
            terminal_options options;
            options.columns = 80;
            options.answer = in_probe ? NEVER_ANSWERS : ANSWERS_AS_DRAWN;
            options.signal = sig;
            options.signal_after = in_probe ? PROBE_ASK : AUTOWRAP_OFF + "[";
            const terminal_run run = run_on_terminal({"pidjournal", "12"}, options);
            const std::string name =
                std::string(strsignal(sig)) + (in_probe ? " in the probe" : " in the output");
            EXPECT_EQ(run.result.status, 128 + sig) << name;
            EXPECT_TRUE(run.modes_restored) << name;
            if (in_probe) {
                EXPECT_EQ(run.result.out, PROBE_ASK) << name;
            } else {
                EXPECT_TRUE(run.probed) << name;
                // Cut short, yet ended with auto-wrap on again.
                EXPECT_TRUE(run.autowrap_off) << name;
                EXPECT_LT(run.result.out.size(), expected.size()) << name;
            }
        }
    }
}

}  // namespace
