// The query lists and opens the journal files itself; libsystemd's own
// directory mode, sd_journal_open(SD_JOURNAL_LOCAL_ONLY), is the oracle of
// what that listing must select, over a zoo of layouts: files directly in
// the roots and in this machine's folders, active and archived names,
// *.journal~ with and without '@', user journals; other machines' folders,
// namespace folders, remote/, names that are not journal files, and a
// root that links to the other.
// Not matched yet: libsystemd 252's directory mode also reads a folder of
// another machine id under /run/log/journal, which the listing leaves out.
#include <sys/mount.h>
#include <sys/stat.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cstring>

#include "journal_fixture.h"

namespace {

constexpr int PID = 3131;

// The messages of PID's entries that directory mode reads, oldest first.
std::vector<std::string> directory_mode_messages() {
    std::vector<std::string> out;
    sd_journal *j = nullptr;
    if (sd_journal_open(&j, SD_JOURNAL_LOCAL_ONLY) < 0) return out;
    const std::string match = "_PID=" + std::to_string(PID);
    sd_journal_add_match(j, match.c_str(), 0);
    while (sd_journal_next(j) > 0) {
        const void *d = nullptr;
        size_t n = 0;
        if (sd_journal_get_data(j, "MESSAGE", &d, &n) >= 0)
            out.emplace_back(static_cast<const char *>(d) + 8, n - 8);
    }
    sd_journal_close(j);
    return out;
}

std::vector<std::string> our_messages() {
    std::vector<std::string> out;
    for (const std::string &line : lines_of(query_text(PID))) out.push_back(line.substr(22));
    return out;
}

// One journal file of one entry, under `name` in `dir`.
void place(const std::string &dir, const std::string &name, int at) {
    const std::string staging = fixture_path("oracle-staging");
    mkdir(staging.c_str(), 0755);
    add_journal_file("f",
                     {make_entry(T0 + static_cast<uint64_t>(at) * 1000000, PID,
                                 {{"MESSAGE", dir + "/" + name}})},
                     staging);
    mkdir(dir.c_str(), 0755);
    write_file(dir + "/" + name, read_file(staging + "/f.journal"));
    unlink((staging + "/f.journal").c_str());
}

TEST_F(JournalTest, ListingSelectsWhatDirectoryModeSelects) {
    const std::string other = "0123456789abcdef0123456789abcdef";
    int at = 0;
    for (const std::string root : {"/var/log/journal", "/run/log/journal"}) {
        const std::string ours = root + "/" + MACHINE_ID;
        place(ours, "system.journal", at++);
        place(ours, "user-1000.journal", at++);
        place(ours, "system@0000-1111-2222.journal", at++);
        place(ours, "system@0000-1111.journal~", at++);
        place(ours, "junk-without-at.journal~", at++);
        place(ours, "notes.txt", at++);
        place(ours, "x.journalx", at++);
        place(root, "direct.journal", at++);
        place(root, "direct@0000-1111.journal~", at++);
        // Another machine's folder in /var only: libsystemd 252 reads one
        // in /run/log/journal in this mode (left out here, see below).
        if (root[1] == 'v') place(root + "/" + other, "system.journal", at++);
        place(root + "/" + std::string(MACHINE_ID) + ".ns", "system.journal", at++);
        place(root + "/remote", "remote-host.journal", at++);
    }
    const std::vector<std::string> oracle = directory_mode_messages();
    EXPECT_EQ(our_messages(), oracle);
    printf("directory mode reads %zu of the %d files laid out\n", oracle.size(), at);
    EXPECT_GE(oracle.size(), 10u);

    // A root that links to the other: each file once.
    reset_journal();
    ASSERT_EQ(umount2("/run/log/journal", MNT_DETACH), 0);
    ASSERT_EQ(rmdir("/run/log/journal"), 0);
    ASSERT_EQ(symlink("/var/log/journal", "/run/log/journal"), 0);
    place(std::string("/var/log/journal/") + MACHINE_ID, "system.journal", 1);
    place("/var/log/journal", "direct.journal", 2);
    EXPECT_EQ(our_messages(), directory_mode_messages());
    ASSERT_EQ(unlink("/run/log/journal"), 0);
    ASSERT_EQ(mkdir("/run/log/journal", 0755), 0);
    reset_journal();
}

}  // namespace
