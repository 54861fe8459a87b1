#include "held_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include "journal_header.h"

namespace {

// Whether the descriptor of f is still the one we handed over. Another
// thread may have the same number by now, for the same file even: its
// open file description has an offset of its own.
bool still_ours(const journal_file_state &f, struct stat *st) {
    if (f.mark >= 0 && lseek(f.fd, 0, SEEK_CUR) != f.mark) return false;
    return fstat(f.fd, st) == 0 && st->st_dev == f.dev && st->st_ino == f.ino;
}

// Unlinked, or now shorter than the end of its last object.
bool cut_or_unlinked(const journal_file_state &f, const struct stat &st) {
    return st.st_nlink == 0 || (st.st_size < f.size && !holds_its_objects(f.fd, st.st_size));
}

bool renamed(const char *path, const struct stat &held) {
    struct stat st;
    return stat(path, &st) != 0 || st.st_dev != held.st_dev || st.st_ino != held.st_ino;
}

}  // namespace

held_files check_held_files(journal_snapshot *s, bool look_for_rotation) {
    held_files h;
    for (size_t i = 0; i < s->count; i++) {
        journal_file_state &f = s->files[i];
        struct stat st;
        if (!f.handed) continue;
        if (s->descriptors_kept) {
            // The journal library opened the paths itself: a file it gave
            // up cannot be told, and a file is judged on our descriptor,
            // or where ours had to go, on its path: an archived file gone
            // from it, or a file shorter than listed, may have been
            // unlinked or cut under the walk (journald renames only active
            // files, and vacuums only archived ones).
            f.held = true;
            if (f.fd >= 0 ? fstat(f.fd, &st) != 0 || cut_or_unlinked(f, st)
                : stat(path_of(*s, f), &st) != 0 || st.st_dev != f.dev || st.st_ino != f.ino
                    ? !f.active
                    : st.st_size < f.size)
                h.destroyed = true;
            continue;
        }
        if (!still_ours(f, &st)) continue;
        f.held = true;
        if (cut_or_unlinked(f, st)) h.destroyed = true;
        if (look_for_rotation && f.active && !h.rotated && renamed(path_of(*s, f), st))
            h.rotated = true;
    }
    return h;
}
