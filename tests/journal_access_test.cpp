// The notice about missing or unreadable journal files, apart from a journal.
#include "journal_access.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct notice_case {
    const char *name;
    journal_access access;
    bool entries_shown;
    std::string notice;
};

const std::string REMEDY =
    ": run as root, or as a member of the systemd-journal or adm group, to see every entry\n";

// A listing that rotation raced can find no file although the text shows
// entries from one: that text gets no notice.
TEST(JournalAccess, NoticeSaysWhatTheListingFound) {
    const notice_case cases[] = {
        {"nothing_found", {0, 0}, false, "No journal files were found on this machine\n"},
        {"nothing_found_but_entries_shown", {0, 0}, true, ""},
        {"none_readable",
         {2, 2},
         false,
         "No journal file could be read (permission denied)" + REMEDY},
        {"some_unreadable",
         {3, 1},
         true,
         "1 of 3 journal files could not be read (permission denied)" + REMEDY},
        {"all_readable", {2, 0}, false, ""},
    };
    for (const notice_case &c : cases) {
        testing::internal::CaptureStderr();
        const bool said = report_journal_access(c.access, c.entries_shown);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.notice) << c.name;
        EXPECT_EQ(said, !c.notice.empty()) << c.name;
    }
}

}  // namespace
