// A journal that changes under the walk: a vacuum deallocates and unlinks a
// file, a file is cut short, a rotation adds one. What can make the text hold
// bytes that were never logged (a file gone or cut) makes the query read
// again; what cannot (a new file) does not. Both the library and the command
// line; the change comes from a wrapped sd_journal_get_data at a chosen
// request (tests/changing_journal.cpp).
#include <fcntl.h>
#include <sys/stat.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <regex>

#include "journal_fixture.h"
#include "journal_library.h"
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

// Waits until the journal's folders were last changed in an earlier second
// than now: the query then judges their files after the walk by one look at
// each folder and one call per file, which a change must not get past.
void let_folders_settle() {
    for (const char *dir : {PERSISTENT_DIR, "/var/log/journal", VOLATILE_DIR, "/run/log/journal"}) {
        struct stat st;
        if (stat(dir, &st) != 0) continue;
        struct timespec now;
        while (clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 && now.tv_sec <= st.st_ctim.tv_sec) {
            const struct timespec pause = {0, 20 * 1000 * 1000};
            (void)nanosleep(&pause, nullptr);
        }
    }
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

// A journal file of one entry of the pid, kept outside the journal, for the
// change that copies it in after the query's listing.
std::string gap_source() {
    const std::string dir = fixture_path("gap");
    mkdir(dir.c_str(), 0755);
    add_journal_file("gap",
                     {make_entry(T0 + 20000000ULL, PID,
                                 {{"SYSLOG_IDENTIFIER", "gap"},
                                  {"MESSAGE", "from a file opened late" + std::string(100, 'g')}})},
                     dir);
    return dir + "/gap.journal";
}

const char *changing_binary() {
    const char *env = getenv("PIDJOURNAL_CHANGING_BINARY");
    return env != nullptr ? env : PIDJOURNAL_CHANGING_PATH;
}

// The library's text of PID with the journal changed as `how` says; empty
// (and a failure) where it gave none. A new value of `how` starts the
// wrapper's count of walks again.
std::string query_changing(const std::string &how, journal_status *report) {
    setenv("PIDJOURNAL_CHANGE_AT", how.c_str(), 1);
    *report = {};
    char *text = journal_get_by_pid2(PID, report, sizeof *report);
    unsetenv("PIDJOURNAL_CHANGE_AT");
    EXPECT_NE(text, nullptr);
    const std::string got = text != nullptr ? text : "";
    free(text);
    return got;
}

// Three journal files of another pid, and the change that vacuums them all
// after field request `at`.
std::string add_victims(int at) {
    for (int v = 1; v <= 3; v++)
        add_journal_file("victim" + std::to_string(v),
                         {make_entry(T0 + 1000000ULL, PID + v, {{"MESSAGE", "other"}})});
    return std::to_string(at) + " vacuum " + path_of("victim1") + "," + path_of("victim2") + "," +
           path_of("victim3");
}

cli_result run_changing(const std::string &how) {
    setenv("PIDJOURNAL_CHANGE_AT", how.c_str(), 1);
    const std::string out = fixture_path("changing.out"), err = fixture_path("changing.err");
    const int status =
        run_program(changing_binary(), {"pidjournal", std::to_string(PID)}, {out, err});
    unsetenv("PIDJOURNAL_CHANGE_AT");
    return {status, read_file(out), read_file(err)};
}

// The journal library this test was built against (its major version):
// from 258 on, a walk that saw a rotation is read once more.
const bool READS_AGAIN_AFTER_ROTATION = library_is_258_or_later();

// What a walk under the change must give: the journal as it stands after
// the change (the change could have put zeros into the walk, so the walk is
// read again), or as it stood before (an honest change: nothing to read
// again, nothing to report).
enum expected_text { AS_IT_STANDS, AS_IT_STOOD };

struct change_case {
    const char *name;
    int at;  // the field request after which the file changes
    const char *mode;
    expected_text expect;
    bool library;  // the library too (a cut file faults in a host without a guard)
};

// One change in the first walk, with the same status and message as a
// clean read of the journal as expected.
const change_case ONCE[] = {
    {"vacuum_at_the_first_request", 1, "vacuum", AS_IT_STANDS, true},
    {"vacuum_while_on_the_victims_identifier", 3, "vacuum", AS_IT_STANDS, true},
    {"vacuum_while_on_the_victims_message", 4, "vacuum", AS_IT_STANDS, true},
    {"vacuum_late_in_the_walk", 9, "vacuum", AS_IT_STANDS, true},
    {"cut_at_the_first_request", 1, "truncate", AS_IT_STANDS, false},
    {"cut_while_on_the_victims_message", 4, "truncate", AS_IT_STANDS, false},
    {"file_opened_after_the_listing_then_vacuumed", 4, "gap", AS_IT_STANDS, true},
    {"rotation_adds_a_file", 3, "rotate", AS_IT_STOOD, true},
    {"rotation_archives_and_cuts_the_unused_tail", 4, "archive-cut", AS_IT_STOOD, true},
    {"rotation_archives_and_punches_the_unused_tail", 4, "archive-punch", AS_IT_STOOD, true},
};

// Each case on a journal just made, and on one whose folders have settled.
TEST_F(JournalTest, ChangeUnderTheWalkGivesTheJournalAsExpected) {
    constexpr size_t CASES = sizeof ONCE / sizeof ONCE[0];
    for (size_t k = 0; k < 2 * CASES; k++) {
        const change_case &c = ONCE[k % CASES];
        const bool settled = k >= CASES;
        SCOPED_TRACE(settled ? "folders settled" : "folders just changed");
        reset_journal();
        add_fixture();
        if (settled) let_folders_settle();
        const cli_result before = run_cli({"pidjournal", std::to_string(PID)});
        ASSERT_EQ(before.status, 0) << before.err;
        const bool gap = std::string(c.mode) == "gap";
        const std::string victim = gap ? gap_source() : path_of("victim1");
        const std::string how = std::to_string(c.at) + " " + c.mode + " " + victim;
        const cli_result changed = run_changing(how);
        const cli_result now = run_cli({"pidjournal", std::to_string(PID)});
        const cli_result &clean = c.expect == AS_IT_STOOD ? before : now;
        EXPECT_EQ(changed.status, clean.status) << c.name << ": " << changed.err;
        EXPECT_EQ(changed.err, clean.err) << c.name;
        EXPECT_TRUE(changed.out == clean.out) << c.name << ":\n"
                                              << changed.out << "\nnot\n"
                                              << clean.out;
        EXPECT_FALSE(has_blank_line(changed.out)) << c.name;
        // An honest change leaves a journal that reads as it did.
        if (c.expect == AS_IT_STOOD && std::string(c.mode) != "rotate") {
            EXPECT_EQ(now.status, 0) << c.name << ": " << now.err;
            EXPECT_TRUE(now.out == before.out && now.err.empty()) << c.name << ":\n" << now.err;
        }
        if (!c.library) continue;

        reset_journal();
        add_fixture();
        if (settled) let_folders_settle();
        const std::string expected = c.expect == AS_IT_STOOD ? query_text(PID) : "";
        journal_status report;
        const std::string got = query_changing(how, &report);
        EXPECT_TRUE(got == (c.expect == AS_IT_STOOD ? expected : query_text(PID)))
            << c.name << ":\n"
            << got;
        const bool archived = std::string(c.mode).rfind("archive", 0) == 0;
        const int rereads = c.expect == AS_IT_STANDS                 ? 1
                            : archived && READS_AGAIN_AFTER_ROTATION ? 1
                                                                     : 0;
        // libsystemd 262 may let go of the late file once it is unlinked,
        // before the walk reads its zeros: then there is nothing to read
        // again, and the text is right all the same.
        if (gap) {
            EXPECT_LE(report.reads, 2u) << c.name;
        } else {
            EXPECT_EQ(report.reads, static_cast<uint32_t>(rereads + 1)) << c.name;
        }
        EXPECT_EQ(report.incomplete & JOURNAL_INCOMPLETE_CHANGED, 0u) << c.name;
        EXPECT_EQ(report.entries_unreadable, 0u) << c.name;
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
    journal_status report;
    const std::string got = query_changing(how, &report);
    EXPECT_NE(report.incomplete & JOURNAL_INCOMPLETE_CHANGED, 0u);
    EXPECT_EQ(report.reads, 3u);

    reset_journal();
    add_fixture();
    // A new value starts the wrapper's count of walks again.
    setenv("PIDJOURNAL_CHANGE_AT", (how + " ").c_str(), 1);
    journal_status status;
    const std::string told = query_text(PID, &status);
    unsetenv("PIDJOURNAL_CHANGE_AT");
    EXPECT_NE(status.incomplete & JOURNAL_INCOMPLETE_CHANGED, 0u) << status.incomplete;
    EXPECT_EQ(status.reads, 3u);
    EXPECT_FALSE(has_blank_line(told)) << told;
    EXPECT_FALSE(has_blank_line(got)) << got;
    EXPECT_TRUE(is_subsequence(lines_of(got), all)) << got;
}

// A listing that breaks off is no proof that nothing changed, and never an
// empty folder: the walk is read again, and a journal that can never be
// listed (so nothing of it is read) is reported as one that changed under
// every read.
TEST_F(JournalTest, ListingThatBreaksOffIsNoProofOfAStillJournal) {
    add_fixture();
    const std::string whole = query_text(PID);
    for (const int failures : {1, -1}) {
        setenv("PIDJOURNAL_FAIL_LISTINGS", std::to_string(failures).c_str(), 1);
        journal_status report = {};
        char *text = journal_get_by_pid2(PID, &report, sizeof report);
        unsetenv("PIDJOURNAL_FAIL_LISTINGS");
        ASSERT_NE(text, nullptr);
        const std::string got = text;
        free(text);
        EXPECT_EQ(got, failures < 0 ? "" : whole) << failures;
        EXPECT_EQ(report.reads, failures < 0 ? 3u : 2u) << failures;
        EXPECT_EQ((report.incomplete & JOURNAL_INCOMPLETE_CHANGED) != 0, failures < 0) << failures;
    }
}

// A walk that stopped at the budget keeps its marker when entries of zeros
// are taken out of it because the journal changed under every read: the
// text is shorter than the budget then, but was cut there all the same.
TEST_F(JournalTest, TextCutAtTheBudgetKeepsItsMarker) {
    add_journal_file(
        "kept",
        {make_entry(T0, PID, {{"SYSLOG_IDENTIFIER", "z"}, {"MESSAGE", std::string(64, '\0')}}),
         make_entry(T0 + 2000000ULL, PID,
                    {{"SYSLOG_IDENTIFIER", "big"}, {"MESSAGE", std::string(2500000, 'b')}})});
    const std::string how = add_victims(1);
    journal_status report;
    const std::string got = query_changing(how, &report);
    EXPECT_NE(report.incomplete & JOURNAL_INCOMPLETE_CHANGED, 0u);
    EXPECT_EQ(report.entries_unreadable, 1u) << "the entry of zeros taken out";
    EXPECT_NE(report.notes & JOURNAL_NOTE_TRUNCATED, 0u);
    const std::string marker = "[output truncated]\n";
    ASSERT_GT(got.size(), marker.size());
    EXPECT_EQ(got.substr(got.size() - marker.size()), marker);
    EXPECT_EQ(got.find("z: "), std::string::npos);
}

// An entry whose message or identifier came back absent is a suspect on a
// walk where the journal changed, like a message of zeros: a vacuum can
// make a release's get_data skip the data object and answer "no such
// field", which would print a raw-field line for an entry that had a
// message. Under a journal that changes under every read such entries are
// left out and counted; on a still journal they print as logged.
TEST_F(JournalTest, AbsentFieldUnderAChangeIsASuspect) {
    add_journal_file("kept", {make_entry(T0, PID, {{"SYSLOG_IDENTIFIER", "k"}, {"MESSAGE", "one"}}),
                              make_entry(T0 + 2000000ULL, PID, {{"PRIORITY", "6"}}),
                              make_entry(T0 + 4000000ULL, PID, {{"MESSAGE", "no identifier"}}),
                              make_entry(T0 + 6000000ULL, PID,
                                         {{"SYSLOG_IDENTIFIER", "k"}, {"MESSAGE", "two"}})});
    const std::string how = add_victims(1);
    const std::string still = query_text(PID);
    EXPECT_EQ(lines_of(still).size(), 4u) << still;
    journal_status report;
    const std::string got = query_changing(how + "  ", &report);
    EXPECT_NE(report.incomplete & JOURNAL_INCOMPLETE_CHANGED, 0u);
    EXPECT_EQ(report.entries_unreadable, 2u);
    EXPECT_EQ(got, utc_header(T0) + "k: one\n" + utc_header(T0 + 6000000ULL) + "k: two\n");
}

// A file vacuumed between the query's listing and its open of it is no file
// at all: not damaged, not unreadable, and nothing that could be read is
// missing; the command line says nothing of it either. Unlinked, the folder
// changed too, and a walk may be read again without it; answered ENOENT in
// a still folder, the first walk's own sorting is what the status shows.
TEST_F(JournalTest, FileGoneBeforeItsOpenIsNoFile) {
    add_journal_file("kept",
                     {make_entry(T0, PID, {{"SYSLOG_IDENTIFIER", "k"}, {"MESSAGE", "kept"}})});
    const std::string kept = query_text(PID);
    for (const char *mode : {"unlink", "enoent"}) {
        for (const bool library : {true, false}) {
            const std::string name = std::string(mode) + (library ? " library" : " command line");
            add_journal_file("gone",
                             {make_entry(T0 + 1000000ULL, PID,
                                         {{"SYSLOG_IDENTIFIER", "g"}, {"MESSAGE", "gone"}})});
            setenv("PIDJOURNAL_GONE_AT_OPEN", (std::string(mode) + " gone.journal").c_str(), 1);
            std::string got;
            if (library) {
                journal_status st = {};
                char *text = journal_get_by_pid2(PID, &st, sizeof st);
                ASSERT_NE(text, nullptr);
                got = text;
                journal_free(text);
                EXPECT_EQ(st.incomplete, 0u) << name;
                EXPECT_EQ(st.notes, 0u) << name;
                EXPECT_EQ(st.files_seen, 1u) << name;
                EXPECT_EQ(st.files_unreadable, 0u) << name;
                EXPECT_EQ(st.files_damaged, 0u) << name;
                if (strcmp(mode, "enoent") == 0) {
                    EXPECT_EQ(st.reads, 1u) << name;
                }
            } else {
                const cli_result r = run_changing("");
                EXPECT_EQ(r.status, 0) << name;
                EXPECT_EQ(r.err, "") << name;
                got = r.out;
            }
            unsetenv("PIDJOURNAL_GONE_AT_OPEN");
            EXPECT_EQ(got, kept) << name;
            if (strcmp(mode, "unlink") == 0) {
                EXPECT_NE(access(path_of("gone").c_str(), F_OK), 0) << name << ": not unlinked";
            }
            reset_journal();
            add_journal_file(
                "kept", {make_entry(T0, PID, {{"SYSLOG_IDENTIFIER", "k"}, {"MESSAGE", "kept"}})});
        }
    }
}

// journald renames its active file at every rotation; a listing caught by
// one may miss that file, so it is taken again, and only a folder that
// changes under every look costs a walk, which is then read again. Here
// the k-th listing sees the k-th victim renamed under it: with a walk per
// listing, three renames would report a journal that changed under every
// read, though nothing was removed.
TEST_F(JournalTest, RenameUnderTheListingIsListedAgainBeforeAWalk) {
    const struct {
        int renames;
        uint32_t reads;
    } cases[] = {{3, 1}, {6, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.renames) + " renames");
        std::string victims;
        const auto add = [&] {
            reset_journal();
            add_journal_file(
                "kept", {make_entry(T0, PID, {{"SYSLOG_IDENTIFIER", "k"}, {"MESSAGE", "kept"}})});
            victims.clear();
            for (int v = 1; v <= c.renames; v++) {
                const std::string name = "victim" + std::to_string(v);
                add_journal_file(name,
                                 {make_entry(T0 + v * 1000000ULL, PID,
                                             {{"SYSLOG_IDENTIFIER", "v"}, {"MESSAGE", name}})});
                victims += (v > 1 ? "," : "") + name + ".journal";
            }
        };
        add();
        const std::string whole = query_text(PID);
        const cli_result still = run_cli({"pidjournal", std::to_string(PID)});
        ASSERT_EQ(lines_of(whole).size(), static_cast<size_t>(c.renames + 1)) << whole;
        add();
        setenv("PIDJOURNAL_GONE_AT_OPEN", ("rename kept.journal " + victims).c_str(), 1);
        journal_status report = {};
        char *text = journal_get_by_pid2(PID, &report, sizeof report);
        add();
        const cli_result r = run_changing("");
        unsetenv("PIDJOURNAL_GONE_AT_OPEN");
        ASSERT_NE(text, nullptr);
        const std::string got = text;
        journal_free(text);
        EXPECT_EQ(got, whole);
        EXPECT_EQ(report.incomplete, 0u);
        EXPECT_EQ(report.reads, c.reads);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, still.out);
    }
}

// Marks a journal file as journald marks one it has open for writing.
void set_online(const std::string &path) {
    const int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(pwrite(fd, "\1", 1, 16), 1);
    close(fd);
}

// Whether the journal library refuses the file at path with the offset of
// its tail entry zeroed and the entry's times left (mid-header), tried on
// a copy outside the journal.
bool refuses_mid_header(const std::string &path) {
    const std::string copy = fixture_path("mid-header.journal");
    std::string bytes = read_file(path);
    bytes.replace(264, 8, 8, '\0');
    write_file(copy, bytes);
    sd_journal *j = nullptr;
    const char *paths[] = {copy.c_str(), nullptr};
    const int r = sd_journal_open_files(&j, paths, 0);
    sd_journal_close(j);
    unlink(copy.c_str());
    return r < 0;
}

// An active file that the journal library gives up during the walk, with
// its name, size and times as listed: journald writes it through its
// mapping, so the walk may have met an entry it was still writing. That is
// read again, not called damaged, and so is another active file met so on
// the next walk (a rotation makes a new one); a file that gives up again,
// unchanged, is damaged and named, with the rest of the journal read. The
// same holds for an active file refused at open for a header that journald
// was writing.
TEST_F(JournalTest, ActiveFileGivenUpMidWalkIsReadAgainBeforeItIsCalledDamaged) {
    // Asked of the libsystemd the test runs with: where it opens the paths
    // itself (247), a file it gives up cannot be told from one it holds.
    if (!library_takes_descriptors()) GTEST_SKIP() << "the journal library opens the paths itself";
    const std::string system = path_of("system"), user = path_of("user-1000");
    add_journal_file("system", {make_entry(T0, PID, {{"MESSAGE", "probe"}})});
    const bool refuses = refuses_mid_header(system);
    const struct {
        const char *name;
        std::string how;
        bool damaged;
        uint32_t reads;
    } cases[] = {
        {"mid-append", "2 mid-append " + system, false, 2},
        {"damaged", "2 damage " + system, true, 3},
        {"mid-append in two files, a walk each", "2 mid-append " + system + "," + user, false, 3},
        {"mid-append in one file on two walks", "2 mid-append " + system + "," + system, false, 3},
        // Refused at open for a header met mid-append (from 254 on; older
        // libraries read the file at once).
        {"header mid-append", "1 mid-header " + system, false, refuses ? 2u : 1u},
        {"header refused on every walk", "100000 mid-header " + system, refuses, refuses ? 3u : 1u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset_journal();
        for (const char *name : {"system", "user-1000"}) {
            std::vector<journal_entry> entries;
            for (int i = 0; i < 6; i++)
                entries.push_back(
                    make_entry(T0 + i * 2000000ULL, PID,
                               {{"SYSLOG_IDENTIFIER", name},
                                {"MESSAGE", std::string(name) + " " + std::to_string(i)}}));
            add_journal_file(name, entries);
        }
        add_journal_file("kept",
                         {make_entry(T0 + 1000000ULL, PID,
                                     {{"SYSLOG_IDENTIFIER", "kept"}, {"MESSAGE", "kept"}})});
        // As journald has the active file it writes.
        set_online(system);
        const std::string whole = query_text(PID);
        const cli_result r = run_changing(c.how);
        EXPECT_EQ(r.status, 0) << r.err;
        if (c.damaged) {
            EXPECT_EQ(r.err, "Journal file " + system +
                                 " is damaged and was left out: its entries, if it has any, "
                                 "are not shown\n");
            EXPECT_NE(r.out.find("kept: kept"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("system 5"), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, whole);
        }
        journal_status report;
        const std::string got = query_changing(c.how + " ", &report);
        if (!c.damaged) {
            EXPECT_EQ(got, whole);
        }
        EXPECT_EQ(report.files_damaged, c.damaged ? 1u : 0u);
        EXPECT_EQ(report.reads, c.reads) << "named on the last walk, none appended to it";
        EXPECT_EQ(report.incomplete & JOURNAL_INCOMPLETE_CHANGED, 0u);
    }
}

// journald links a new entry to its fields' data one field at a time, and
// leaves each new data object for a moment with its first entry set and
// its count of entries not yet: the journal library then finds that field
// absent. Such an entry, the newest of a file journald is writing, is read
// again once journald is done, rather than shown with a field it does not
// lack: a raw-field line, or _COMM for its identifier. An entry logged
// without the field, newest or not, prints as logged.
TEST_F(JournalTest, EntryReadWhileJournaldLinksItIsReadAgain) {
    const struct {
        const char *name;
        const char *mode;  // the field of the newest entry being linked, or none
        std::vector<std::pair<std::string, std::string>> newest;
    } cases[] = {
        {"message being linked",
         "mid-link",
         {{"SYSLOG_IDENTIFIER", "fresh"}, {"_COMM", "worker"}, {"MESSAGE", "newest"}}},
        {"identifier being linked",
         "mid-link-id",
         {{"SYSLOG_IDENTIFIER", "fresh"}, {"_COMM", "worker"}, {"MESSAGE", "newest"}}},
        {"logged without a message", nullptr, {{"SYSLOG_IDENTIFIER", "fresh"}, {"PRIORITY", "6"}}},
        {"logged without an identifier", nullptr, {{"_COMM", "worker"}, {"MESSAGE", "newest"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset_journal();
        add_journal_file("system",
                         {make_entry(T0, PID, {{"SYSLOG_IDENTIFIER", "svc"}, {"MESSAGE", "old"}}),
                          make_entry(T0 + 2000000ULL, PID, c.newest)});
        const std::string whole = query_text(PID);
        set_online(path_of("system"));
        const std::string how =
            std::string("1 ") + (c.mode != nullptr ? c.mode : "none") + " " + path_of("system");
        journal_status report;
        const std::string got =
            c.mode != nullptr ? query_changing(how + " ", &report) : query_text(PID, &report);
        EXPECT_EQ(got, whole);
        EXPECT_EQ(report.incomplete, 0u);
        EXPECT_EQ(report.entries_unreadable, 0u);
        if (c.mode == nullptr) continue;
        EXPECT_EQ(report.reads, 2u) << "read again once the entry is linked";
        const cli_result r = run_changing(how);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, whole);
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
