// Allocation failures in our own code. This binary is linked with
// --wrap=malloc,realloc,free (and the journal open and close), so only the
// calls made from our objects pass through the wrappers below; libsystemd's
// own allocations are left alone.
#include <pidjournal.h>
#include <systemd/sd-journal.h>

#include <cstdlib>
#include <map>

#include "journal_fixture.h"
#include "output_text.h"

extern "C" {
void *__real_malloc(size_t);
void *__real_realloc(void *, size_t);
void __real_free(void *);
int __real_sd_journal_open(sd_journal **, int);
void __real_sd_journal_close(sd_journal *);
}

namespace {

// Allocation number fail_at (counted from 1 while armed) returns null.
bool armed = false;
int allocations = 0;
int fail_at = 0;
int opens = 0;
int closes = 0;
// Blocks our code holds, with their sizes, while armed.
std::map<void *, size_t> *live = nullptr;

bool fail_now() { return armed && ++allocations == fail_at; }

void arm(int k) {
    armed = true;
    allocations = 0;
    fail_at = k;
    opens = closes = 0;
    live->clear();
}

}  // namespace

extern "C" void *__wrap_malloc(size_t n) {
    if (fail_now()) return nullptr;
    void *p = __real_malloc(n);
    if (armed && p != nullptr) (*live)[p] = n;
    return p;
}

extern "C" void *__wrap_realloc(void *old, size_t n) {
    if (fail_now()) return nullptr;
    void *p = __real_realloc(old, n);
    if (armed && p != nullptr) {
        live->erase(old);
        (*live)[p] = n;
    }
    return p;
}

extern "C" void __wrap_free(void *p) {
    if (armed && p != nullptr) live->erase(p);
    __real_free(p);
}

extern "C" int __wrap_sd_journal_open(sd_journal **j, int flags) {
    const int r = __real_sd_journal_open(j, flags);
    if (r >= 0) opens++;
    return r;
}

extern "C" void __wrap_sd_journal_close(sd_journal *j) {
    if (j != nullptr) closes++;
    __real_sd_journal_close(j);
}

namespace {

class AllocFailure : public JournalTest {
   protected:
    void SetUp() override {
        JournalTest::SetUp();
        static std::map<void *, size_t> blocks;
        live = &blocks;
    }
    void TearDown() override { armed = false; }
};

TEST_F(AllocFailure, FailedGrowthKeepsTheTextAsItWas) {
    char *data = nullptr;
    size_t length = 0, capacity = 0;
    arm(1);
    EXPECT_EQ(append_bytes(&data, &length, &capacity, "x", 1), -1);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(capacity, 0u);

    arm(2);
    ASSERT_EQ(append_bytes(&data, &length, &capacity, "abc", 3), 0);
    char *before = data;
    const std::string big(9000, 'b');
    EXPECT_EQ(append_bytes(&data, &length, &capacity, big.data(), big.size()), -1);
    armed = false;
    EXPECT_EQ(data, before);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(capacity, 8192u);
    EXPECT_STREQ(data, "abc");
    free(data);
}

// One pid's journal that takes every path: message, identifier fallback,
// raw-field line, the budget and its marker.
constexpr int RICH_PID = 700;
// An identifier past the text's usual ceiling: the marker's append must then
// grow the text, so its failure can be injected too.
constexpr int HUGE_IDENT_PID = 701;

void add_rich_journal() {
    uint64_t clock = T0;
    std::string ignored;
    std::vector<journal_entry> entries = {
        make_entry(clock, RICH_PID, {{"SYSLOG_IDENTIFIER", "svc"}, {"MESSAGE", "start"}}),
        make_entry(clock + 1, RICH_PID, {{"_COMM", "worker"}, {"MESSAGE", "via comm"}}),
        make_entry(clock + 2, RICH_PID, {{"PRIORITY", "6"}, {"_EXE", "/bin/x"}, {"MESSAGE", ""}}),
    };
    clock += 10;
    for (auto &e : filler_entries(RICH_PID, 2100000, &clock, &ignored))
        entries.push_back(std::move(e));
    entries.push_back(
        make_entry(clock, HUGE_IDENT_PID,
                   {{"SYSLOG_IDENTIFIER", std::string(CAPACITY_CEILING, 'i')}, {"MESSAGE", "m"}}));
    add_journal_file("rich", entries);
}

// Fails the k-th allocation of our code for k = 1, 2, ... until a query
// completes without meeting a failure; each result is null or the whole
// text (less the marker when the marker's append failed), nothing our
// code allocated is left behind, and the journal is closed once per open.
void check_every_failure_point(int pid) {
    const std::string reference = query_text(pid);
    ASSERT_NE(reference, "<null>");
    const std::string marker = "[output truncated]\n";
    int k = 1, without_marker_seen = 0;
    for (;; k++) {
        arm(k);
        char *text = journal_get_by_pid(pid);
        const bool failure_met = allocations >= k;
        armed = false;
        EXPECT_EQ(opens, closes) << "k=" << k;
        EXPECT_LE(opens, 1) << "k=" << k;
        if (text == nullptr) {
            EXPECT_TRUE(failure_met) << "null without a failure, k=" << k;
            EXPECT_TRUE(live->empty()) << live->size() << " blocks leaked, k=" << k;
        } else {
            const std::string got(text);
            EXPECT_EQ(live->size(), 1u) << "k=" << k;
            EXPECT_EQ(live->count(text), 1u) << "k=" << k;
            const bool whole = got == reference;
            const bool without_marker =
                reference.size() > marker.size() &&
                got == reference.substr(0, reference.size() - marker.size());
            EXPECT_TRUE(whole || without_marker) << "k=" << k << " size " << got.size();
            without_marker_seen += without_marker;
            journal_free(text);
        }
        if (!failure_met) break;
    }
    printf("pid %d: %d allocation failure points checked, %d of them at the marker\n", pid, k - 1,
           without_marker_seen);
}

TEST_F(AllocFailure, EveryAllocationPointOfAQuery) {
    add_rich_journal();
    check_every_failure_point(RICH_PID);
    check_every_failure_point(HUGE_IDENT_PID);
}

TEST_F(AllocFailure, EmptyTextCannotBeAllocated) {
    add_rich_journal();
    for (int pid : {0, -5, 12345}) {
        arm(1);
        char *text = journal_get_by_pid(pid);
        armed = false;
        EXPECT_EQ(text, nullptr) << pid;
        EXPECT_EQ(opens, closes) << pid;
    }
}

}  // namespace
