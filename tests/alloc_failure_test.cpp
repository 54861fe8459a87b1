// Allocation failures in our own code and failures of our calls into the
// journal library and the thread library. This binary is linked with --wrap=malloc,realloc,free and
// --wrap for the journal calls, so only the calls made from our objects pass
// through the wrappers below; libsystemd's own allocations are left alone.
#include <pidjournal.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "journal_fixture.h"
#include "journal_query.h"
#include "output_text.h"

extern "C" {
void *__real_malloc(size_t);
void *__real_realloc(void *, size_t);
void __real_free(void *);
int __real_sd_journal_open_files_fd(sd_journal **, int[], unsigned, int);
int __real_sd_journal_open_files(sd_journal **, const char **, int);
void __real_sd_journal_close(sd_journal *);
int __real_sd_journal_add_match(sd_journal *, const void *, size_t);
int __real_sd_journal_next(sd_journal *);
int __real_sd_journal_get_data(sd_journal *, const char *, const void **, size_t *);
int __real_sd_journal_enumerate_data(sd_journal *, const void **, size_t *);
int __real_sd_journal_get_realtime_usec(sd_journal *, uint64_t *);
int __real_pthread_create(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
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

// Threads made by our code.
int threads_made = 0;

// Journal call number journal_fail_at (open, match, next, get-data,
// enumerate and realtime calls counted together from 1, or the field reads
// alone, get-data and enumerate, when only_fields is set) returns
// journal_error instead of its result; failed_call names the call that did.
int journal_calls = 0;
int journal_fail_at = 0;
int journal_error = 0;
bool only_fields = false;
const char *failed_call = nullptr;
// Set: every enumeration fails with it, so that every entry is read field
// by field.
int enumeration_error = 0;
int enumerations = 0;

int journal_failure(const char *call) {
    if (journal_fail_at == 0 ||
        (only_fields && strcmp(call, "get_data") != 0 && strcmp(call, "enumerate") != 0))
        return 0;
    if (++journal_calls != journal_fail_at) return 0;
    failed_call = call;
    return journal_error;
}

void arm(int k) {
    armed = true;
    allocations = 0;
    fail_at = k;
    opens = closes = 0;
    live->clear();
}

// Our blocks are tracked as under arm(), but no allocation fails.
void arm_journal(int k, int error) {
    arm(0);
    journal_calls = 0;
    journal_fail_at = k;
    journal_error = error;
    failed_call = nullptr;
}

// Stops failing allocations and journal calls.
void disarm() {
    armed = false;
    journal_fail_at = 0;
    only_fields = false;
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

extern "C" int __wrap_sd_journal_open_files_fd(sd_journal **j, int fds[], unsigned n, int flags) {
    if (const int e = journal_failure("open")) return e;
    const int r = __real_sd_journal_open_files_fd(j, fds, n, flags);
    if (r >= 0) opens++;
    return r;
}

// Where the journal library opens the files through /proc/self/fd.
extern "C" int __wrap_sd_journal_open_files(sd_journal **j, const char **paths, int flags) {
    if (const int e = journal_failure("open")) return e;
    const int r = __real_sd_journal_open_files(j, paths, flags);
    if (r >= 0) opens++;
    return r;
}

extern "C" void __wrap_sd_journal_close(sd_journal *j) {
    if (j != nullptr) closes++;
    __real_sd_journal_close(j);
}

extern "C" int __wrap_sd_journal_add_match(sd_journal *j, const void *data, size_t size) {
    if (const int e = journal_failure("add_match")) return e;
    return __real_sd_journal_add_match(j, data, size);
}

extern "C" int __wrap_sd_journal_next(sd_journal *j) {
    if (const int e = journal_failure("next")) return e;
    return __real_sd_journal_next(j);
}

extern "C" int __wrap_sd_journal_get_data(sd_journal *j, const char *field, const void **data,
                                          size_t *size) {
    if (const int e = journal_failure("get_data")) return e;
    return __real_sd_journal_get_data(j, field, data, size);
}

// -ENOENT stands for a field the entry does not have: the enumeration
// passes over it.
extern "C" int __wrap_sd_journal_enumerate_data(sd_journal *j, const void **data, size_t *size) {
    enumerations++;
    if (enumeration_error != 0) return enumeration_error;
    const int e = journal_failure("enumerate");
    if (e == -ENOENT) {
        const int r = __real_sd_journal_enumerate_data(j, data, size);
        if (r <= 0) return r;
    } else if (e != 0) {
        return e;
    }
    return __real_sd_journal_enumerate_data(j, data, size);
}

extern "C" int __wrap_sd_journal_get_realtime_usec(sd_journal *j, uint64_t *usec) {
    if (const int e = journal_failure("realtime")) return e;
    return __real_sd_journal_get_realtime_usec(j, usec);
}

extern "C" int __wrap_pthread_create(pthread_t *thread, const pthread_attr_t *attr,
                                     void *(*run)(void *), void *arg) {
    threads_made++;
    return __real_pthread_create(thread, attr, run, arg);
}

namespace {

class AllocFailure : public JournalTest {
   protected:
    void SetUp() override {
        JournalTest::SetUp();
        static std::map<void *, size_t> blocks;
        live = &blocks;
    }
    void TearDown() override {
        disarm();
        enumeration_error = 0;
    }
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

// A journal whose entries take every kind of journal call: the identifier
// and its _COMM fallback, a message, a raw-field line.
constexpr int CALLS_PID = 702;

void add_small_journal() {
    add_journal_file(
        "small",
        {make_entry(T0, CALLS_PID, {{"SYSLOG_IDENTIFIER", "svc"}, {"MESSAGE", "start"}}),
         make_entry(T0 + 1000000, CALLS_PID, {{"_COMM", "worker"}, {"MESSAGE", "via comm"}}),
         make_entry(T0 + 2000000, CALLS_PID, {{"PRIORITY", "6"}, {"_EXE", "/bin/x"}}),
         make_entry(T0 + 3000000, CALLS_PID, {{"MESSAGE", "last"}})});
}

// Fails the k-th journal call with error for k = 1, 2, ... until a query
// makes fewer calls than k. Returns how many calls a query makes; check
// sees each result and what the query reported.
template <typename Check>
int fail_each_journal_call(int error, Check check) {
    int k = 1;
    for (;; k++) {
        arm_journal(k, error);
        journal_status report = {};
        char *text = journal_get_by_pid2(CALLS_PID, &report, sizeof report);
        const bool failure_met = journal_calls >= k;
        disarm();
        EXPECT_EQ(opens, closes) << "k=" << k;
        EXPECT_LE(opens, 1) << "k=" << k;
        EXPECT_EQ(live->size(), text == nullptr ? 0u : 1u) << "k=" << k;
        if (failure_met) check(k, text, report);
        journal_free(text);
        if (!failure_met) break;
    }
    return k - 1;
}

// A journal library that runs out of memory (a window it cannot map) fails
// the query: any text would miss or misrender entries.
TEST_F(AllocFailure, JournalOutOfMemoryAtAnyCallGivesNull) {
    add_small_journal();
    const int calls = fail_each_journal_call(
        -ENOMEM,
        [](int k, char *text, const journal_status &) { EXPECT_EQ(text, nullptr) << "k=" << k; });
    EXPECT_GT(calls, 10);
    printf("-ENOMEM at each of %d journal calls: null every time\n", calls);
}

// An entry the library cannot read (its objects damaged, or moved away by a
// rotation under the reader) is left out whole and counted; a failed step
// ends the walk with the lines so far and says so; an open refused once is
// looked into file by file, and the files that open alone are read; a
// failed match is an unavailable journal. No line is ever half rendered.
// An entry whose pass over its fields fails is read again field by field,
// and only a field that cannot be read that way leaves it out: with every
// pass failing, each field request meets the error in turn.
TEST_F(AllocFailure, UnreadableEntriesAreLeftOutWholeAndReported) {
    add_small_journal();
    const std::vector<std::string> reference = lines_of(query_text(CALLS_PID));
    ASSERT_EQ(reference.size(), 4u);
    for (const bool by_field : {false, true})
        for (const int error : {-EBADMSG, -EADDRNOTAVAIL}) {
            enumeration_error = by_field ? -EBADMSG : 0;
            const int calls = fail_each_journal_call(error, [&](int k, char *text,
                                                                const journal_status &r) {
                ASSERT_NE(text, nullptr) << "k=" << k;
                const std::string call = failed_call;
                const std::string label = "k=" + std::to_string(k) + " " + call + " " +
                                          std::to_string(error) + (by_field ? " by field" : "");
                const std::vector<std::string> got = lines_of(text);
                EXPECT_TRUE(got.empty() || std::string(text).back() == '\n') << label;
                if (call == "enumerate" || call == "open") {
                    EXPECT_EQ(got, reference) << label;
                    EXPECT_EQ(r.entries_unreadable, 0u) << label;
                    EXPECT_EQ(r.incomplete & JOURNAL_INCOMPLETE_WALK_ENDED, 0u) << label;
                } else if (call == "add_match") {
                    EXPECT_EQ(std::string(text), "") << label;
                    EXPECT_EQ(r.entries_unreadable, 0u) << label;
                    EXPECT_EQ(r.incomplete & JOURNAL_INCOMPLETE_WALK_ENDED, 0u) << label;
                } else if (call == "next") {
                    ASSERT_LE(got.size(), reference.size()) << label;
                    for (size_t i = 0; i < got.size(); i++)
                        EXPECT_EQ(got[i], reference[i]) << label;
                    EXPECT_NE(r.incomplete & JOURNAL_INCOMPLETE_WALK_ENDED, 0u) << label;
                    EXPECT_EQ(r.entries_unreadable, 0u) << label;
                } else {
                    // Every line but one, unchanged and in order.
                    ASSERT_EQ(got.size(), reference.size() - 1) << label;
                    size_t skipped = 0;
                    while (skipped < got.size() && got[skipped] == reference[skipped]) skipped++;
                    for (size_t i = skipped; i < got.size(); i++)
                        EXPECT_EQ(got[i], reference[i + 1]) << label;
                    EXPECT_EQ(r.entries_unreadable, 1u) << label;
                    EXPECT_EQ(r.incomplete & JOURNAL_INCOMPLETE_WALK_ENDED, 0u) << label;
                }
                // Nothing else is said, and the bit goes with its count.
                EXPECT_EQ(
                    r.incomplete & ~(JOURNAL_INCOMPLETE_ENTRIES | JOURNAL_INCOMPLETE_WALK_ENDED),
                    0u)
                    << label;
                EXPECT_EQ((r.incomplete & JOURNAL_INCOMPLETE_ENTRIES) != 0,
                          r.entries_unreadable > 0)
                    << label;
            });
            printf(
                "%d at each of %d journal calls%s: the entry left out, or the walk ended, and "
                "said\n",
                error, calls, by_field ? " (every pass failing)" : "");
        }
}

// "No such field" is the one error that means absent: the identifier falls
// back to _COMM, the message to the raw fields, and nothing is reported. A
// pass over the fields that misses one (the wrapper skips it) is the same.
TEST_F(AllocFailure, AbsentFieldKeepsTheEntry) {
    add_small_journal();
    const std::vector<std::string> reference = lines_of(query_text(CALLS_PID));
    int k = 1;
    for (;; k++) {
        arm_journal(k, -ENOENT);
        only_fields = true;
        journal_status report = {};
        char *text = journal_get_by_pid2(CALLS_PID, &report, sizeof report);
        const bool failure_met = journal_calls >= k;
        disarm();
        ASSERT_NE(text, nullptr) << "k=" << k;
        const std::vector<std::string> got = lines_of(text);
        journal_free(text);
        EXPECT_EQ(report.entries_unreadable, 0u) << "k=" << k;
        ASSERT_EQ(got.size(), reference.size()) << "k=" << k;
        size_t differing = 0;
        for (size_t i = 0; i < got.size(); i++) differing += got[i] != reference[i];
        EXPECT_LE(differing, 1u) << "k=" << k;
        if (!failure_met) break;
    }
    EXPECT_GT(k, 10);
}

// A pass over an entry decodes each compressed field it comes to whole; a
// request by name decodes only enough to compare the name. Entries with a
// large field that no line shows, stored before the message, are read by
// name after the first pass has met one.
TEST_F(AllocFailure, LargeFieldsNeverShownAreNotDecodedByEveryPass) {
    constexpr int PID = 702, ENTRIES = 40;
    std::vector<journal_entry> entries;
    std::string text;
    for (int i = 0; i < ENTRIES; i++) {
        const std::string message = "line " + std::to_string(i);
        entries.push_back(
            make_entry(T0 + i, PID,
                       {{"X_ATTACHMENT", std::to_string(i) + std::string(100000, 'a')},
                        {"SYSLOG_IDENTIFIER", "big"},
                        {"MESSAGE", message}}));
    }
    add_journal_file("big", entries);
    enumerations = 0;
    text = query_text(PID);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), ENTRIES);
    EXPECT_NE(text.find("big: line 39\n"), std::string::npos);
    // Without the window, every entry is a pass over its few items.
    EXPECT_LT(enumerations, 2 * 20) << "enumerations over " << ENTRIES << " entries";
    printf("%d entries with a large field never shown: %d enumerations\n", ENTRIES, enumerations);
}

// A query runs on the caller's thread: a host pays for no thread, and its
// signal handlers and limits apply as they do to the caller.
TEST_F(AllocFailure, QueryMakesNoThread) {
    add_rich_journal();
    threads_made = 0;
    journal_status status;
    EXPECT_NE(query_text(RICH_PID, &status), "");
    EXPECT_NE(query_text(RICH_PID), "");
    EXPECT_EQ(threads_made, 0);
}

}  // namespace
