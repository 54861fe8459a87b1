// A host of the library with several threads, for the live rotation and
// vacuum test: each thread queries the writer's pid until the time is up.
// It runs in a process of its own because libsystemd can abort on its own
// assertions under such load, which would end the test with it.
// Usage: library_host PID SECONDS THREADS
// Prints one line: "runs R bad B zeroed Z reported P rereads X gaps G nulls N
// short S damaged D" (S: calls that showed less than the thread's call
// before; D: calls that called a file damaged, which no file of a live
// journald is). The first few such calls name each file on standard error,
// with what its header said right after the call.
#include <fcntl.h>
#include <pidjournal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "journal_header.h"
#include "query_result.h"
#include "support/sequence_lines.h"

namespace {

struct tally {
    std::atomic<int> runs{0}, bad{0}, zeroed{0}, reported{0}, rereads{0}, gaps{0}, nulls{0};
    std::atomic<int> cut_short{0}, damaged{0};
};

// A file the query called damaged, as its header stands now: whether
// journald has it open for writing, its count of entries, its tail object,
// and its size; an active name has no '@'.
std::string damaged_file(const char *path) {
    bool xz = false;
    journal_tail tail = {};
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    const bool read = fd >= 0 && read_header_start(fd, &xz, &tail);
    const off_t size = fd >= 0 ? lseek(fd, 0, SEEK_END) : -1;
    if (fd >= 0) close(fd);
    const char *name = strrchr(path, '/');
    char line[512];
    (void)snprintf(line, sizeof line,
                   "  damaged: %s (%s): %s, online %d, entries %llu, tail object %llu, size %lld\n",
                   path,
                   strchr(name != nullptr ? name : path, '@') != nullptr ? "archived" : "active",
                   read ? "header read" : "no journal header", tail.online ? 1 : 0,
                   static_cast<unsigned long long>(tail.entries),
                   static_cast<unsigned long long>(tail.tail_object), static_cast<long long>(size));
    return line;
}

// Each thread queries on its own, one call after another: a call whose
// status says the text is whole must not skip entries, nor show less of the
// writer than the thread's call before it.
void query_until(int pid, std::chrono::steady_clock::time_point end, const writer_patterns &p,
                 tally *t) {
    long last = -1;
    while (std::chrono::steady_clock::now() < end) {
        // The query behind journal_get_by_pid2(), whose status it hands
        // back, with the refused files by name.
        query_result result;
        t->runs++;
        if (run_query(pid, false, &result) < 0) {
            t->nulls++;
            continue;
        }
        const journal_status status = result.status;
        const std::string text = result.text;
        t->rereads += static_cast<int>(status.reads) - 1;
        if (status.files_damaged > 0 && t->damaged++ < 5) {
            std::string said = "a file called damaged, status " +
                               std::to_string(status.incomplete) + ", reads " +
                               std::to_string(status.reads) + "\n";
            for (size_t at = 0; at < result.refused_length; at += strlen(result.refused + at) + 1)
                if (result.refused[at++] == LEFT_OUT_DAMAGED)
                    said += damaged_file(result.refused + at);
            fputs(said.c_str(), stderr);
        }
        free_result(&result);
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
