// The query's text against the reference renderer's (tests/reference_text.*:
// a request by name for every field), byte for byte, over generated
// journals: repeated fields, empty and missing identifiers, NULs, raw-field
// entries, values stored compressed (in every algorithm this journald can
// be told to write) and large ones never shown, on both sides of the
// budget.
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <random>

#include "journal_fixture.h"
#include "journal_query.h"
#include "output_text.h"
#include "reference_text.h"

namespace {

constexpr int UNDER_BUDGET_PID = 1200;
constexpr int OVER_BUDGET_PID = 1201;
constexpr int NEVER_LOGGED_PID = 1202;

// Values from empty to well past the compression threshold and the journal
// library's data threshold (64 KiB), with NULs in some.
std::string value_of(std::mt19937_64 &rng, const std::string &tag, size_t max_size) {
    static const size_t sizes[] = {0, 1, 5, 40, 511, 513, 2000, 65535, 65537, 100000};
    size_t size = sizes[rng() % (sizeof sizes / sizeof sizes[0])];
    if (size > max_size) size = rng() % (max_size + 1);
    std::string v = tag;
    while (v.size() < size) v += static_cast<char>('a' + rng() % 26);
    v.resize(size);
    if (size > 2 && rng() % 5 == 0) v[rng() % size] = '\0';
    return v;
}

// An entry with each shown field absent, once, or twice (another value),
// in an order of its own, beside a large field that no line shows.
journal_entry random_entry(std::mt19937_64 &rng, int pid, uint64_t usec, size_t max_size) {
    std::vector<std::pair<std::string, std::string>> fields;
    for (const char *name :
         {"MESSAGE", "SYSLOG_IDENTIFIER", "_COMM", "PRIORITY", "_EXE", "_CMDLINE"}) {
        const unsigned copies = rng() % 6 < 2 ? 0 : rng() % 4 == 0 ? 2 : 1;
        for (unsigned c = 0; c < copies; c++)
            fields.emplace_back(name, value_of(rng, std::string(name) + std::to_string(c) + " ",
                                               name[0] == 'M' ? max_size : 3000));
    }
    if (rng() % 4 == 0) fields.emplace_back("X_NEVER_SHOWN", std::string(100000, 'n'));
    std::shuffle(fields.begin(), fields.end(), rng);
    return make_entry(usec, pid, fields);
}

std::vector<journal_entry> corpus(std::mt19937_64 &rng, int pid, int count, size_t max_size) {
    std::vector<journal_entry> entries;
    for (int i = 0; i < count; i++)
        entries.push_back(random_entry(rng, pid, T0 + i * 1000001ULL, max_size));
    return entries;
}

TEST_F(JournalTest, TextIsWhatARequestPerFieldGives) {
    // Unset: this journald's own choice.
    for (const char *compress : {"", "XZ", "LZ4", "ZSTD", "no"}) {
        reset_journal();
        if (*compress != '\0') setenv("SYSTEMD_JOURNAL_COMPRESS", compress, 1);
        std::mt19937_64 rng(20261225);
        add_journal_file("under", corpus(rng, UNDER_BUDGET_PID, 300, 2000));
        add_journal_file("over", corpus(rng, OVER_BUDGET_PID, 120, 100000));
        unsetenv("SYSTEMD_JOURNAL_COMPRESS");
        for (const int pid : {UNDER_BUDGET_PID, OVER_BUDGET_PID, NEVER_LOGGED_PID}) {
            const std::string expected = reference_text(pid);
            const std::string got = query_text(pid);
            ASSERT_EQ(got.size(), expected.size()) << compress << " pid " << pid;
            EXPECT_TRUE(got == expected) << compress << " pid " << pid;
        }
        // Both sides of the budget, and many lines on each.
        const std::string under = reference_text(UNDER_BUDGET_PID);
        const std::string over = reference_text(OVER_BUDGET_PID);
        EXPECT_LT(under.size(), OUTPUT_LIMIT) << compress;
        EXPECT_EQ(over.size(), OUTPUT_LIMIT + 19) << compress;
        EXPECT_EQ(lines_of(under).size(), 300u) << compress;
        EXPECT_GT(lines_of(over).size(), 20u) << compress;
    }
}

// What each enumeration makes of the pid's entries: the fields of each
// entry that sd_journal_enumerate_data returns (and the error it ends on),
// and those of the available variant where they differ.
std::string enumerations(int pid) {
    sd_journal *j = nullptr;
    if (sd_journal_open(&j, SD_JOURNAL_LOCAL_ONLY) < 0) return "no journal";
    char match[64];
    snprintf(match, sizeof match, "_PID=%d", pid);
    (void)sd_journal_add_match(j, match, 0);
    std::string all, available;
    while (sd_journal_next(j) > 0) {
        const void *d;
        size_t n;
        for (const bool any : {false, true}) {
            int r, fields = 0;
            sd_journal_restart_data(j);
            while ((r = any ? sd_journal_enumerate_available_data(j, &d, &n)
                            : sd_journal_enumerate_data(j, &d, &n)) > 0)
                fields++;
            (any ? available : all) += " " + std::to_string(fields) +
                                       (r < 0 ? std::string(" then ") + strerror(-r) + "," : "");
        }
    }
    sd_journal_close(j);
    return "fields by enumerate_data:" + all +
           (available == all ? "; the same by the available variant"
                             : "; by enumerate_available_data:" + available);
}

// A damaged compressed field (message, identifier, a field never shown)
// gives the text and the count of entries left out that a request per
// field gives under the same fault rules: the pass reads an entry it cannot
// decode field by field. Each case runs in a child: libsystemd 252 aborts
// on some damaged compressed fields.
TEST_F(JournalTest, DamagedCompressedFieldReadsAsARequestPerField) {
    constexpr int PID = 1210;
    auto text = [](char c, size_t n) {
        std::string s;
        for (size_t i = 0; s.size() < n; i++)
            s += std::string(1, c) + std::to_string(i * 7919 % 1000) + " ";
        return s.substr(0, n);
    };
    const std::string staging = fixture_path("damaged");
    mkdir(staging.c_str(), 0755);
    add_journal_file(
        "d",
        {make_entry(T0, PID, {{"SYSLOG_IDENTIFIER", "svc"}, {"MESSAGE", text('m', 3000)}}),
         make_entry(
             T0 + 1000000, PID,
             {{"_CMDLINE", text('c', 3000)}, {"SYSLOG_IDENTIFIER", "svc"}, {"MESSAGE", "short"}}),
         make_entry(
             T0 + 2000000, PID,
             {{"_COMM", "worker"}, {"SYSLOG_IDENTIFIER", text('i', 2000)}, {"MESSAGE", "id"}}),
         make_entry(T0 + 3000000, PID, {{"PRIORITY", "6"}, {"_EXE", text('e', 3000)}}),
         make_entry(T0 + 4000000, PID, {{"MESSAGE", "intact"}})},
        staging);
    const std::string bytes = read_file(staging + "/d.journal");
    write_file(std::string(PERSISTENT_DIR) + "/d.journal", bytes);
    const std::string intact = reference_text(PID);
    printf("intact: %s\n", enumerations(PID).c_str());
    const std::vector<size_t> payloads = compressed_payloads(bytes);
    ASSERT_GE(payloads.size(), 4u) << "fields not stored compressed";
    int cases = 0, aborted = 0, left_out = 0, changed = 0;
    for (const size_t payload : payloads) {
        for (const size_t at : {0, 1, 4, 9, 17, 40}) {
            std::string damaged = bytes;
            damaged[payload + at] = static_cast<char>(damaged[payload + at] ^ 0x5a);
            write_file(std::string(PERSISTENT_DIR) + "/d.journal", damaged);
            int pipe_fds[2];
            ASSERT_EQ(pipe(pipe_fds), 0);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                size_t unreadable = 0;
                const std::string expected = reference_text(PID, &unreadable);
                journal_status report = {};
                char *got = journal_get_by_pid2(PID, &report, sizeof report);
                const bool same =
                    got != nullptr && expected == got && report.entries_unreadable == unreadable;
                const std::string said =
                    std::to_string(unreadable) + " left out, text " +
                    (expected == intact ? "as intact" : "changed") + "; " + enumerations(PID) +
                    (same ? ""
                          : "\nreference:\n" + expected + "\nquery:\n" + (got ? got : "<null>"));
                (void)!write(pipe_fds[1], said.data(), said.size());
                _exit(same ? 0 : 1);
            }
            close(pipe_fds[1]);
            std::string said;
            char buf[4096];
            for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) said.append(buf, n);
            close(pipe_fds[0]);
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            cases++;
            if (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) {
                aborted++;
                continue;
            }
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "payload " << payload << " +" << at << ": " << said;
            left_out += said.rfind("0 left out", 0) != 0;
            changed += said.find("text changed") != std::string::npos;
            printf("payload %zu +%zu: %s\n", payload, at, said.c_str());
        }
    }
    printf(
        "%d damaged compressed fields: %d with entries left out, %d with the text changed, %d hit "
        "libsystemd's own abort\n",
        cases, left_out, changed, aborted);
}

}  // namespace
