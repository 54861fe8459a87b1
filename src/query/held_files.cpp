#include "held_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "folder_entries.h"
#include "own_descriptors.h"

namespace {

// Header fields of a journal file, little-endian at fixed offsets.
constexpr off_t HEADER_SIZE_AT = 88;
constexpr off_t TAIL_OBJECT_AT = 136;
constexpr size_t OBJECT_SIZE_AT = 8;

bool read_le64(int fd, off_t at, uint64_t *value) {
    unsigned char bytes[8];
    if (pread(fd, bytes, sizeof bytes, at) != static_cast<ssize_t>(sizeof bytes)) return false;
    *value = 0;
    for (int i = 7; i >= 0; i--) *value = *value << 8 | bytes[i];
    return true;
}

// This thread's descriptors: on a thread with a table of its own
// (own_descriptors.h) they are the query's, but for the host's 0 to 2.
constexpr char OUR_DESCRIPTORS[] = "/proc/thread-self/fd";

// Whether entry `name` of OUR_DESCRIPTORS is one to look at.
bool ours(const char *name, host_descriptors host) {
    if (name[0] == '.') return false;
    return name[1] != '\0' || name[0] > '2' || (host >> (name[0] - '0') & 1U) == 0;
}

// The target of descriptor `name` (a decimal number) of OUR_DESCRIPTORS, as
// the kernel names it, without " (deleted)".
bool target_of(int fds, const char *name, char *path, size_t size) {
    const ssize_t n = readlinkat(fds, name, path, size - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    constexpr char DELETED[] = " (deleted)";
    const size_t d = sizeof DELETED - 1;
    if (static_cast<size_t>(n) > d && strcmp(path + n - d, DELETED) == 0) path[n - d] = '\0';
    return true;
}

const char *base_name(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

bool in_a_journal_root(const char *path) {
    return strncmp(path, "/run/log/journal/", 17) == 0 ||
           strncmp(path, "/var/log/journal/", 17) == 0;
}

// A file unlinked before our listing saw it: only a journal file matters.
bool names_a_journal_file(int fds, const char *name) {
    char path[4096];
    return target_of(fds, name, path, sizeof path) && in_a_journal_root(path) &&
           is_journal_name(base_name(path));
}

bool now_archived(int fds, const char *name) {
    char path[4096];
    return target_of(fds, name, path, sizeof path) && strchr(base_name(path), '@') != nullptr;
}

// A held file that shrank. It is opened anew through /proc: a descriptor of
// our own, checked to be the same file, so that another thread closing its
// descriptor meanwhile cannot make us read a different one.
bool cut_below_its_objects(int fds, const char *name, const struct stat &held) {
    const int fd = openat(fds, name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return true;  // cannot tell: count it as cut
    struct stat st;
    const bool same = fstat(fd, &st) == 0 && st.st_dev == held.st_dev && st.st_ino == held.st_ino;
    const bool whole = same && holds_its_objects(fd, st.st_size);
    close(fd);
    return !whole;
}

}  // namespace

bool holds_its_objects(int fd, off_t size) {
    // The end of the last object, as journald computes it when it cuts an
    // archived file down to its used size.
    uint64_t header_size = 0, tail = 0, tail_size = 0;
    if (!read_le64(fd, HEADER_SIZE_AT, &header_size) || !read_le64(fd, TAIL_OBJECT_AT, &tail))
        return false;
    uint64_t end = header_size;
    if (tail != 0) {
        if (!read_le64(fd, static_cast<off_t>(tail + OBJECT_SIZE_AT), &tail_size)) return false;
        end = tail + ((tail_size + 7) & ~uint64_t{7});
    }
    return end <= static_cast<uint64_t>(size);
}

bool note_opened_files(const journal_snapshot &s, host_descriptors host) {
    const int fds = open(OUR_DESCRIPTORS, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fds < 0) return false;
    const folder_result r = for_each_entry(fds, [&](const char *name) {
        struct stat st;
        // Through /proc, never the number itself: fstat() on a descriptor
        // of another thread races with that thread closing it.
        if (!ours(name, host) || fstatat(fds, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) return 0;
        journal_file_state *f = find_file(s, st.st_dev, st.st_ino);
        if (f != nullptr) f->opened = true;
        return 0;
    });
    close(fds);
    return r == FOLDER_READ;
}

held_files check_held_files(const journal_snapshot &s, bool look_for_rotation,
                            host_descriptors host) {
    held_files h;
    const int fds = open(OUR_DESCRIPTORS, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fds < 0) {
        h.unread = true;
        return h;
    }
    const folder_result r = for_each_entry(fds, [&](const char *name) {
        struct stat st;
        if (!ours(name, host) || fstatat(fds, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) return 0;
        journal_file_state *f = find_file(s, st.st_dev, st.st_ino);
        if (f == nullptr) {
            // Created after the listing and opened by the journal library
            // (or held by another thread): only an unlink can zero it.
            if (st.st_nlink == 0 && names_a_journal_file(fds, name)) h.destroyed = true;
            return 0;
        }
        f->held = true;
        if (st.st_nlink == 0 || (st.st_size < f->size && cut_below_its_objects(fds, name, st)))
            h.destroyed = true;
        if (look_for_rotation && f->active && !h.rotated && now_archived(fds, name))
            h.rotated = true;
        return 0;
    });
    close(fds);
    if (r != FOLDER_READ) h.unread = true;
    return h;
}
