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

// Whether the journal library takes our descriptors. Where it does not
// (journal_snapshot::descriptors_kept), it opens the listed paths itself,
// beside ours where both fit, and where they do not, ours are closed.
bool takes_descriptors() { return library_takes_descriptors(); }

bool candidate(const journal_snapshot &s, const journal_file_state &f) {
    return f.access == FILE_OPENED && f.refused == 0 && (f.fd >= 0 || s.descriptors_kept);
}

// The journal on the candidates among files[from, to): by descriptor, or
// by path. A path is /proc/self/fd/N while our descriptor is open, so that
// the library opens the very file we listed, whatever journald renamed or
// removed since; the listed path only where ours had to go.
int open_files(journal_snapshot *s, size_t from, size_t to, int *fds, const char **paths,
               sd_journal **j) {
    constexpr size_t NAME = 32;
    char *names = nullptr;
    if (s->descriptors_kept) {
        names = static_cast<char *>(malloc((to - from + 1) * NAME));
        if (names == nullptr) return -ENOMEM;
    }
    unsigned n = 0;
    for (size_t i = from; i < to; i++) {
        const journal_file_state &f = s->files[i];
        if (!candidate(*s, f)) continue;
        fds[n] = f.fd;
        paths[n] = path_of(*s, f);
        if (names != nullptr && f.fd >= 0) {
            (void)snprintf(names + n * NAME, NAME, "/proc/self/fd/%d", f.fd);
            paths[n] = names + n * NAME;
        }
        n++;
    }
    paths[n] = nullptr;
    *j = nullptr;
    int r = 1;
    if (n > 0)
        r = s->descriptors_kept ? sd_journal_open_files(j, paths, 0)
                                : sd_journal_open_files_fd(j, fds, n, 0);
    free(names);
    if (r < 0) *j = nullptr;
    return r < 0 ? r : r == 1 ? 1 : 0;
}

void close_ours(journal_snapshot *s, size_t from, size_t to) {
    for (size_t i = from; i < to; i++)
        if (s->files[i].fd >= 0) {
            close(s->files[i].fd);
            s->files[i].fd = -1;
        }
}

// Opens the journal on every candidate; on success they are the journal
// library's.
int open_all(journal_snapshot *s, int *fds, const char **paths, sd_journal **j) {
    size_t to = s->count;
    int r = open_files(s, 0, to, fds, paths, j);
    if (r == 1) return 0;
    if (s->descriptors_kept && (r == -EMFILE || r == -ENFILE)) {
        // Ours and the library's together do not fit: ours go, then, if
        // the library's alone do not either, the files past those that fit.
        close_ours(s, 0, s->count);
        r = open_files(s, 0, to, fds, paths, j);
        while ((r == -EMFILE || r == -ENFILE) && to > 1) {
            const size_t kept = to / 2;
            for (size_t i = kept; i < to; i++)
                if (candidate(*s, s->files[i])) s->files[i].access = FILE_NO_DESCRIPTOR;
            to = kept;
            r = open_files(s, 0, to, fds, paths, j);
        }
        if (r == 1) return 0;
    }
    if (r < 0) return r;
    for (size_t i = 0; i < to; i++)
        if (candidate(*s, s->files[i])) s->files[i].handed = true;
    return 0;
}

void leave_out(journal_file_state *f, char refused) {
    if (f->fd >= 0) close(f->fd);
    f->fd = -1;
    f->refused = refused;
}

// Whether the file is as the listing saw it: still linked, of the same
// size, under its listed name (journald may have made a new file there).
// A vacuum unlinks a file and deallocates it, which the journal
// library then refuses: that is a change, not damage.
bool as_listed(const journal_snapshot &s, const journal_file_state &f, struct stat *st) {
    struct stat named;
    return fstat(f.fd, st) == 0 && st->st_nlink > 0 && st->st_size == f.size &&
           stat(path_of(s, f), &named) == 0 && named.st_dev == f.dev && named.st_ino == f.ino;
}

// What the journal library says of one file alone. A file it opens was not
// the one refused; it took our descriptor, which is opened again.
int try_alone(journal_snapshot *s, given_up_files *given_up, journal_file_state *f,
              journal_opening *opening) {
    // Ours was closed to make room for the library's: looked at anew.
    if (f->fd < 0 && !reopen_file(*s, f)) {
        opening->changed = true;
        leave_out(f, LEFT_OUT_CHANGED);
        return 0;
    }
    sd_journal *one = nullptr;
    int fd = f->fd;
    char name[32];
    (void)snprintf(name, sizeof name, "/proc/self/fd/%d", f->fd);
    const char *path[2] = {name, nullptr};
    int r = s->descriptors_kept ? sd_journal_open_files(&one, path, 0)
                                : sd_journal_open_files_fd(&one, &fd, 1, 0);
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
        struct stat before;
        const bool seen = fstat(f->fd, &before) == 0;
        const struct timespec pause = {0, 2 * 1000 * 1000};
        (void)nanosleep(&pause, nullptr);
        if (seen && fstat(f->fd, &st) == 0 &&
            (st.st_size != before.st_size || st.st_size != f->size ||
             st.st_mtim.tv_sec != before.st_mtim.tv_sec ||
             st.st_mtim.tv_nsec != before.st_mtim.tv_nsec)) {
            if (!header_being_made(f->fd, st.st_size)) {
                r = s->descriptors_kept ? sd_journal_open_files(&one, path, 0)
                                        : sd_journal_open_files_fd(&one, &fd, 1, 0);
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
    if (f->active && header_counts_no_entry(f->fd, f->size)) {
        // Made by journald, which is linking its first entry, has not
        // begun one, or is still making its hash tables (through its
        // mapping, which changes neither size nor times): libsystemd 254
        // and later refuse such a header, with ENODATA, and journald can
        // be off the processor for longer than every walk of a query
        // takes. No entry is missing.
        leave_out(f, LEFT_OUT_EMPTY);
        return 0;
    }
    // A file journald has open for writing can be refused while journald
    // links an entry into it (libsystemd 257 and later refuse a new file
    // whose first entry is not linked yet, with ENODATA): read again, as a
    // file given up during a walk is (met_mid_append).
    if (!as_listed(*s, *f, &st) ||
        (f->active && f->tail_known && f->tail.online && met_mid_append(given_up, *f))) {
        opening->changed = true;
        leave_out(f, LEFT_OUT_CHANGED);
        return 0;
    }
    leave_out(f, r == -EPROTONOSUPPORT ? LEFT_OUT_UNSUPPORTED : LEFT_OUT_DAMAGED);
    return 0;
}

}  // namespace

int open_snapshot(journal_snapshot *s, given_up_files *given_up, sd_journal **j,
                  journal_opening *opening) {
    s->descriptors_kept = !takes_descriptors();
    int *fds = static_cast<int *>(malloc((s->count + 1) * sizeof(int)));
    const char **paths = static_cast<const char **>(malloc((s->count + 1) * sizeof(char *)));
    if (fds == nullptr || paths == nullptr) {
        free(fds);
        free(paths);
        return -1;
    }
    int r = open_all(s, fds, paths, j);
    // Refused: the header check names the suspects, each tried alone; where
    // it names none, or the rest is refused still, every file is.
    for (int pass = 0; pass < 2 && r < 0 && r != -ENOMEM; pass++) {
        for (size_t i = 0; i < s->count && r != -ENOMEM; i++) {
            journal_file_state *f = &s->files[i];
            if (!candidate(*s, *f) ||
                (pass == 0 && f->fd >= 0 && header_looks_whole(f->fd, f->size)))
                continue;
            if (try_alone(s, given_up, f, opening) < 0) r = -ENOMEM;
        }
        if (r != -ENOMEM) r = open_all(s, fds, paths, j);
    }
    free(fds);
    free(paths);
    if (r == -ENOMEM) return -1;
    // Refused together though each file opens alone: the files changed
    // under the tries.
    if (r < 0) opening->changed = true;
    return 0;
}
