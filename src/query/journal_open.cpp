#include "journal_open.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "files_left_out.h"
#include "journal_header.h"
#include "journal_library.h"

namespace {

// Whether the journal library takes our descriptors; where it does not,
// it opens each file anew through /proc/self/fd, with a descriptor of its
// own beside ours.
bool takes_descriptors() { return library_takes_descriptors(); }

int open_files(int *fds, unsigned n, sd_journal **j) {
    if (takes_descriptors()) return sd_journal_open_files_fd(j, fds, n, 0);
    constexpr size_t NAME = 32;
    char *names = static_cast<char *>(malloc(n * NAME));
    const char **paths = static_cast<const char **>(malloc((n + 1) * sizeof(char *)));
    int r = -ENOMEM;
    if (names != nullptr && paths != nullptr) {
        for (unsigned i = 0; i < n; i++) {
            (void)snprintf(names + i * NAME, NAME, "/proc/self/fd/%d", fds[i]);
            paths[i] = names + i * NAME;
        }
        paths[n] = nullptr;
        r = sd_journal_open_files(j, paths, 0);
    }
    free(paths);
    free(names);
    return r;
}

bool candidate(const journal_file_state &f) {
    return f.access == FILE_OPENED && f.fd >= 0 && f.refused == 0;
}

// Opens the journal on every candidate; on success they are the journal
// library's.
int open_all(journal_snapshot *s, int *fds, sd_journal **j) {
    unsigned n = 0;
    for (size_t i = 0; i < s->count; i++)
        if (candidate(s->files[i])) fds[n++] = s->files[i].fd;
    *j = nullptr;
    if (n == 0) return 0;
    const int r = open_files(fds, n, j);
    if (r < 0) {
        *j = nullptr;
        return r;
    }
    s->descriptors_kept = !takes_descriptors();
    for (size_t i = 0; i < s->count; i++)
        if (candidate(s->files[i])) s->files[i].handed = true;
    return 0;
}

void leave_out(journal_file_state *f, char refused) {
    close(f->fd);
    f->fd = -1;
    f->refused = refused;
}

// Whether the file is as the listing saw it: still linked, of the same
// size. A vacuum unlinks a file and deallocates it, which the journal
// library then refuses: that is a change, not damage.
bool as_listed(const journal_file_state &f, struct stat *st) {
    return fstat(f.fd, st) == 0 && st->st_nlink > 0 && st->st_size == f.size;
}

// What the journal library says of one file alone. A file it opens was not
// the one refused; it took our descriptor, which is opened again.
int try_alone(journal_snapshot *s, journal_file_state *f, journal_opening *opening) {
    sd_journal *one = nullptr;
    int fd = f->fd;
    int r = open_files(&fd, 1, &one);
    if (r == -ENOMEM) return -1;
    struct stat st;
    if (r < 0 && f->active && f->size == 0 && fstat(f->fd, &st) == 0 && st.st_size == 0) {
        // Nothing in it, whether journald is making it or left it so: no
        // entry is missing.
        leave_out(f, LEFT_OUT_EMPTY);
        return 0;
    }
    if (r < 0 && f->active && header_being_made(f->fd, f->size)) {
        // Being made by journald, or left so: one short look again. A file
        // that changed meanwhile is journald's at work; one that did not
        // is damaged like any other.
        const struct timespec pause = {0, 2 * 1000 * 1000};
        (void)nanosleep(&pause, nullptr);
        if (fstat(f->fd, &st) == 0 &&
            (st.st_size != f->size || st.st_mtim.tv_sec != f->mtime.tv_sec ||
             st.st_mtim.tv_nsec != f->mtime.tv_nsec)) {
            if (!header_being_made(f->fd, st.st_size)) {
                r = open_files(&fd, 1, &one);
                if (r == -ENOMEM) return -1;
            }
            if (r < 0) {
                opening->being_made++;
                leave_out(f, LEFT_OUT_BEING_MADE);
                return 0;
            }
        }
    }
    if (r >= 0) {
        sd_journal_close(one);
        if (takes_descriptors() && !reopen_file(*s, f)) opening->changed = true;
        return 0;
    }
    if (r == -EMFILE || r == -ENFILE) {
        close(f->fd);
        f->fd = -1;
        f->access = FILE_NO_DESCRIPTOR;
        return 0;
    }
    if (!as_listed(*f, &st)) {
        opening->changed = true;
        leave_out(f, LEFT_OUT_CHANGED);
        return 0;
    }
    leave_out(f, r == -EPROTONOSUPPORT ? LEFT_OUT_UNSUPPORTED : LEFT_OUT_DAMAGED);
    return 0;
}

}  // namespace

int open_snapshot(journal_snapshot *s, sd_journal **j, journal_opening *opening) {
    int *fds = static_cast<int *>(malloc((s->count + 1) * sizeof(int)));
    if (fds == nullptr) return -1;
    int r = open_all(s, fds, j);
    // Refused: the header check names the suspects, each tried alone; where
    // it names none, or the rest is refused still, every file is.
    for (int pass = 0; pass < 2 && r < 0 && r != -ENOMEM; pass++) {
        for (size_t i = 0; i < s->count && r != -ENOMEM; i++) {
            journal_file_state *f = &s->files[i];
            if (!candidate(*f) || (pass == 0 && header_looks_whole(f->fd, f->size))) continue;
            if (try_alone(s, f, opening) < 0) r = -ENOMEM;
        }
        if (r != -ENOMEM) r = open_all(s, fds, j);
    }
    free(fds);
    if (r == -ENOMEM) return -1;
    // Refused together though each file opens alone: the files changed
    // under the tries.
    if (r < 0) opening->changed = true;
    return 0;
}
