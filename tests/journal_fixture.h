// Shared pieces of the tests that read fixture journals.
#pragma once

#include <gtest/gtest.h>
#include <pidjournal.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "support/export_format.h"
#include "support/sandbox.h"

// 2023-11-14 22:13:20 UTC.
constexpr uint64_t T0 = 1700000000000000ULL;
constexpr const char *T0_UTC = "[2023-11-14 22:13:20] ";

// Every test starts from an empty journal in UTC.
class JournalTest : public testing::Test {
   protected:
    void SetUp() override {
        reset_journal();
        setenv("TZ", "UTC0", 1);
        tzset();
    }
};

// The text the library returns for pid; "<null>" stands for a null result.
std::string query_text(int pid);

// The same through journal_get_by_pid2(), with the status it filled.
std::string query_text(int pid, journal_status *status);

// The command line under test (PIDJOURNAL_BINARY overrides the built one).
std::string program_path();

struct cli_result {
    int status;
    std::string out;
    std::string err;
};

// Runs the command line with argv (argv[0] included); its standard output
// goes to out_path when one is named (and is then not read back).
cli_result run_cli(const std::vector<std::string> &argv, const std::string &out_path = "");

// How the terminal under the program answers a cursor position request.
enum terminal_answer {
    ANSWERS_AS_DRAWN,          // libvterm's own reply: ambiguous characters narrow
    ANSWERS_WIDE,              // a terminal that draws them two columns wide, and a
                               // joiner one (xterm -cjk_width)
    ANSWERS_WIDE_JOINER_NONE,  // them two wide, a joiner none (GNU screen)
    NEVER_ANSWERS,
};

struct terminal_options {
    unsigned short columns = 1000;
    const char *term = "xterm-256color";  // nullptr: TERM unset
    // The program's locale; a Japanese one comes from japanese_locale().
    std::string locale = "C.UTF-8";
    terminal_answer answer = ANSWERS_AS_DRAWN;
    // Sent to the program once its output holds signal_after.
    int signal = 0;
    std::string signal_after;
};

// The program's request to the terminal, and the erasure of what it printed.
extern const std::string PROBE_ASK, PROBE_CLEAR;

// ja_JP.UTF-8, made once per process with localedef in the fixture
// folder (no release has it installed); the folder is set as LOCPATH for
// every program the tests start.
extern const std::string JAPANESE;
void use_japanese_locale();

// What takes the cursor to column 0 on a terminal of `columns`.
std::string column_0_start(unsigned short columns);
extern const std::string AUTOWRAP_OFF, AUTOWRAP_ON;

struct terminal_run {
    cli_result result;    // out without the framing below
    bool at_column_0;     // out started with column_0_start()
    bool probed;          // then with PROBE_ASK and PROBE_CLEAR
    bool autowrap_off;    // the rows came between AUTOWRAP_OFF and AUTOWRAP_ON
    bool modes_restored;  // the terminal's settings at the end were those at the start
    std::string seen;     // every byte read from the terminal, framing included
};

// The first and the last `n` bytes of s, ESC as \e and other control bytes
// as \xNN: what a failure shows of a terminal's output.
std::string ends_escaped(const std::string &s, size_t n = 200);

// Runs the command line with standard output on a pseudo-terminal, its
// controlling terminal, that passes every byte through unchanged (no output
// processing) and answers as `options` say.
terminal_run run_on_terminal(const std::vector<std::string> &argv, const terminal_options &options);

// The same on a terminal of `columns` that answers as libvterm does; out
// is the rows, and the run must have put the terminal's modes back.
cli_result run_cli_on_terminal(const std::vector<std::string> &argv, unsigned short columns = 1000);

// "[YYYY-MM-DD HH:MM:SS] " of a realtime in UTC, as the tests' TZ renders it.
std::string utc_header(uint64_t realtime_usec);

// The text's lines, without their "\n".
std::vector<std::string> lines_of(const std::string &text);

// Entries of pid with identifier "t" whose rendered lines add up to exactly
// target bytes; their rendering is appended to *expected.
std::vector<journal_entry> filler_entries(int pid, size_t target, uint64_t *clock,
                                          std::string *expected);

// Offsets of the payloads of compressed data objects in a journal file's
// bytes, walking the objects from the end of the header to the tail object
// (little-endian fields of a compact journal file).
std::vector<size_t> compressed_payloads(const std::string &file);
