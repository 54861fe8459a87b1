// A host of the library with several threads, for the live rotation and
// vacuum test: each thread queries the writer's pid until the time is up.
// It runs in a process of its own because libsystemd can abort on its own
// assertions under such load, which would end the test with it.
// Usage: library_host PID SECONDS THREADS
// Prints one line: "runs R bad B zeroed Z reported P rereads X gaps G nulls N".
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
};

// The writer's lines, and a line of its whose message is spaces only.
struct patterns {
    std::regex line{R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] vac: seq (\d{6}))"};
    std::regex zeroed{R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] vac:  +)"};
};

// Compiling a std::regex writes libstdc++'s shared ctype cache, so the
// threads share patterns compiled before they start.
void query_until(int pid, std::chrono::steady_clock::time_point end, const patterns &p, tally *t) {
    const std::regex &line = p.line;
    const std::regex &zeroed = p.zeroed;
    while (std::chrono::steady_clock::now() < end) {
        query_report report;
        char *result = journal_query_run(pid, query_options(), &report);
        t->runs++;
        if (result == nullptr) {
            t->nulls++;
            continue;
        }
        const std::string text = result;
        free(result);
        free(report.spans);
        t->rereads += report.rereads;
        const std::vector<long> seqs = sequence_of(text, line);
        size_t pos = 0;
        for (size_t i = 0; i < seqs.size(); i++) {
            const size_t nl = text.find('\n', pos);
            const std::string l = text.substr(pos, nl == std::string::npos ? nl : nl - pos);
            pos = nl == std::string::npos ? text.size() : nl + 1;
            if (seqs[i] < 0 && std::regex_match(l, zeroed)) {
                t->zeroed++;
            } else if (seqs[i] < 0 || (i > 0 && seqs[i] <= seqs[i - 1])) {
                if (t->bad++ == 0) fprintf(stderr, "never logged: [%s]\n", l.c_str());
            }
        }
        if (report.unreadable > 0 || report.walk_failed || report.journal_changed)
            t->reported++;
        else
            t->gaps += has_gap(seqs);
    }
}

}  // namespace

// Under ThreadSanitizer: libsystemd is not instrumented, so TSan sees only
// what its interceptors do on libsystemd's behalf (getrandom filling the
// library's own hash seeds), not the library's ordering, and reports races
// that are libsystemd's to own. Races in our code are still reported.
extern "C" const char *__tsan_default_suppressions() { return "called_from_lib:libsystemd.so.0\n"; }

int main(int argc, char **argv) {
    if (argc != 4) {
        fputs("usage: library_host PID SECONDS THREADS\n", stderr);
        return 2;
    }
    const int pid = atoi(argv[1]);
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(atoi(argv[2]) * 1000);
    tally t;
    const patterns p;
    std::vector<std::thread> threads;
    for (int i = 0; i < atoi(argv[3]); i++)
        threads.emplace_back(query_until, pid, end, std::cref(p), &t);
    for (std::thread &th : threads) th.join();
    printf("runs %d bad %d zeroed %d reported %d rereads %d gaps %d nulls %d\n", t.runs.load(),
           t.bad.load(), t.zeroed.load(), t.reported.load(), t.rereads.load(), t.gaps.load(),
           t.nulls.load());
    return 0;
}
