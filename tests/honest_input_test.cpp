// Input that looks like damage but is honest: on a journal that nothing
// changes, every entry prints as logged, with status 0 and no notice, in the
// command line and the library alike; a damaged file left from the past is
// named, and does not make the run fail.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include "journal_fixture.h"
#include "journal_library.h"
#include "journal_query.h"

namespace {

const std::string NUL(1, '\0');

std::string nuls(size_t n) { return std::string(n, '\0'); }

struct honest_case {
    const char *name;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string shown;  // the line after the header, without its "\n"
};

const std::vector<honest_case> &honest_cases() {
    static const std::vector<honest_case> cases = {
        {"message_of_one_nul", {{"SYSLOG_IDENTIFIER", "z"}, {"MESSAGE", nuls(1)}}, "z:  "},
        {"message_of_65_nuls",
         {{"SYSLOG_IDENTIFIER", "z"}, {"MESSAGE", nuls(65)}},
         "z: " + std::string(65, ' ')},
        {"message_of_4096_nuls",
         {{"SYSLOG_IDENTIFIER", "z"}, {"MESSAGE", nuls(4096)}},
         "z: " + std::string(4096, ' ')},
        {"nuls_then_text", {{"SYSLOG_IDENTIFIER", "z"}, {"MESSAGE", nuls(3) + "abc"}}, "z:    abc"},
        {"message_of_one_space", {{"SYSLOG_IDENTIFIER", "z"}, {"MESSAGE", " "}}, "z:  "},
        {"identifier_of_nuls", {{"SYSLOG_IDENTIFIER", nuls(2)}, {"MESSAGE", "m"}}, "  : m"},
        {"raw_field_of_nuls", {{"_CMDLINE", nuls(3)}}, " _CMDLINE=   "},
    };
    return cases;
}

constexpr int FIRST_PID = 700;

void expect_shown_as_logged(int pid, const std::string &expected, const std::string &label) {
    const cli_result r = run_cli({"pidjournal", std::to_string(pid)});
    EXPECT_EQ(r.status, 0) << label << ": " << r.err;
    EXPECT_EQ(r.err, "") << label;
    EXPECT_TRUE(r.out == expected) << label << ":\n" << r.out;
    EXPECT_TRUE(query_text(pid) == expected) << label;
    journal_status report = {};
    char *text = journal_get_by_pid2(pid, &report, sizeof report);
    ASSERT_NE(text, nullptr) << label;
    free(text);
    EXPECT_EQ(report.reads, 1u) << label;
    EXPECT_EQ(report.entries_unreadable, 0u) << label;
    EXPECT_EQ(report.incomplete & JOURNAL_INCOMPLETE_CHANGED, 0u) << label;
}

TEST_F(JournalTest, HonestEntriesThatLookLikeDamagePrintAsLogged) {
    std::vector<journal_entry> entries;
    const std::vector<honest_case> &cases = honest_cases();
    for (size_t i = 0; i < cases.size(); i++)
        entries.push_back(make_entry(T0, FIRST_PID + static_cast<int>(i), cases[i].fields));
    add_journal_file("honest", entries);
    for (size_t i = 0; i < cases.size(); i++)
        expect_shown_as_logged(FIRST_PID + static_cast<int>(i),
                               std::string(T0_UTC) + cases[i].shown + "\n", cases[i].name);
}

// A message of NULs that reaches the budget is cut there like any other.
TEST_F(JournalTest, MessageOfNulsReachingTheBudgetIsCutLikeAnyOther) {
    uint64_t clock = T0;
    std::string expected;
    std::vector<journal_entry> entries = filler_entries(8, 1999900, &clock, &expected);
    entries.push_back(make_entry(clock, 8, {{"MESSAGE", nuls(100)}}));
    add_journal_file("big", entries);
    expect_shown_as_logged(
        8, expected + utc_header(clock) + std::string(78, ' ') + "[output truncated]\n",
        "nuls_at_the_budget");
}

// Some images make /run/log/journal a link to /var/log/journal: each file
// is then reached by two paths, and is still one file.
TEST_F(JournalTest, RootsThatAreOneFolderCountEachFileOnce) {
    add_journal_file("one", {make_entry(T0, 31, {{"MESSAGE", "first"}})});
    add_journal_file("two", {make_entry(T0 + 1000000, 31, {{"MESSAGE", "second"}})});
    ASSERT_EQ(umount2("/run/log/journal", MNT_DETACH), 0);
    ASSERT_EQ(rmdir("/run/log/journal"), 0);
    ASSERT_EQ(symlink("/var/log/journal", "/run/log/journal"), 0);
    expect_shown_as_logged(31, "[2023-11-14 22:13:20] first\n[2023-11-14 22:13:21] second\n",
                           "linked_roots");
    journal_status report = {};
    free(journal_get_by_pid2(31, &report, sizeof report));
    EXPECT_EQ(report.files_seen, 2u);
    EXPECT_EQ(report.files_damaged, 0u);
    ASSERT_EQ(unlink("/run/log/journal"), 0);
    ASSERT_EQ(mkdir("/run/log/journal", 0755), 0);
    reset_journal();
}

// journald renames a file it finds damaged to NAME@....journal~, and such
// files stay after a crash. Each is named; the run still succeeds, with
// every entry of the good files.
TEST_F(JournalTest, DamagedFileFromThePastIsNamedAndTheRunSucceeds) {
    add_journal_file("good", {make_entry(T0, 32, {{"MESSAGE", "kept"}})});
    add_journal_file("also", {make_entry(T0 + 1000000, 32, {{"MESSAGE", "kept too"}})});
    std::string junk(65536, '\0');
    for (size_t i = 0; i < junk.size(); i++) junk[i] = static_cast<char>(i * 7 + 3);
    const std::string dir = PERSISTENT_DIR;
    const std::string junked = dir + "/system@00000000000000000000000000000001-1.journal~";
    const std::string zeroed = dir + "/system@00000000000000000000000000000002-2.journal~";
    // An active name too, left by a journald that is gone: its bytes are no
    // header journald is making, so it is named at once.
    const std::string active = dir + "/user-1000.journal";
    write_file(junked, junk);
    write_file(zeroed, std::string(65536, '\0'));
    write_file(active, junk.substr(0, 4096));
    const cli_result r = run_cli({"pidjournal", "32"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[2023-11-14 22:13:20] kept\n[2023-11-14 22:13:21] kept too\n");
    for (const std::string &path : {junked, zeroed, active})
        EXPECT_NE(r.err.find("Journal file " + path +
                             " is damaged and was left out: its entries, if it has any, are not "
                             "shown\n"),
                  std::string::npos)
            << r.err;
    EXPECT_EQ(lines_of(r.err).size(), 3u) << r.err;
    EXPECT_EQ(query_text(32), r.out);
    journal_status report = {};
    free(journal_get_by_pid2(32, &report, sizeof report));
    EXPECT_EQ(report.files_damaged, 3u);
    // A refused file costs one look, not another walk.
    EXPECT_EQ(report.reads, 1u);
    EXPECT_EQ(report.incomplete & JOURNAL_INCOMPLETE_CHANGED, 0u);
}

}  // namespace

namespace {

// Each kind of file the journal library refuses at open, under an active
// and an archived name, beside a good file: the refused one is found and
// named in the one walk (no second walk), the good file's entries are all
// there, and the status says so. An active file of no bytes at all holds
// no entry, whoever left it so: nothing is said of it.
struct refused_case {
    const char *name;
    const char *file;                                  // its name in the journal folder
    std::string (*bytes)(const std::string &journal);  // from a good journal file
    bool named;
};

std::string empty_file(const std::string &) { return ""; }
std::string junk_file(const std::string &) {
    std::string junk(65536, '\0');
    for (size_t i = 0; i < junk.size(); i++) junk[i] = static_cast<char>(i * 7 + 3);
    return junk;
}
std::string header_only(const std::string &good) { return good.substr(0, 256); }
std::string cut_in_half(const std::string &good) { return good.substr(0, good.size() / 2); }

class RefusedFile : public JournalTest, public testing::WithParamInterface<refused_case> {};

TEST_P(RefusedFile, IsNamedInOneWalkAndTheGoodFileIsRead) {
    const refused_case c = GetParam();
    const std::string staging = fixture_path("refused-staging");
    mkdir(staging.c_str(), 0755);
    add_journal_file("source", {make_entry(T0, 33, {{"MESSAGE", "source"}})}, staging);
    add_journal_file("good", {make_entry(T0 + 1000000, 33, {{"MESSAGE", "kept"}})});
    const std::string path = std::string(PERSISTENT_DIR) + "/" + c.file;
    write_file(path, c.bytes(read_file(staging + "/source.journal")));
    unlink((staging + "/source.journal").c_str());
    // libsystemd from 258 on reads what a cut file still holds, as it does
    // in directory mode: then the file is no refused one.
    const bool cut = c.bytes == cut_in_half;
    const bool named = c.named && !(cut && library_is_258_or_later());

    const cli_result r = run_cli({"pidjournal", "33"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(named || !cut ? "" : "[2023-11-14 22:13:20] source\n") +
                         "[2023-11-14 22:13:21] kept\n");
    const std::string notice = "Journal file " + path +
                               " is damaged and was left out: its entries, if it has any, are "
                               "not shown\n";
    EXPECT_EQ(r.err, named ? notice : "");
    journal_status status;
    EXPECT_EQ(query_text(33, &status), r.out);
    EXPECT_EQ(status.incomplete, 0u);
    EXPECT_EQ(status.reads, 1u) << "a refused file costs no second walk";
    EXPECT_EQ(status.files_damaged, named ? 1u : 0u);
    EXPECT_EQ(status.notes, named ? JOURNAL_NOTE_DAMAGED_FILES : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RefusedFile,
    testing::Values(
        refused_case{"empty_active", "system.journal", empty_file, false},
        refused_case{"empty_archived", "system@0000-1111.journal~", empty_file, true},
        refused_case{"junk_active", "system.journal", junk_file, true},
        refused_case{"junk_without_at", "junk.journal~", junk_file, true},
        refused_case{"junk_archived", "system@0000-1111.journal~", junk_file, true},
        refused_case{"header_only_active", "user-1000.journal", header_only, true},
        refused_case{"header_only_archived", "user-1000@0000-1111.journal", header_only, true},
        refused_case{"cut_active", "system.journal", cut_in_half, true},
        refused_case{"cut_archived", "system@0000-1111-2222.journal", cut_in_half, true}),
    [](const testing::TestParamInfo<refused_case> &i) { return std::string(i.param.name); });

// journald makes a new active file at each rotation and links its first
// entry a moment later; until then the header counts no entry and names no
// tail entry (here: the entry written, its count and offset in the header
// not yet; or, before that, the data hash table not yet in the header, as
// journald leaves it while it clears the table through its mapping), and
// libsystemd from 254 on refuses the file. journald can be off the
// processor for longer than every walk of a query takes, so the file may
// stay so: it holds no entry to miss, and is no damaged file, in one walk.
// A header that names a tail entry but counts none is no such file, and is
// named. Older libraries open some of them.
TEST_F(JournalTest, ActiveFileBeforeItsFirstEntryIsNoDamagedFile) {
    const struct {
        const char *name;
        bool tail_entry_left;
        bool data_table_unset;
    } cases[] = {{"first entry not linked yet", false, false},
                 {"data hash table not set yet", false, true},
                 {"tail entry but no count", true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset_journal();
        const std::string system = std::string(PERSISTENT_DIR) + "/system.journal";
        add_journal_file(
            "system", {make_entry(T0, 34, {{"SYSLOG_IDENTIFIER", "new"}, {"MESSAGE", "first"}})});
        add_journal_file("kept", {make_entry(T0 - 1000000, 34, {{"MESSAGE", "kept"}})});
        std::string bytes = read_file(system);
        ASSERT_GE(bytes.size(), 272u);
        bytes[16] = 1;                   // online: journald has it open for writing
        bytes.replace(152, 8, 8, '\0');  // no entries counted
        if (!c.tail_entry_left) bytes.replace(264, 8, 8, '\0');
        if (c.data_table_unset) bytes.replace(104, 16, 16, '\0');
        write_file(system, bytes);
        sd_journal *j = nullptr;
        const char *paths[] = {system.c_str(), nullptr};
        const bool refused = sd_journal_open_files(&j, paths, 0) < 0;
        sd_journal_close(j);
        const bool named = refused && c.tail_entry_left;

        const cli_result r = run_cli({"pidjournal", "34"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, named ? "Journal file " + system +
                                     " is damaged and was left out: its entries, if it has any, "
                                     "are not shown\n"
                               : "");
        EXPECT_NE(r.out.find("] kept\n"), std::string::npos) << r.out;
        if (refused) {
            EXPECT_EQ(r.out, "[2023-11-14 22:13:19] kept\n");
        }
        journal_status status;
        EXPECT_EQ(query_text(34, &status), r.out);
        EXPECT_EQ(status.incomplete, 0u);
        EXPECT_EQ(status.files_damaged, named ? 1u : 0u);
        if (!named) {
            EXPECT_EQ(status.notes, 0u);
            EXPECT_EQ(status.reads, 1u) << "a file without an entry costs no second walk";
        }
    }
}

}  // namespace
