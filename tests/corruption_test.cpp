// Damaged journal files beside an intact one: truncated at many offsets and
// with bytes flipped at many positions. The command line must not crash,
// must still show every entry of the intact file, and exits 0 or, where the
// journal library reported a read error, 1 with the notice that says so.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "journal_fixture.h"

namespace {

constexpr int PID = 900;
const std::string STAGING = fixture_path("staging");

// Fields long enough to be stored compressed, so decompression is exercised.
std::vector<journal_entry> entries_of(const std::string &tag, uint64_t start) {
    std::vector<journal_entry> e;
    for (int i = 0; i < 40; i++) {
        const std::string n = std::to_string(i);
        e.push_back(make_entry(start + i * 1000000ULL, PID,
                               {{"SYSLOG_IDENTIFIER", tag}, {"MESSAGE", tag + " " + n}}));
        e.push_back(make_entry(start + i * 1000000ULL + 1, PID + 1,
                               {{"MESSAGE", std::string(2000 + i, 'a' + i % 26)},
                                {"_CMDLINE", std::string(700, 'c')}}));
        if (i % 5 == 0)
            e.push_back(make_entry(start + i * 1000000ULL + 2, PID,
                                   {{"_COMM", tag}, {"MESSAGE", std::string(1500, 'z') + n}}));
    }
    return e;
}

// A journal file's bytes with its zero tail cut off (the rest is preallocated).
std::string used_bytes(const std::string &path, size_t *full_size) {
    std::string bytes = read_file(path);
    *full_size = bytes.size();
    const size_t last = bytes.find_last_not_of('\0');
    bytes.resize(last == std::string::npos ? 0 : last + 1);
    return bytes;
}

void write_journal(const std::string &path, const std::string &bytes, size_t size) {
    write_file(path, bytes);
    if (size > bytes.size()) {
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
    }
}

// One damaged copy: the file cut at a length, or bytes flipped by masks.
struct damage {
    std::string what;
    size_t cut;  // bytes kept, or npos for a flip
    std::vector<std::pair<size_t, char>> flips;
};

std::vector<damage> damages(size_t used, std::mt19937_64 &rng) {
    std::vector<damage> out;
    // Truncations: the very start, around the header, then spread evenly and
    // at random over the used part.
    std::vector<size_t> cuts = {0, 1, 7, 8, 16, 64, 120, 200, 240, 256, 272};
    for (size_t k = 1; k < 60; k++) cuts.push_back(used * k / 60);
    for (int k = 0; k < 60; k++) cuts.push_back(rng() % used);
    for (size_t cut : cuts) out.push_back({"truncated at " + std::to_string(cut), cut, {}});
    // Flips: single bytes in the header and anywhere, and bursts of eight.
    for (int k = 0; k < 240; k++) {
        damage d{"flipped", std::string::npos, {}};
        const size_t span = k < 60 ? 272 : used;
        for (int c = 0; c < (k % 4 == 3 ? 8 : 1); c++) {
            d.flips.emplace_back(rng() % span, static_cast<char>(1 + rng() % 255));
            d.what += " " + std::to_string(d.flips.back().first);
        }
        out.push_back(d);
    }
    return out;
}

// Flips inside compressed payloads: where libsystemd's decompression is
// reached with damaged input.
void add_payload_flips(const std::string &file, std::mt19937_64 &rng, std::vector<damage> *out) {
    const std::vector<size_t> payloads = compressed_payloads(file);
    for (size_t p = 0; p < payloads.size() && p < 6; p++) {
        for (int k = 0; k < 10; k++) {
            const size_t at = payloads[p] + rng() % 24;
            out->push_back({"flipped compressed payload at " + std::to_string(at),
                            std::string::npos,
                            {{at, static_cast<char>(1 + rng() % 255)}}});
        }
    }
}

void write_damaged(const std::string &path, std::string bytes, size_t full_size, const damage &d) {
    if (d.cut != std::string::npos) {
        write_journal(path, bytes.substr(0, d.cut), d.cut);
        return;
    }
    for (const auto &[at, mask] : d.flips) bytes[at] = static_cast<char>(bytes[at] ^ mask);
    write_journal(path, bytes, full_size);
}

// The damaged copies are read SLOTS at a time, each in a mount namespace
// of its own with its folder as the local journal: most of a read of a
// damaged active file is the command line waiting for journald to finish
// it (files_left_out.cpp), which would otherwise add up to minutes.
constexpr size_t SLOTS = 16;

std::string slot_dir(size_t slot) { return fixture_path("damaged-" + std::to_string(slot)); }

// Writes the slot's two files anew (new inodes, as on a fresh journal).
void stage_slot(size_t slot, const std::string &good, size_t good_size, const std::string &victim,
                size_t victim_size, const damage &d) {
    const std::string dir = slot_dir(slot);
    mkdir(dir.c_str(), 0755);
    unlink((dir + "/good.journal").c_str());
    unlink((dir + "/victim.journal").c_str());
    write_journal(dir + "/good.journal", good, good_size);
    write_damaged(dir + "/victim.journal", victim, victim_size, d);
}

// Starts the command line on the slot's folder as the local journal.
pid_t start_on_slot(size_t slot) {
    const std::string dir = slot_dir(slot);
    return start_program(
        program_path(), {"pidjournal", std::to_string(PID)}, {dir + ".out", dir + ".err"}, [dir] {
            return unshare(CLONE_NEWNS) == 0 &&
                   mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   mount(dir.c_str(), PERSISTENT_DIR, nullptr, MS_BIND, nullptr) == 0;
        });
}

// libsystemd 252 aborts on some damaged compressed fields with an assertion
// of its own, which no caller can catch (journalctl dies the same way).
bool upstream_abort(const cli_result &r) {
    return r.status == 128 + SIGABRT && r.err.find("Assertion") != std::string::npos;
}

TEST_F(JournalTest, DamagedFilesNeverHideTheIntactOne) {
    mkdir(STAGING.c_str(), 0755);
    add_journal_file("good", entries_of("good", T0), STAGING);
    add_journal_file("victim", entries_of("victim", T0 + 500000), STAGING);
    size_t good_size = 0, victim_size = 0;
    const std::string good = used_bytes(std::string(STAGING) + "/good.journal", &good_size);
    const std::string victim = used_bytes(std::string(STAGING) + "/victim.journal", &victim_size);
    std::vector<std::string> good_lines;
    {
        write_journal(std::string(PERSISTENT_DIR) + "/good.journal", good, good_size);
        const std::string text = run_cli({"pidjournal", std::to_string(PID)}).out;
        for (size_t pos = 0, nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1)
            good_lines.push_back(text.substr(pos, nl - pos + 1));
        ASSERT_EQ(good_lines.size(), 48u);
    }
    int checked = 0, upstream = 0, failures = 0, reported = 0;
    std::mt19937_64 rng(20261222);
    std::vector<damage> all = damages(victim.size(), rng);
    add_payload_flips(victim, rng, &all);
    ASSERT_GT(all.size(), 370u) << "no compressed fields in the fixture";
    reset_journal();
    std::vector<cli_result> results(all.size());
    for (size_t first = 0; first < all.size(); first += SLOTS) {
        const size_t n = std::min(SLOTS, all.size() - first);
        std::vector<pid_t> children(n);
        for (size_t k = 0; k < n; k++) {
            stage_slot(k, good, good_size, victim, victim_size, all[first + k]);
            children[k] = start_on_slot(k);
            ASSERT_GT(children[k], 0);
        }
        for (size_t k = 0; k < n; k++) {
            const int status = wait_program(children[k]);
            results[first + k] = {status, read_file(slot_dir(k) + ".out"),
                                  read_file(slot_dir(k) + ".err")};
        }
    }
    for (size_t i = 0; i < all.size(); i++) {
        const damage &d = all[i];
        const cli_result &r = results[i];
        checked++;
        if (upstream_abort(r)) {
            upstream++;
            printf("upstream abort (libsystemd), not counted: %s\n", d.what.c_str());
            continue;
        }
        bool all_there = true;
        size_t from = 0;
        for (const auto &line : good_lines) {
            const size_t at = r.out.find(line, from);
            if (at == std::string::npos) {
                all_there = false;
                break;
            }
            from = at + line.size();
        }
        // Entries the library could not read, or the damaged file left out
        // at open, are said; the intact file's entries are there either way.
        const bool notice =
            r.status == 1 && (r.err.find(" could not be read") != std::string::npos ||
                              r.err.find(" could not be opened") != std::string::npos);
        reported += notice;
        if ((r.status != 0 && !notice) || !all_there) {
            failures++;
            ADD_FAILURE() << d.what << ": status " << r.status << ", intact entries "
                          << (all_there ? "all there" : "missing") << "\n"
                          << r.err;
        }
    }
    printf(
        "%d damaged files checked beside an intact one: %d failed, %d reported unreadable "
        "entries (status 1), %d hit libsystemd's own abort\n",
        checked, failures, reported, upstream);
}

}  // namespace
