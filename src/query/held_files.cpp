#include "held_files.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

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

bool renamed(const char *path, const journal_file_state &f) {
    struct stat st;
    return stat(path, &st) != 0 || st.st_dev != f.dev || st.st_ino != f.ino;
}

// Whether the folder is as the listing left it: then no file of it was
// unlinked or renamed since (see listed_folder).
bool folder_as_listed(const listed_folder &d) {
    struct stat st;
    return d.settled && stat(d.path, &st) == 0 && st.st_dev == d.dev && st.st_ino == d.ino &&
           st.st_mtim.tv_sec == d.modified.tv_sec && st.st_mtim.tv_nsec == d.modified.tv_nsec &&
           st.st_ctim.tv_sec == d.changed.tv_sec && st.st_ctim.tv_nsec == d.changed.tv_nsec;
}

// Whether the descriptor of f is still the one we handed over and its file
// is of its listed size, in one call: on a regular file FIONREAD answers
// the size less the file offset, in 32 bits, which is the listed size less
// our mark only where both are as they were (the mark's low 32 bits hold
// the query's token and the file's place). Any other answer is looked into
// call by call.
bool ours_as_listed(const journal_file_state &f) {
    int left = 0;
    return f.mark >= 0 && ioctl(f.fd, FIONREAD, &left) == 0 &&
           static_cast<uint32_t>(left) == static_cast<uint32_t>(f.size - f.mark);
}

}  // namespace

held_files check_held_files(journal_snapshot *s, bool look_for_rotation) {
    held_files h;
    // Each folder is looked at once, when a file of it is first judged.
    enum { UNSEEN, AS_LISTED, CHANGED } folders[MAX_FOLDERS] = {};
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
        auto &folder = folders[f.folder];
        if (folder == UNSEEN) folder = folder_as_listed(s->folders[f.folder]) ? AS_LISTED : CHANGED;
        if (folder == AS_LISTED && ours_as_listed(f)) {
            f.held = true;
        } else {
            if (!still_ours(f, &st)) continue;
            f.held = true;
            if (cut_or_unlinked(f, st)) h.destroyed = true;
        }
        if (look_for_rotation && f.active && !h.rotated && renamed(path_of(*s, f), f))
            h.rotated = true;
    }
    return h;
}
