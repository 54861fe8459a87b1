// The notices and exit status the command line makes from a query's status,
// apart from a journal: status in, standard error and exit status out.
#include "status_notice.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Closes the permission notice in both its forms, for some files and for all of them.
const std::string REMEDY =
    ": run as root, or as a member of the systemd-journal or adm group, to see every entry\n";
// Closes the notices about unreadable entries and a walk that ended early; a changed journal has
// wording of its own.
const std::string WHY = ": the journal changed while it was read, or is damaged\n";

// A whole text from 4 readable files, read once.
journal_status whole() {
    // Zeroing the struct first leaves notes and incomplete without a bit set, which stands for a
    // whole text with no notice and exit status 0.
    journal_status s = {};
    s.size = sizeof s;
    s.reads = 1;
    s.files_seen = 4;
    return s;
}

// One call of report_status: status, entries_shown and refused go in, notice and exit_status must
// come out. In these cases notes alone leave the exit status at 0, and a nonzero incomplete makes
// it 1.
struct notice_case {
    const char *name;
    journal_status status;
    // Decides the notice for JOURNAL_NOTE_NO_FILES: once entries were shown, that note is passed
    // over in silence.
    bool entries_shown;
    std::string refused;  // kind, path and NUL each
    std::string notice;
    int exit_status;
};

// Hands back whole() as edited by change, so a row states just its difference from a good read.
// The lambda has to take the status by reference, or its edits would be lost with the copy.
template <typename F>
journal_status with(F change) {
    journal_status s = whole();
    change(s);
    return s;
}

TEST(StatusNotice, SaysWhatTheStatusSays) {
    // The NUL is added as a char because one written inside the literal would end its conversion
    // to std::string. Records can stand back to back, each with a kind letter (D for damaged, U
    // for a newer format), a path and this NUL.
    const std::string damaged = std::string("D/var/log/journal/m/system@x.journal~") + '\0';
    const std::string newer = std::string("U/var/log/journal/m/user-1000.journal") + '\0';
    // The hex escape stops at the bracket, so the name holds the byte 0x1b and then "[2Jb". The
    // notice must show that one byte as "?" and keep the rest, so that a file name cannot steer
    // the terminal.
    const std::string escaped = std::string("D/var/log/journal/m/a\x1b[2Jb.journal~") + '\0';
    const notice_case cases[] = {
        {"whole", whole(), true, "", "", 0},
        {"whole_and_empty", whole(), false, "", "", 0},
        {"truncated", with([](journal_status &s) { s.notes = JOURNAL_NOTE_TRUNCATED; }), true, "",
         "", 0},
        {"no_files",
         with([](journal_status &s) { s.files_seen = 0, s.notes = JOURNAL_NOTE_NO_FILES; }), false,
         "", "No journal files were found on this machine\n", 0},
        {"no_files_but_entries_shown",
         with([](journal_status &s) { s.files_seen = 0, s.notes = JOURNAL_NOTE_NO_FILES; }), true,
         "", "", 0},
        {"none_readable", with([](journal_status &s) {
             // Unreadable equals files_seen, 4 of 4, so the notice gives no count and says that no
             // file could be read.
             s.files_unreadable = 4, s.notes = JOURNAL_NOTE_UNREADABLE_FILES;
         }),
         false, "", "No journal file could be read (permission denied)" + REMEDY, 0},
        {"some_unreadable", with([](journal_status &s) {
             // With 1 of 4 unreadable the notice counts the files instead, and the exit status is
             // still 0.
             s.files_unreadable = 1, s.notes = JOURNAL_NOTE_UNREADABLE_FILES;
         }),
         true, "", "1 of 4 journal files could not be read (permission denied)" + REMEDY, 0},
        {"damaged_named",
         with([](journal_status &s) { s.files_damaged = 1, s.notes = JOURNAL_NOTE_DAMAGED_FILES; }),
         true, damaged,
         "Journal file /var/log/journal/m/system@x.journal~ is damaged and was left out: its "
         "entries, if it has any, are not shown\n",
         0},
        {"newer_format_named", with([](journal_status &s) {
             s.files_unsupported = 1, s.notes = JOURNAL_NOTE_UNSUPPORTED_FILES;
         }),
         true, newer,
         "Journal file /var/log/journal/m/user-1000.journal is of a newer format than this "
         "system's journal library reads: its entries, if it has any, are not shown\n",
         0},
        {"name_shown_as_text",
         with([](journal_status &s) { s.files_damaged = 1, s.notes = JOURNAL_NOTE_DAMAGED_FILES; }),
         true, escaped,
         "Journal file /var/log/journal/m/a?[2Jb.journal~ is damaged and was left out: its "
         "entries, if it has any, are not shown\n",
         0},
        {"entries_unreadable", with([](journal_status &s) {
             s.incomplete = JOURNAL_INCOMPLETE_ENTRIES, s.entries_unreadable = 3;
         }),
         true, "", "3 entries could not be read" + WHY, 1},
        {"one_entry_unreadable", with([](journal_status &s) {
             // A count of 1 takes the singular "entry".
             s.incomplete = JOURNAL_INCOMPLETE_ENTRIES, s.entries_unreadable = 1;
         }),
         true, "", "1 entry could not be read" + WHY, 1},
        {"entries_unreadable_and_walk_ended", with([](journal_status &s) {
             // Two bits make one sentence with a single WHY at its end, not two notices.
             s.incomplete = JOURNAL_INCOMPLETE_ENTRIES | JOURNAL_INCOMPLETE_WALK_ENDED,
             s.entries_unreadable = 2;
         }),
         true, "", "2 entries could not be read, and the journal not to its end" + WHY, 1},
        {"walk_ended",
         with([](journal_status &s) { s.incomplete = JOURNAL_INCOMPLETE_WALK_ENDED; }), true, "",
         "The journal could not be read to its end" + WHY, 1},
        {"changed",
         with([](journal_status &s) { s.incomplete = JOURNAL_INCOMPLETE_CHANGED, s.reads = 3; }),
         true, "",
         "The journal changed under each of 3 reads (a journal file was removed or cut): the text "
         "may be incomplete\n",
         1},
        // A change says it all: the entries it left out are its doing.
        {"changed_with_entries_unreadable", with([](journal_status &s) {
             // The descriptor limit is silenced as well, although its bit is set and its count is
             // 1.
             s.incomplete = JOURNAL_INCOMPLETE_CHANGED | JOURNAL_INCOMPLETE_ENTRIES |
                            JOURNAL_INCOMPLETE_DESCRIPTORS,
             s.reads = 3, s.entries_unreadable = 5, s.files_descriptor_limit = 1;
         }),
         true, "",
         "The journal changed under each of 3 reads (a journal file was removed or cut): the text "
         "may be incomplete\n",
         1},
        {"descriptor_limit", with([](journal_status &s) {
             // No file is unreadable here, so the total stays at the 4 files seen.
             s.incomplete = JOURNAL_INCOMPLETE_DESCRIPTORS, s.files_descriptor_limit = 3;
         }),
         false, "",
         "3 of 4 journal files could not be opened (the descriptor limit): their entries are "
         "missing\n",
         1},
        {"address_space_limit", with([](journal_status &s) {
             s.incomplete = JOURNAL_INCOMPLETE_ADDRESS_SPACE, s.files_address_space = 1;
         }),
         true, "",
         "1 of 4 journal files could not be opened (the address-space limit): their entries are "
         "missing\n",
         1},
        // Of the files, only the readable ones could have been opened.
        {"both_limits_and_unreadable", with([](journal_status &s) {
             // 4 files seen less 1 unreadable leaves 3, the total in both limit lines, while the
             // permission line still counts out of 4. The order is fixed too: permission,
             // descriptors, address space.
             s.incomplete = JOURNAL_INCOMPLETE_DESCRIPTORS | JOURNAL_INCOMPLETE_ADDRESS_SPACE,
             s.files_unreadable = 1, s.notes = JOURNAL_NOTE_UNREADABLE_FILES,
             s.files_descriptor_limit = 2, s.files_address_space = 1;
         }),
         true, "",
         "1 of 4 journal files could not be read (permission denied)" + REMEDY +
             "2 of 3 journal files could not be opened (the descriptor limit): their entries are "
             "missing\n"
             "1 of 3 journal files could not be opened (the address-space limit): their entries "
             "are missing\n",
         1},
        // Unreadable entries come before a limit, and refused files are
        // named whatever else is said.
        {"entries_before_limit_with_damage", with([](journal_status &s) {
             // The two damaged records give a line each, then come the entries. The descriptor
             // limit adds no line once unreadable entries are reported, and truncation adds none
             // either.
             s.incomplete = JOURNAL_INCOMPLETE_ENTRIES | JOURNAL_INCOMPLETE_DESCRIPTORS,
             s.entries_unreadable = 2, s.files_descriptor_limit = 1, s.files_damaged = 2,
             s.notes = JOURNAL_NOTE_DAMAGED_FILES | JOURNAL_NOTE_TRUNCATED;
         }),
         true, damaged + damaged,
         "Journal file /var/log/journal/m/system@x.journal~ is damaged and was left out: its "
         "entries, if it has any, are not shown\n"
         "Journal file /var/log/journal/m/system@x.journal~ is damaged and was left out: its "
         "entries, if it has any, are not shown\n"
         "2 entries could not be read" +
             WHY,
         1},
    };
    for (const notice_case &c : cases) {
        testing::internal::CaptureStderr();
        // The size goes along because the records hold NULs; read as a C string, refused would end
        // after its first path.
        const int exit_status =
            report_status(c.status, c.entries_shown, c.refused.data(), c.refused.size());
        // Ends the capture started above, which has to happen before the next case starts another.
        // EXPECT lets the remaining cases run after a mismatch, and the streamed name tells which
        // one failed.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.notice) << c.name;
        EXPECT_EQ(exit_status, c.exit_status) << c.name;
    }
}

}  // namespace
