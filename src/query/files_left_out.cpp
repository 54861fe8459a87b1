#include "files_left_out.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "folder_entries.h"

namespace {

enum verdict { OPENS, GONE, REFUSED, UNSUPPORTED, NO_MEMORY };

// What the journal library says of the file alone.
verdict try_alone(const char *path) {
    const char *paths[] = {path, nullptr};
    sd_journal *j = nullptr;
    const int r = sd_journal_open_files(&j, paths, 0);
    if (r == -ENOMEM) return NO_MEMORY;
    if (r == -ENOENT) return GONE;
    if (r == -EPROTONOSUPPORT) return UNSUPPORTED;
    if (r < 0) return REFUSED;
    // Some releases skip a file they cannot open and still succeed: a file
    // they opened is one whose bytes count in the usage.
    uint64_t bytes = 0;
    const bool opened = sd_journal_get_usage(j, &bytes) >= 0 && bytes > 0;
    sd_journal_close(j);
    return opened ? OPENS : REFUSED;
}

// Whether the file was written since the listing: journald is at it.
bool written_since(const journal_file_state &f, const struct stat &st) {
    return st.st_size != f.size || st.st_mtim.tv_sec != f.mtime.tv_sec ||
           st.st_mtim.tv_nsec != f.mtime.tv_nsec;
}

// Whether an active file refused at open opens once journald had a moment
// to finish creating it: damage stays, a file being made opens. Looked at
// on the last read only, after 5, 10, 20, 40, 80 and 160 ms: a busy machine
// can keep journald from a new file's header for longer than a few ms.
bool opens_once_settled(const char *path) {
    long pause_ms = 5;
    for (int look = 0; look < 6; look++, pause_ms *= 2) {
        const struct timespec pause = {0, pause_ms * 1000 * 1000};
        (void)nanosleep(&pause, nullptr);
        if (try_alone(path) == OPENS) return true;
    }
    return false;
}

// Why a file that opens alone was left out of the walk.
void blame_limits(const journal_snapshot &s, files_left_out *out) {
    // Each file holds a descriptor; a few more are the process's own.
    constexpr rlim_t SPARE_DESCRIPTORS = 16;
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        s.readable + SPARE_DESCRIPTORS > limit.rlim_cur)
        out->descriptors++;
    else if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        out->address_space++;
    else
        out->changed++;
}

int keep_name(files_left_out *out, char kind, const char *path) {
    const size_t n = strlen(path) + 1;
    char *grown = static_cast<char *>(realloc(out->names, out->names_length + 1 + n));
    if (grown == nullptr) return -1;
    grown[out->names_length] = kind;
    memcpy(grown + out->names_length + 1, path, n);
    out->names = grown;
    out->names_length += 1 + n;
    return 0;
}

// The files of one folder that were left out, found by device and inode
// under the names they have now.
int sort_folder(const journal_snapshot &s, unsigned char folder, bool last_read,
                files_left_out *out) {
    char path[4096];
    if (!snapshot_folder(folder, path)) return 0;
    const int dir = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    const size_t length = strlen(path);
    const folder_result r = for_each_entry(dir, [&](const char *name) {
        struct stat st;
        if (!is_journal_name(name) || fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
        journal_file_state *f = find_file(s, st.st_dev, st.st_ino);
        if (f == nullptr || f->folder != folder || !f->readable || f->sorted) return 0;
        const bool given_up = f->opened && !f->held;
        if (f->opened && !given_up) return 0;
        f->sorted = true;  // once, whatever other name it has
        if (length + 1 + strlen(name) + 1 > sizeof path) return 0;
        path[length] = '/';
        strcpy(path + length + 1, name);
        // Given up by the journal library while nothing changed it (its
        // size and name as before): damaged where the walk reached it.
        // Any change, a rotation's included, may be why: read again.
        const bool renamed = f->active && strchr(name, '@') != nullptr;
        verdict v = !given_up ? try_alone(path) : st.st_size != f->size || renamed ? GONE : REFUSED;
        if (given_up && v == GONE) out->changed++;
        // An active file that is refused may be one journald is creating
        // (it writes through a mapping, so its mtime need not move): it is
        // read again. On the last read it is damaged if nothing wrote to it
        // since the listing and it is still refused a moment later, and a
        // journal that kept changing otherwise.
        if (v == REFUSED && f->active &&
            (!last_read || written_since(*f, st) || (!given_up && opens_once_settled(path)))) {
            out->changed++;
            v = GONE;
        }
        if (v == NO_MEMORY) return -1;
        if (v == OPENS) blame_limits(s, out);
        int kept = 0;
        if (v == REFUSED) {
            out->damaged++;
            kept = keep_name(out, LEFT_OUT_DAMAGED, path);
        } else if (v == UNSUPPORTED) {
            out->unsupported++;
            kept = keep_name(out, LEFT_OUT_UNSUPPORTED, path);
        }
        path[length] = '\0';
        return kept;
    });
    close(dir);
    return r == FOLDER_OUT_OF_MEMORY ? -1 : 0;
}

}  // namespace

int sort_files_left_out(const journal_snapshot &s, bool last_read, files_left_out *out) {
    size_t left = 0;
    for (size_t i = 0; i < s.count; i++)
        left += s.files[i].readable && (!s.files[i].opened || !s.files[i].held);
    if (left == 0) return 0;
    for (unsigned char folder = 0; folder < 4; folder++)
        if (sort_folder(s, folder, last_read, out) < 0) return -1;
    // A file given up during the walk that is gone now went under it.
    for (size_t i = 0; i < s.count; i++) {
        const journal_file_state &f = s.files[i];
        if (f.readable && f.opened && !f.held && !f.sorted) out->changed++;
    }
    return 0;
}
