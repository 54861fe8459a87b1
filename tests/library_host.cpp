// A host of the library with several threads, for the live rotation and
// vacuum test: each thread queries the writer's pid until the time is up.
// It runs in a process of its own because libsystemd can abort on its own
// assertions under such load, which would end the test with it.
// Usage: library_host PID SECONDS THREADS
// Prints one line: "runs R bad B zeroed Z reported P rereads X gaps G nulls N
// short S damaged D" (S: calls that showed less than the thread's call
// before; D: calls that called a file damaged, which no file of a live
// journald is).
#include <pidjournal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "journal_query.h"
#include "support/sequence_lines.h"

namespace {

struct tally {
    std::atomic<int> runs{0}, bad{0}, zeroed{0}, reported{0}, rereads{0}, gaps{0}, nulls{0};
    std::atomic<int> cut_short{0}, damaged{0};
};

// Each thread queries on its own through the public interface, one call
// after another: a call whose status says the text is whole must not skip
// entries, nor show less of the writer than the thread's call before it.
void query_until(int pid, std::chrono::steady_clock::time_point end, const writer_patterns &p,
                 tally *t) {
    long last = -1;
    while (std::chrono::steady_clock::now() < end) {
        journal_status status;
        char *result = journal_get_by_pid2(pid, &status, sizeof status);
        t->runs++;
        if (result == nullptr) {
            t->nulls++;
            continue;
        }
        const std::string text = result;
        journal_free(result);
        t->rereads += static_cast<int>(status.reads) - 1;
        if (status.files_damaged > 0 && t->damaged++ == 0)
            fprintf(stderr, "a file called damaged, status 0x%x\n", status.incomplete);
        const writer_text w = check_writer_text(text, p.line, p.zeroed);
        t->zeroed += w.zeroed;
        if (w.never_logged > 0 && t->bad++ == 0)
            fprintf(stderr, "never logged: %s\n", w.first_bad.c_str());
        if (status.incomplete != 0) {
            t->reported++;
            continue;
        }
        t->gaps += w.gap;
        t->cut_short += w.last < last;
        last = w.last;
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        fputs("usage: library_host PID SECONDS THREADS\n", stderr);
        return 2;
    }
    const int pid = atoi(argv[1]);
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(atoi(argv[2]) * 1000);
    tally t;
    const writer_patterns p;
    std::vector<std::thread> threads;
    for (int i = 0; i < atoi(argv[3]); i++)
        threads.emplace_back(query_until, pid, end, std::cref(p), &t);
    for (std::thread &th : threads) th.join();
    printf("runs %d bad %d zeroed %d reported %d rereads %d gaps %d nulls %d short %d damaged %d\n",
           t.runs.load(), t.bad.load(), t.zeroed.load(), t.reported.load(), t.rereads.load(),
           t.gaps.load(), t.nulls.load(), t.cut_short.load(), t.damaged.load());
    return 0;
}
