// The command line in a real terminal (tmux), run from a shell and driven
// by keys as a person would: what was typed ahead survives, no answer of
// the terminal reaches the next prompt, the first entry is whole after a
// prompt that ended without a line break, an interrupted run leaves
// nothing behind, and a recording of a run replays as plain text.
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "journal_fixture.h"
#include "support/terminal_check.h"

namespace {

bool has_row(const std::vector<std::string> &rows, const std::string &row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

constexpr int ASCII_PID = 4200;
constexpr int ACCENTED_PID = 4201;  // East Asian Ambiguous characters
const std::string ASCII_TEXT = "plain text of the first entry, nothing but ASCII";
const std::string ACCENTED_TEXT = "L'été à côté de la forêt, où déjeunaient ses hôtes";

// One tmux server of its own, on a socket in the fixture folder, whose one
// pane runs a shell with the prompt "$ " and the program on its PATH.
class TmuxTest : public JournalTest {
   protected:
    void SetUp() override {
        JournalTest::SetUp();
        use_japanese_locale();
        add_journal_file(
            "tmux",
            {make_entry(T0, ASCII_PID, {{"SYSLOG_IDENTIFIER", "t"}, {"MESSAGE", ASCII_TEXT}}),
             make_entry(T0, ACCENTED_PID,
                        {{"SYSLOG_IDENTIFIER", "t"}, {"MESSAGE", ACCENTED_TEXT}})});
        dir_ = fixture_path("tmux");
        ASSERT_EQ(
            system(("rm -rf " + dir_ + " && mkdir -m 700 " + dir_ + " " + dir_ + "/bin").c_str()),
            0);
        ASSERT_EQ(symlink(program_path().c_str(), (dir_ + "/bin/pidjournal").c_str()), 0);
        write_file(dir_ + "/conf", "set -g status off\nset -g default-terminal screen\n");
    }

    void TearDown() override {
        if (started_) (void)tmux({"kill-server"});
    }

    // Starts the shell in `locale` on a pane of `columns` by 24, behind
    // `link` (slow_link.py's options) when there are any.
    void start(const std::string &locale, const std::vector<std::string> &link = {},
               unsigned columns = 80) {
        // Set on the command itself: tmux gives a pane its own environment.
        const std::string path = dir_ + "/bin:" + getenv("PATH");
        std::string shell =
            "env LC_ALL=" + locale + " PATH=" + path + " PS1='$ ' bash --norc --noprofile";
        if (!link.empty()) {
            std::string wrapper = "python3 " PIDJOURNAL_SLOW_LINK_PATH;
            for (const std::string &arg : link) wrapper += " " + arg;
            shell = wrapper + " -- " + shell;
        }
        servers_++;
        const int status =
            run_program("/usr/bin/tmux",
                        {"tmux", "-S", socket(), "-f", dir_ + "/conf", "new-session", "-d", "-c",
                         dir_, "-x", std::to_string(columns), "-y", "24", shell},
                        {"", dir_ + "/err"}, [] { return unsetenv("TMUX") == 0; });
        ASSERT_EQ(status, 0) << read_file(dir_ + "/err");
        started_ = true;
        ASSERT_TRUE(wait_for([](const rows &r) { return r.at(0) == "$"; })) << shown();
    }

    // A socket per server: one that was just told to end may still be there.
    std::string socket() const { return dir_ + "/socket-" + std::to_string(servers_); }

    int tmux(const std::vector<std::string> &args) {
        std::vector<std::string> argv = {"tmux", "-S", socket()};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program("/usr/bin/tmux", argv, {dir_ + "/out", dir_ + "/err"});
    }

    // Types text; a trailing "\n" is the Enter key.
    void type(std::string text) {
        const bool enter = !text.empty() && text.back() == '\n';
        if (enter) text.pop_back();
        if (!text.empty()) {
            ASSERT_EQ(tmux({"send-keys", "-l", text}), 0);
        }
        if (enter) {
            ASSERT_EQ(tmux({"send-keys", "Enter"}), 0);
        }
    }

    void press(const std::string &key) { ASSERT_EQ(tmux({"send-keys", key}), 0); }

    using rows = std::vector<std::string>;

    // The pane's rows as shown, trailing blanks cut (tmux's own copy).
    // Every row empty when tmux could not be asked.
    rows screen() {
        rows r(24);
        const std::string copy = tmux({"capture-pane", "-p"}) == 0 ? read_file(dir_ + "/out") : "";
        size_t at = 0;
        for (std::string &row : r) {
            if (at >= copy.size()) break;
            const size_t end = std::min(copy.find('\n', at), copy.size());
            row.assign(copy, at, end - at);
            row.erase(row.find_last_not_of(' ') + 1);
            at = end + 1;
        }
        return r;
    }

    std::string shown() {
        std::string all;
        for (const std::string &row : screen()) all += "|" + row + "\n";
        return all;
    }

    // Whether the screen came to satisfy done within 10 seconds.
    bool wait_for(const std::function<bool(const rows &)> &done) {
        for (int i = 0; i < 200; i++) {
            const rows r = screen();
            if (done(r)) return true;
            usleep(50000);
        }
        return false;
    }

    // Runs a command that marks its end (the mark made unique, so that an
    // earlier one still on the screen does not count), and waits for the
    // mark and the prompt after it: keys sent before the prompt would be
    // echoed ahead of it by the line discipline.
    bool run_and_wait(const std::string &command, const std::string &mark) {
        const std::string unique = mark + "-" + std::to_string(++marks_);
        type(command + "; echo " + unique + "\n");
        return wait_for([unique](const rows &r) {
            const auto at = std::find(r.begin(), r.end(), unique);
            return at != r.end() && std::find(at, r.end(), "$") != r.end();
        });
    }

    std::string dir_;
    bool started_ = false;
    int marks_ = 0;
    int servers_ = 0;
};

// Whether the command line after the prompt is exactly what was typed,
// and nothing on the screen is an answer of the terminal echoed back.
bool typed_as_is(const std::vector<std::string> &rows, const std::string &command) {
    bool found = false;
    for (const std::string &row : rows) {
        if (row.find("^[") != std::string::npos) return false;
        found = found || row.compare(0, command.size() + 2, "$ " + command) == 0;
    }
    return found;
}

// The entry's rows: from its header at column 0 up to the next row that is
// not a continuation; empty when no row starts with the header.
std::string entry_rows(const std::vector<std::string> &rows) {
    const std::string head = std::string(T0_UTC) + "t: ";
    for (size_t r = 0; r < rows.size(); r++) {
        if (rows[r].compare(0, head.size(), head) != 0) continue;
        std::string all = rows[r];
        for (size_t k = r + 1; k < rows.size() && !rows[k].empty() && rows[k][0] == ' '; k++)
            all += rows[k];
        return all;
    }
    return "";
}

// Keys typed while an earlier command runs are the next command, in a
// locale where the terminal is not asked and in one where it is.
TEST_F(TmuxTest, TypeAheadSurvivesARunWithAccentedText) {
    for (const std::string &locale : {std::string("C.UTF-8"), JAPANESE}) {
        start(locale);
        type("sleep 1.5; pidjournal " + std::to_string(ACCENTED_PID) + "\n");
        usleep(300000);
        type("echo TYPED-AHEAD\n");
        EXPECT_TRUE(wait_for([](const rows &r) { return has_row(r, "TYPED-AHEAD"); }))
            << locale << ":\n"
            << shown();
        EXPECT_EQ(without_space(entry_rows(screen())),
                  without_space(std::string(T0_UTC) + "t: " + ACCENTED_TEXT))
            << locale << ":\n"
            << shown();
        (void)tmux({"kill-server"});
        started_ = false;
    }
}

// Over a link that delays what the terminal answers by 700 ms, the next
// command is exactly what was typed.
TEST_F(TmuxTest, SlowAnswersNeverReachTheNextPrompt) {
    start(JAPANESE, {"--delay", "700"});
    ASSERT_TRUE(run_and_wait("pidjournal " + std::to_string(ACCENTED_PID), "RAN")) << shown();
    ASSERT_TRUE(run_and_wait("echo AFTER", "AFTER")) << shown();
    const rows r = screen();
    EXPECT_TRUE(typed_as_is(r, "echo AFTER")) << shown();
    EXPECT_EQ(without_space(entry_rows(r)),
              without_space(std::string(T0_UTC) + "t: " + ACCENTED_TEXT))
        << shown();
}

// After a prompt that ended mid-row, or in the last column, the first
// entry starts at column 0 and is whole, at the top of the screen and on
// its bottom row, and the row before it keeps what it held.
TEST_F(TmuxTest, FirstEntryIsWholeAfterAPromptWithoutALineBreak) {
    for (const std::string &locale : {std::string("C.UTF-8"), JAPANESE}) {
        start(locale);
        for (const bool bottom : {false, true}) {
            for (const int pid : {ASCII_PID, ACCENTED_PID}) {
                for (const int width : {75, 80}) {
                    const std::string name = locale + (bottom ? ", bottom row" : ", top") +
                                             ", pid " + std::to_string(pid) + ", after " +
                                             std::to_string(width) + " columns";
                    ASSERT_TRUE(run_and_wait("clear", "CLEARED")) << name;
                    if (bottom) {
                        ASSERT_TRUE(run_and_wait("printf '\\n%.0s' $(seq 30)", "DOWN"));
                    }
                    ASSERT_TRUE(run_and_wait("printf '%" + std::to_string(width) +
                                                 "s' X; pidjournal " + std::to_string(pid),
                                             "DONE"))
                        << name << ":\n"
                        << shown();
                    const rows r = screen();
                    const std::string &text = pid == ASCII_PID ? ASCII_TEXT : ACCENTED_TEXT;
                    EXPECT_EQ(without_space(entry_rows(r)),
                              without_space(std::string(T0_UTC) + "t: " + text))
                        << name << ":\n"
                        << shown();
                    EXPECT_TRUE(has_row(r, std::string(static_cast<size_t>(width) - 1, ' ') + "X"))
                        << name << ":\n"
                        << shown();
                }
            }
        }
        (void)tmux({"kill-server"});
        started_ = false;
    }
}

// Ctrl-C while the program waits for a terminal that never answers: the
// character it printed to ask is gone, and the next prompt is clean.
TEST_F(TmuxTest, InterruptedWaitLeavesNothingOnScreen) {
    start(JAPANESE, {"--drop-replies"});
    type("pidjournal " + std::to_string(ACCENTED_PID) + "\n");
    ASSERT_TRUE(wait_for([](const rows &r) {
        return std::any_of(r.begin(), r.end(), [](const std::string &row) {
            return row.find("\u00b1") != std::string::npos;
        });
    })) << shown();
    press("C-c");
    // Typed before the shell is back, the keys would be echoed by the line
    // discipline ahead of the prompt, which is not what this test is about.
    ASSERT_TRUE(wait_for([](const rows &r) { return has_row(r, "$"); })) << shown();
    ASSERT_TRUE(run_and_wait("echo AFTER", "AFTER")) << shown();
    const rows r = screen();
    for (const std::string &row : r) EXPECT_EQ(row.find("\u00b1"), std::string::npos) << shown();
    EXPECT_TRUE(typed_as_is(r, "echo AFTER")) << shown();
}

// A recording of a run (script(1)), replayed with cat, holds no request:
// the terminal answers nothing, and the next command is what was typed.
TEST_F(TmuxTest, RecordedRunReplaysWithoutAnswers) {
    start("C.UTF-8");
    // In the pane's folder: a command line that wraps could show a mark.
    ASSERT_TRUE(run_and_wait(
        "script -q -c 'pidjournal " + std::to_string(ACCENTED_PID) + "' typescript", "RECORDED"))
        << shown();
    ASSERT_TRUE(run_and_wait("clear; cat typescript", "REPLAYED")) << shown();
    ASSERT_TRUE(run_and_wait("echo AFTER", "AFTER")) << shown();
    EXPECT_TRUE(typed_as_is(screen(), "echo AFTER")) << shown();
    EXPECT_EQ(read_file(dir_ + "/typescript").find("\033[6n"), std::string::npos);
}

}  // namespace
