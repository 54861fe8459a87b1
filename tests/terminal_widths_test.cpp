// Text of every script on a terminal, read off an emulated screen: rows
// fill the screen as the terminal draws them, the terminal wraps none, and
// nothing is lost. The terminal is asked how wide it draws East Asian
// Ambiguous characters, and its modes are put back however the run ends.
#include <grp.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "ambiguous_width.h"
#include "journal_fixture.h"
#include "support/run_program.h"
#include "support/screen.h"
#include "support/terminal_check.h"

namespace {

constexpr int PID = 4100;

// The pid of the scripts of Europe and the symbols alone: the ones with
// ambiguous characters.
constexpr int EUROPEAN_PID = 4101;

struct paragraph {
    const char *script;
    bool european;
    std::string text;
};

// About three rows at 80 columns each.
const paragraph PARAGRAPHS[] = {
    {"english", true,
     "The quick brown fox jumps over the lazy dog while the committee reviews the "
     "quarterly report, and nobody notices that the coffee machine on the third floor "
     "has been broken since Tuesday."},
    {"french", true,
     "L'été dernier, à côté de la forêt, un garçon très âgé a aperçu une élève qui "
     "écrivait des poèmes naïfs sur la fenêtre embuée du château où déjeunaient ses "
     "hôtes préférés."},
    {"german", true,
     "Größere Übungen für Bäcker: Die Straße führt über die Brücke zur Mühle, wo "
     "fünf Schüler täglich frisches Gebäck für die Bürger des Städtchens backen "
     "müssen."},
    {"russian", true,
     "Съешь же ещё этих мягких французских булок да выпей чаю, а потом расскажи, "
     "почему журнал системы всегда знает больше, чем администратор, который его "
     "читает."},
    {"greek", true,
     "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία και γράφω στο ημερολόγιο του συστήματος ότι "
     "η υπηρεσία ξεκίνησε κανονικά, αλλά η σύνδεση με τη βάση δεδομένων απέτυχε ξανά."},
    {"japanese", false,
     "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗い"
     "じめじめした所でニャーニャー泣いていた事だけは記憶している。"},
    {"korean", false,
     "키스의 고유조건은 입술끼리 만나야 하고 특별한 기술은 필요치 않다. 시스템 "
     "로그는 서비스가 시작되었다고 기록했지만 데이터베이스 연결은 다시 실패했다."},
    {"thai", false,
     "เป็นมนุษย์สุดประเสริฐเลิศคุณค่า กว่าบรรดาฝูงสัตว์เดรัจฉาน จงฝ่าฟันพัฒนาวิชาการ "
     "อย่าล้างผลาญฤๅเข่นฆ่าบีฑาใคร ไม่ถือโทษโกรธแช่งซัดฮึดฮัดด่า"},
    {"hindi", false,
     "ऋषियों को सताने वाले दुष्ट राक्षसों के राजा रावण का सर्वनाश करने वाले विष्णुवतार "
     "भगवान श्रीराम, अयोध्या के महाराज दशरथ के बड़े सपुत्र थे।"},
    {"symbols", true,
     "Temperature ± 0.5 °C × 3 § 4 · ½ → ● ★ ≤ ≥ ≠ ∞ ∑ √ ∫ ← ↑ ↓ ◆ ■ □ ▲ ○ ◎ "
     "Ω ℃ № ™ ① ② ③ Ⅰ Ⅱ Ⅲ ※ ‰ ′ ″ ¤ ‡ • … ‹ › « » ¿ ¡ ¶ © ®"},
    {"emoji", false,
     "deploy 🚀 done ✅ tests 🧪 passed 🎉 flags 🇩🇪 🇫🇷 🇯🇵 family "
     "👨‍👩‍👧 "
     "hands "
     "👍🏽 "
     "weather ☀ 🌧 ⛄ heart ❤️ and smile 😀 😃 😄 😁 😆 cat 🐈 dog 🐕 tree "
     "🌳"},
};

class TerminalWidthsTest : public JournalTest {
   protected:
    void SetUp() override {
        JournalTest::SetUp();
        std::vector<journal_entry> entries;
        for (size_t k = 0; k < std::size(PARAGRAPHS); k++) {
            const std::vector<std::pair<std::string, std::string>> fields = {
                {"SYSLOG_IDENTIFIER", "t"}, {"MESSAGE", PARAGRAPHS[k].text}};
            entries.push_back(make_entry(T0 + k * 1000000, PID, fields));
            if (PARAGRAPHS[k].european)
                entries.push_back(make_entry(T0 + k * 1000000, EUROPEAN_PID, fields));
        }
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
    use_japanese_locale();
    for (const std::string &locale : {std::string("C.UTF-8"), JAPANESE})
        for (const unsigned short width : {80, 132}) {
            terminal_options options;
            options.columns = width;
            options.locale = locale;
            const terminal_run run = run_on_terminal({"pidjournal", std::to_string(PID)}, options);
            ASSERT_EQ(run.result.status, 0) << run.result.err;
            EXPECT_TRUE(run.at_column_0);
            // Asked only where it may draw them wide.
            EXPECT_EQ(run.probed, locale == JAPANESE) << locale;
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
                    for (size_t at = 0; (at = s.rows[r].find("\ufe0f", at)) != std::string::npos;
                         at++)
                        emoji_forms++;
                    EXPECT_GE(filled(s.cells[r]) + next + emoji_forms, width - 1u)
                        << p.script << " at " << width << ", row " << r - starts[k] << ": "
                        << s.rows[r] << " (" << filled(s.cells[r]) << " + " << next << ")";
                }
            }
        }
}

// Calls each(code point) for the characters of well-formed UTF-8 text;
// false when it is not.
template <typename Each>
bool for_each_code_point(const std::string &text, Each each) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t i = 0; i < text.size();) {
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t len =
            utf8proc_iterate(s + i, static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
        if (len <= 0) return false;
        each(cp);
        i += static_cast<size_t>(len);
    }
    return true;
}

// Columns of a row where ambiguous characters are drawn two wide and the
// rest as utf8proc and the C library count them.
size_t wide_columns(const std::string &row) {
    size_t columns = 0;
    const bool read = for_each_code_point(row, [&columns](utf8proc_int32_t cp) {
        const int w = std::max(utf8proc_charwidth(cp), wcwidth(static_cast<wchar_t>(cp)));
        if (w > 0)
            columns +=
                w == 1 && is_ambiguous(static_cast<uint32_t>(cp)) ? 2 : static_cast<size_t>(w);
    });
    return read ? columns : SIZE_MAX;
}

// Characters that take a column, marks left out.
size_t characters(const std::string &text) {
    size_t n = 0;
    const bool read =
        for_each_code_point(text, [&n](utf8proc_int32_t cp) { n += utf8proc_charwidth(cp) > 0; });
    return read ? n : SIZE_MAX;
}

// Told that the terminal draws them two wide, the program counts so: the
// rows of the scripts made of ambiguous characters stay within the screen
// at that count, and still fill it.
TEST_F(TerminalWidthsTest, AmbiguousCharactersCountTwoWhereTheTerminalSaysSo) {
    use_japanese_locale();
    terminal_options options;
    options.columns = 80;
    options.locale = JAPANESE;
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

// Whether a new pseudo-terminal can be given to group tty.
bool can_give_a_terminal_to_group_tty() {
    const struct group *tty = getgrnam("tty");
    int master = -1, terminal = -1;
    if (tty == nullptr || openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) return false;
    const bool given = fchown(terminal, static_cast<uid_t>(-1), tty->gr_gid) == 0;
    close(terminal);
    close(master);
    return given;
}

// GNU screen with "cjkwidth on" draws ambiguous characters two wide, and
// says so when asked (the other scripts lay out as on any terminal). The rows it shows (read back
// with its hardcopy command) are never wrapped, lose nothing, and fill the screen at that count.
TEST_F(TerminalWidthsTest, WideTerminalWrapsNoRowAndRowsStillFill) {
    // screen gives its pseudo-terminal to group tty and stops when it
    // cannot, as in a user namespace that does not map that group: the
    // root run covers it.
    if (!can_give_a_terminal_to_group_tty())
        GTEST_SKIP() << "screen cannot chown its terminal here";
    // A Japanese locale, where screen draws them wide by itself and the
    // program asks.
    use_japanese_locale();
    const std::string dir = fixture_path("screen");
    ASSERT_EQ(system(("rm -rf " + dir + " && mkdir -m 700 " + dir).c_str()), 0);
    write_file(dir + "/rc",
               "startup_message off\ndefutf8 on\ncjkwidth on\nzombie kr\ndefscrollback 1000\n");
    write_file(dir + "/run", "\"$1\" " + std::to_string(EUROPEAN_PID) + "; touch \"$2\"\n");
    const std::string done = dir + "/done", copy = dir + "/copy";
    const pid_t screen_pid =
        start_program("/usr/bin/screen",
                      {"screen", "-D", "-m", "-S", "pidjournal-test", "-c", dir + "/rc", "/bin/sh",
                       dir + "/run", program_path(), done},
                      {"", dir + "/err"}, [dir] {
                          return setenv("SCREENDIR", dir.c_str(), 1) == 0 &&
                                 setenv("LC_ALL", JAPANESE.c_str(), 1) == 0 && unsetenv("STY") == 0;
                      });
    ASSERT_GT(screen_pid, 0);
    auto screen_command = [&](const std::vector<std::string> &args) {
        std::vector<std::string> argv = {"screen", "-S", "pidjournal-test", "-X"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program("/usr/bin/screen", argv, {"", dir + "/err"},
                           [dir] { return setenv("SCREENDIR", dir.c_str(), 1) == 0; });
    };
    auto wait_for = [](const std::string &path) {
        for (int i = 0; i < 300 && access(path.c_str(), F_OK) != 0; i++) usleep(100000);
        return access(path.c_str(), F_OK) == 0;
    };
    const bool ended = wait_for(done);
    EXPECT_TRUE(ended) << read_file(dir + "/err");
    if (ended) {
        EXPECT_EQ(screen_command({"hardcopy", "-h", copy}), 0);
        EXPECT_TRUE(wait_for(copy));
        usleep(200000);  // the copy is written whole before screen goes on
    }
    (void)screen_command({"quit"});
    (void)wait_program(screen_pid);
    ASSERT_TRUE(ended);

    // A cell of the copy is one byte, 0xff for the right half of a wide
    // character, and each row ends at its last non-blank cell. The byte of
    // a Latin, Greek or Cyrillic character is the low byte of its code,
    // never a line feed (and no paragraph holds U+2020, whose low byte is a
    // space); other scripts come out as indexes that can be one,
    // so only these paragraphs (those with ambiguous characters) are used.
    std::vector<std::string> rows;
    for (std::string row : lines_of(read_file(copy))) {
        row.erase(row.find_last_not_of(' ') + 1);
        if (!row.empty() && row.compare(0, 3, "===") != 0) rows.push_back(row);
    }
    // A screen without "cjkwidth" draws U+00B1 as one cell.
    const bool wide = std::any_of(rows.begin(), rows.end(), [](const std::string &row) {
        return row.find("\xb1\xff") != std::string::npos;
    });
    if (!wide) GTEST_SKIP() << "this screen draws ambiguous characters narrow";
    std::vector<size_t> starts;
    for (size_t r = 0; r < rows.size(); r++) {
        EXPECT_LE(rows[r].size(), 79u) << "row " << r << " reached the last column";
        if (rows[r][0] == ' ') continue;
        EXPECT_EQ(rows[r][0], '[') << "row " << r << " wrapped to column 0";
        starts.push_back(r);
    }
    std::vector<const paragraph *> european;
    for (const paragraph &p : PARAGRAPHS)
        if (p.european) european.push_back(&p);
    ASSERT_EQ(starts.size(), european.size());
    const std::string head = without_space(std::string(T0_UTC) + "t: ");
    for (size_t k = 0; k < starts.size(); k++) {
        const paragraph &p = *european[k];
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : rows.size();
        size_t glyphs = 0;
        for (size_t r = starts[k]; r < end; r++) {
            for (const char c : rows[r]) glyphs += c != ' ' && c != '\xff';
            if (r + 1 == end) continue;
            const size_t at = rows[r + 1].find_first_not_of(' ');
            const size_t next = rows[r + 1][at + 1] == '\xff' ? 2 : 1;
            EXPECT_GE(rows[r].size() + next, 79u) << p.script << ", row " << r - starts[k];
        }
        // Every character is there.
        EXPECT_EQ(glyphs - head.size(), characters(without_space(p.text))) << p.script;
    }
}

// The probe runs where the terminal may draw ambiguous characters wide (a
// Japanese locale here), the text holds one and the terminal can be asked;
// without an answer, they count two. Elsewhere they count one, unasked.
TEST_F(JournalTest, TerminalIsAskedOnlyWhenItsAnswerMatters) {
    use_japanese_locale();
    add_journal_file(
        "probe",
        {make_entry(T0, 10, {{"SYSLOG_IDENTIFIER", "t"}, {"MESSAGE", std::string(30, 'x')}}),
         make_entry(T0, 11,
                    {{"SYSLOG_IDENTIFIER", "t"}, {"MESSAGE", "жжжжжжжжжжжжжжжжжжжжжжжжжжжжжж"}})});
    const struct {
        const char *name;
        int pid;
        const char *term;
        const std::string locale;
        terminal_answer answer;
        bool probed, autowrap_off;
        size_t first_row_letters;  // of 40 columns: 39 less the 25 of "[...] t: "
    } cases[] = {
        {"answers_narrow", 11, "xterm-256color", JAPANESE, ANSWERS_AS_DRAWN, true, true, 14},
        {"answers_wide", 11, "xterm-256color", JAPANESE, ANSWERS_WIDE, true, true, 7},
        {"never_answers", 11, "xterm-256color", JAPANESE, NEVER_ANSWERS, true, true, 7},
        {"nothing_ambiguous", 10, "xterm-256color", JAPANESE, NEVER_ANSWERS, false, true, 14},
        {"c_locale_counts_narrow", 11, "xterm-256color", "C.UTF-8", NEVER_ANSWERS, false, true, 14},
        {"dumb_terminal", 11, "dumb", JAPANESE, ANSWERS_AS_DRAWN, false, false, 7},
        {"no_term", 11, nullptr, JAPANESE, ANSWERS_AS_DRAWN, false, false, 7},
    };
    for (const auto &c : cases) {
        terminal_options options;
        options.columns = 40;
        options.term = c.term;
        options.locale = c.locale;
        options.answer = c.answer;
        const terminal_run run = run_on_terminal({"pidjournal", std::to_string(c.pid)}, options);
        EXPECT_EQ(run.result.status, 0) << c.name << ": " << run.result.err;
        EXPECT_EQ(run.probed, c.probed) << c.name;
        EXPECT_EQ(run.at_column_0, c.autowrap_off) << c.name;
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

// A joiner inside an emoji sequence counts as the terminal says it draws
// one: a family of three takes 6 columns with joiners of none, 8 with
// joiners of one, and one that does not say is counted at 8.
TEST_F(JournalTest, JoinerCountsAsTheTerminalDrawsIt) {
    use_japanese_locale();
    std::string families;
    for (int k = 0; k < 20; k++) families += "\U0001f468\u200d\U0001f469\u200d\U0001f467 ";
    add_journal_file(
        "joiners",
        {make_entry(T0, 13, {{"SYSLOG_IDENTIFIER", "t"}, {"MESSAGE", families + "\u00b1"}})});
    const struct {
        const char *name;
        terminal_answer answer;
        size_t first_row_families;  // in the 54 columns after "[...] t: "
    } cases[] = {
        {"joiner_none", ANSWERS_AS_DRAWN, 7},
        {"wide_joiner_none", ANSWERS_WIDE_JOINER_NONE, 7},
        {"wide_joiner_one", ANSWERS_WIDE, 6},
        {"never_answers", NEVER_ANSWERS, 6},
    };
    for (const auto &c : cases) {
        terminal_options options;
        options.columns = 80;
        options.locale = JAPANESE;
        options.answer = c.answer;
        const terminal_run run = run_on_terminal({"pidjournal", "13"}, options);
        EXPECT_TRUE(run.probed) << c.name;
        const std::string first = lines_of(run.result.out).at(0);
        size_t n = 0;
        for (size_t at = 0; (at = first.find("\U0001f467", at)) != std::string::npos; at++) n++;
        EXPECT_EQ(n, c.first_row_families) << c.name << ": " << first;
    }
}

// The terminal's settings come back, and the probe's character is erased,
// when a signal ends the run while the program waits for an answer, and
// auto-wrap comes back when one ends it in the middle of the output.
TEST_F(JournalTest, TerminalModesComeBackWhenASignalEndsTheRun) {
    use_japanese_locale();
    uint64_t clock = T0;
    std::string expected;
    auto entries = filler_entries(12, 1000000, &clock, &expected);
    entries.push_back(make_entry(clock, 12, {{"MESSAGE", "± at the end"}}));
    add_journal_file("signals", entries);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        for (const bool in_probe : {true, false}) {
            terminal_options options;
            options.columns = 80;
            options.locale = JAPANESE;
            options.answer = in_probe ? NEVER_ANSWERS : ANSWERS_AS_DRAWN;
            options.signal = sig;
            options.signal_after = in_probe ? PROBE_ASK : AUTOWRAP_OFF + "[";
            terminal_run run = run_on_terminal({"pidjournal", "12"}, options);
            // On a loaded machine the signal can come after the probe's wait
            // has run out, and the run then ends normally: that is no answer
            // to the question, so it is asked again, a few times at most.
            for (int again = 0; in_probe && run.result.status == 0 && again < 3; again++)
                run = run_on_terminal({"pidjournal", "12"}, options);
            const std::string name =
                std::string(strsignal(sig)) + (in_probe ? " in the probe" : " in the output");
            EXPECT_EQ(run.result.status, 128 + sig) << name;
            EXPECT_TRUE(run.modes_restored) << name;
            const std::string seen = name + ", seen " + ends_escaped(run.seen);
            if (in_probe) {
                // Asked, the character erased, and nothing after.
                EXPECT_TRUE(run.at_column_0) << seen;
                EXPECT_TRUE(run.probed) << seen;
                EXPECT_EQ(run.result.out, "") << name;
            } else {
                EXPECT_TRUE(run.probed) << seen;
                // Cut short, yet ended with auto-wrap on again.
                EXPECT_TRUE(run.autowrap_off) << seen;
                EXPECT_LT(run.result.out.size(), expected.size()) << name;
            }
        }
    }
}

}  // namespace
