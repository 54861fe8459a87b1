// A journal that changes under the walk: a vacuum deallocates and unlinks a
// file, a file is cut short, a rotation adds one. What can make the text hold
// bytes that were never logged (a file gone or cut) makes the query read
// again; what cannot (a new file) does not. Both the library and the command
// line; the change comes from a wrapped sd_journal_get_data at a chosen
// request (tests/changing_journal.cpp).
#include <algorithm>
#include <regex>

#include "journal_fixture.h"
#include "journal_query.h"

namespace {

constexpr int PID = 960;

std::string path_of(const std::string &name) {
    return std::string(PERSISTENT_DIR) + "/" + name + ".journal";
}

// The kept file holds the pid's entries at even seconds, each victim one
// entry at an odd second, so that walks interleave them; the messages are
// short enough to be stored uncompressed, so that their data are read
// straight from the mapping.
void add_fixture() {
    std::vector<journal_entry> kept;
    for (int i = 0; i < 8; i++)
        kept.push_back(
            make_entry(T0 + i * 2000000ULL, PID,
                       {{"SYSLOG_IDENTIFIER", "kept"}, {"MESSAGE", "kept " + std::to_string(i)}}));
    add_journal_file("kept", kept);
    for (int v = 1; v <= 3; v++)
        add_journal_file(
            "victim" + std::to_string(v),
            {make_entry(T0 + (2 * v - 1) * 1000000ULL, PID,
                        {{"SYSLOG_IDENTIFIER", "victim"},
                         {"MESSAGE", "victim " + std::to_string(v) + std::string(100, 'v')}})});
}

// A line whose message is spaces only: what a deallocated page reads as.
bool has_blank_line(const std::string &text) {
    static const std::regex blank(R"(\[[^\]]*\] [^:]*: +)");
    for (const std::string &line : lines_of(text))
        if (std::regex_match(line, blank)) return true;
    return false;
}

bool is_subsequence(const std::vector<std::string> &part, const std::vector<std::string> &whole) {
    size_t at = 0;
    for (const std::string &line : part) {
        while (at < whole.size() && whole[at] != line) at++;
        if (at++ >= whole.size()) return false;
    }
    return true;
}

const char *changing_binary() {
    const char *env = getenv("PIDJOURNAL_CHANGING_BINARY");
    return env != nullptr ? env : PIDJOURNAL_CHANGING_PATH;
}

cli_result run_changing(const std::string &how) {
    setenv("PIDJOURNAL_CHANGE_AT", how.c_str(), 1);
    const std::string out = fixture_path("changing.out"), err = fixture_path("changing.err");
    const int status =
        run_program(changing_binary(), {"pidjournal", std::to_string(PID)}, {out, err});
    unsetenv("PIDJOURNAL_CHANGE_AT");
    return {status, read_file(out), read_file(err)};
}

struct change_case {
    const char *name;
    int at;  // the field request after which the file changes
    const char *mode;
    bool library;  // the library too (a cut file faults in a host without a guard)
};

// One change in the first walk: the text is a clean read of the journal as
// it stands afterwards (a new file: as it stood), with the same status and
// message as that read.
const change_case ONCE[] = {
    {"vacuum_at_the_first_request", 1, "vacuum", true},
    {"vacuum_while_on_the_victims_identifier", 3, "vacuum", true},
    {"vacuum_while_on_the_victims_message", 4, "vacuum", true},
    {"vacuum_late_in_the_walk", 9, "vacuum", true},
    {"cut_at_the_first_request", 1, "truncate", false},
    {"cut_while_on_the_victims_message", 4, "truncate", false},
    {"rotation_adds_a_file", 3, "rotate", true},
};

TEST_F(JournalTest, ChangeUnderTheWalkGivesTheJournalAsItStands) {
    for (const change_case &c : ONCE) {
        reset_journal();
        add_fixture();
        const cli_result before = run_cli({"pidjournal", std::to_string(PID)});
        ASSERT_EQ(before.status, 0) << before.err;
        const std::string how = std::to_string(c.at) + " " + c.mode + " " + path_of("victim1");
        const cli_result changed = run_changing(how);
        const bool rotated = std::string(c.mode) == "rotate";
        // A rotation's new file is not read by a walk already under way.
        const cli_result clean = rotated ? before : run_cli({"pidjournal", std::to_string(PID)});
        EXPECT_EQ(changed.status, clean.status) << c.name << ": " << changed.err;
        EXPECT_EQ(changed.err, clean.err) << c.name;
        EXPECT_TRUE(changed.out == clean.out) << c.name << ":\n"
                                              << changed.out << "\nnot\n"
                                              << clean.out;
        EXPECT_FALSE(has_blank_line(changed.out)) << c.name;
        if (!c.library) continue;

        reset_journal();
        add_fixture();
        const std::string expected = rotated ? query_text(PID) : "";
        setenv("PIDJOURNAL_CHANGE_AT", how.c_str(), 1);
        query_report report;
        char *text = journal_query_run(PID, query_options(), &report);
        unsetenv("PIDJOURNAL_CHANGE_AT");
        ASSERT_NE(text, nullptr) << c.name;
        const std::string got = text;
        free(text);
        EXPECT_TRUE(got == (rotated ? expected : query_text(PID))) << c.name << ":\n" << got;
        EXPECT_EQ(report.rereads, rotated ? 0 : 1) << c.name;
        EXPECT_FALSE(report.journal_changed) << c.name;
    }
}

// A journal that changes under every walk: the last walk's text, with the
// change reported (the command line: a notice and status 1), holding only
// lines that were logged, none of spaces.
TEST_F(JournalTest, JournalChangingUnderEveryWalkIsReported) {
    add_fixture();
    const std::vector<std::string> all = lines_of(run_cli({"pidjournal", std::to_string(PID)}).out);
    const std::string how =
        "4 vacuum " + path_of("victim1") + "," + path_of("victim2") + "," + path_of("victim3");
    const cli_result r = run_changing(how);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "The journal changed under each of 3 reads (a journal file was removed or cut): the "
              "text may be incomplete\n");
    EXPECT_FALSE(has_blank_line(r.out)) << r.out;
    EXPECT_TRUE(is_subsequence(lines_of(r.out), all)) << r.out;

    reset_journal();
    add_fixture();
    setenv("PIDJOURNAL_CHANGE_AT", how.c_str(), 1);
    query_report report;
    char *text = journal_query_run(PID, query_options(), &report);
    unsetenv("PIDJOURNAL_CHANGE_AT");
    ASSERT_NE(text, nullptr);
    const std::string got = text;
    free(text);
    EXPECT_TRUE(report.journal_changed);
    EXPECT_EQ(report.rereads, 2);
    EXPECT_FALSE(has_blank_line(got)) << got;
    EXPECT_TRUE(is_subsequence(lines_of(got), all)) << got;
}

}  // namespace
