// journal_get_by_pid2(): the text of journal_get_by_pid(), and a status that
// says whether it is whole and why not, agreeing with the command line's
// notice and exit status. The reasons that need a wrapped journal library
// or process limits are checked beside those cases (alloc_failure_test,
// changing_journal_test, limits_test).
#include <cstddef>
#include <functional>

#include "journal_fixture.h"

namespace {

constexpr int PID = 640;

struct status_case {
    const char *name;
    std::function<void()> journal;  // the journal to set up
    uint32_t incomplete;
    uint32_t notes;
    uint64_t files_seen;
    uint64_t files_damaged;
    int cli_status;
};

void two_entries() {
    add_journal_file("still", {make_entry(T0, PID, {{"MESSAGE", "one"}}),
                               make_entry(T0 + 1000000, PID, {{"MESSAGE", "two"}})});
}

const std::vector<status_case> &status_cases() {
    static const std::vector<status_case> cases = {
        {"still_whole_journal", two_entries, 0, 0, 1, 0, 0},
        {"no_journal_files", [] {}, 0, JOURNAL_NOTE_NO_FILES, 0, 0, 0},
        {"text_cut_at_the_budget",
         [] {
             uint64_t clock = T0;
             std::string ignored;
             add_journal_file("big", filler_entries(PID, 2100000, &clock, &ignored));
         },
         0, JOURNAL_NOTE_TRUNCATED, 1, 0, 0},
        {"damaged_file_at_rest",
         [] {
             two_entries();
             write_file(std::string(PERSISTENT_DIR) + "/system@0000-1111.journal~",
                        std::string(65536, '\x5a'));
         },
         0, JOURNAL_NOTE_DAMAGED_FILES, 2, 1, 0},
    };
    return cases;
}

TEST_F(JournalTest, StatusSaysWhatTheCommandLineSays) {
    for (const status_case &c : status_cases()) {
        reset_journal();
        c.journal();
        journal_status status;
        const std::string text = query_text(PID, &status);
        EXPECT_EQ(text, query_text(PID)) << c.name;
        EXPECT_EQ(status.size, sizeof status) << c.name;
        EXPECT_EQ(status.incomplete, c.incomplete) << c.name;
        EXPECT_EQ(status.notes, c.notes) << c.name;
        EXPECT_EQ(status.reads, 1u) << c.name;
        EXPECT_EQ(status.files_seen, c.files_seen) << c.name;
        EXPECT_EQ(status.files_damaged, c.files_damaged) << c.name;
        EXPECT_EQ(status.entries_unreadable + status.files_unreadable +
                      status.files_descriptor_limit + status.files_address_space +
                      status.files_unsupported,
                  0u)
            << c.name;
        const cli_result r = run_cli({"pidjournal", std::to_string(PID)});
        EXPECT_EQ(r.status, c.cli_status) << c.name << ": " << r.err;
        EXPECT_TRUE(r.out == text) << c.name;
    }
}

// A null status is journal_get_by_pid(); a pid that is not positive reads
// nothing; a host built against a smaller struct gets only what fits.
TEST_F(JournalTest, StatusFillsOnlyWhatTheCallerHasRoomFor) {
    two_entries();
    char *plain = journal_get_by_pid2(PID, nullptr, 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(std::string(plain), query_text(PID));
    journal_free(plain);

    journal_status status;
    EXPECT_EQ(query_text(0, &status), "");
    EXPECT_EQ(status.reads, 0u);
    EXPECT_EQ(status.incomplete, 0u);

    // The first two fields only, as an older, smaller struct would hold.
    journal_status small;
    memset(&small, 0xee, sizeof small);
    const size_t room = offsetof(journal_status, notes);
    char *text = journal_get_by_pid2(PID, &small, room);
    ASSERT_NE(text, nullptr);
    journal_free(text);
    EXPECT_EQ(small.size, room);
    EXPECT_EQ(small.incomplete, 0u);
    EXPECT_EQ(small.notes, 0xeeeeeeeeu) << "written past the caller's size";
    EXPECT_EQ(small.files_seen, 0xeeeeeeeeeeeeeeeeu);
}

}  // namespace
