#include "journal_snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <systemd/sd-id128.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "folder_entries.h"
#include "journal_header.h"

namespace {

constexpr const char *JOURNAL_ROOTS[] = {"/run/log/journal", "/var/log/journal"};

constexpr int FILE_FLAGS = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// What a file's name says: not a journal file, an active one, or one that
// journald has archived (renamed to NAME@SEQNUM-ID.journal, or
// NAME@....journal~ when it found it dirty).
enum name_kind { NOT_JOURNAL, ACTIVE, ARCHIVED };

name_kind kind_of(const char *name) {
    const size_t length = strlen(name);
    size_t n = length;
    if (n > 0 && name[n - 1] == '~') n--;
    if (n <= 8 || memcmp(name + n - 8, ".journal", 8) != 0) return NOT_JOURNAL;
    return memchr(name, '@', length) != nullptr ? ARCHIVED : ACTIVE;
}

// Marks stay below 2^40 (ext4 refuses offsets near 2^60), past the end
// of any journal file: the file's place takes the upper 20 bits, the
// query's token the lower 20, so that the low 32 bits of an offset, all a
// FIONREAD answer holds (held_files.cpp), still tell the query.
constexpr unsigned MARK_BITS = 20;

off_t mark_of(unsigned token, size_t place) {
    return static_cast<off_t>(place & ((1u << MARK_BITS) - 1)) << MARK_BITS |
           static_cast<off_t>(token & ((1u << MARK_BITS) - 1));
}

// Sets the offset to the end plus the mark, which also tells the size.
bool set_mark(journal_file_state *f, off_t mark) {
    const off_t at = lseek(f->fd, mark, SEEK_END);
    if (at < mark) return false;
    f->size = at - mark;
    f->mark = at;
    return true;
}

size_t slot_of(size_t slots, dev_t dev, ino_t ino) {
    const uint64_t h =
        (static_cast<uint64_t>(ino) ^ (static_cast<uint64_t>(dev) << 32)) * 0x9e3779b97f4a7c15ULL;
    return static_cast<size_t>(h >> 32) & (slots - 1);
}

// The index by device and inode: open addressing, at least twice as many
// slots as files, each the file's position plus one.
int grow_index(journal_snapshot *s) {
    size_t slots = s->slots == 0 ? 64 : s->slots * 2;
    size_t *index = static_cast<size_t *>(calloc(slots, sizeof(size_t)));
    if (index == nullptr) return -1;
    for (size_t i = 0; i < s->count; i++) {
        size_t k = slot_of(slots, s->files[i].dev, s->files[i].ino);
        while (index[k] != 0) k = (k + 1) & (slots - 1);
        index[k] = i + 1;
    }
    free(s->index);
    s->index = index;
    s->slots = slots;
    return 0;
}

int keep_path(journal_snapshot *s, const char *folder, const char *name, size_t *at) {
    const size_t a = strlen(folder), b = strlen(name);
    const size_t need = s->paths_length + a + 1 + b + 1;
    if (need > s->paths_capacity) {
        size_t grown = s->paths_capacity == 0 ? 4096 : s->paths_capacity;
        while (grown < need) grown *= 2;
        char *block = static_cast<char *>(realloc(s->paths, grown));
        if (block == nullptr) return -1;
        s->paths = block;
        s->paths_capacity = grown;
    }
    *at = s->paths_length;
    char *p = s->paths + s->paths_length;
    memcpy(p, folder, a);
    p[a] = '/';
    memcpy(p + a + 1, name, b + 1);
    s->paths_length = need;
    return 0;
}

// Adds a file unless it is there already by device and inode; a copy not
// added has its descriptor closed.
int push(journal_snapshot *s, journal_file_state f, const char *folder, const char *name,
         unsigned token) {
    f.folder = static_cast<unsigned char>(s->folder_count - 1);
    if (find_file(*s, f.dev, f.ino) != nullptr) {
        if (f.fd >= 0) close(f.fd);
        return 0;
    }
    int r = 0;
    if (s->count == s->capacity) {
        const size_t grown = s->capacity == 0 ? 64 : s->capacity * 2;
        void *block = realloc(s->files, grown * sizeof(journal_file_state));
        if (block != nullptr) {
            s->files = static_cast<journal_file_state *>(block);
            s->capacity = grown;
        } else {
            r = -1;
        }
    }
    if (r == 0) r = keep_path(s, folder, name, &f.path);
    if (r == 0 && 2 * (s->count + 1) > s->slots) r = grow_index(s);
    if (r < 0) {
        if (f.fd >= 0) close(f.fd);
        return -1;
    }
    if (f.fd >= 0) {
        struct stat st;
        if (!set_mark(&f, mark_of(token, s->count)) && fstat(f.fd, &st) == 0) f.size = st.st_size;
        // One read of the header for both; the tail counts for active files.
        f.tail_known = read_header_start(f.fd, &f.xz, &f.tail) && f.active;
    }
    s->readable += f.access != FILE_UNREADABLE;
    s->files[s->count] = f;
    size_t k = slot_of(s->slots, f.dev, f.ino);
    while (s->index[k] != 0) k = (k + 1) & (s->slots - 1);
    s->index[k] = ++s->count;
    return 0;
}

// One journal file of a folder, opened on the folder's descriptor. A
// failure is sorted where it happens: the descriptor limit, a file we may
// not read (or cannot open otherwise), or none at all (gone meanwhile, or
// not a regular file). A regular file is known by the folder's device and
// its entry's inode, and its size comes with its mark: no fstat.
int add_file(journal_snapshot *s, int dir, dev_t dev, const char *folder, const dirent64 *e,
             bool active, unsigned token) {
    journal_file_state f = {};
    f.fd = -1;
    f.mark = -1;
    f.active = active;
    struct stat st;
    const int fd = openat(dir, e->d_name, FILE_FLAGS);
    if (fd >= 0) {
        f.fd = fd;
        f.access = FILE_OPENED;
        if (e->d_type == DT_REG) {
            f.dev = dev;
            f.ino = e->d_ino;
            return push(s, f, folder, e->d_name, token);
        }
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            return 0;
        }
    } else {
        const int error = errno;
        if (error == ENOENT) return 0;
        // Known by device and inode still, so that it counts once.
        if (fstatat(dir, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) return 0;
        f.access = error == EMFILE || error == ENFILE ? FILE_NO_DESCRIPTOR : FILE_UNREADABLE;
    }
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.size = st.st_size;
    return push(s, f, folder, e->d_name, token);
}

// Whether a folder whose times were read just now was last changed in an
// earlier second: any later change is then stamped with a later time, on
// a file system whose timestamps are as fine as a second or finer. The
// coarse clock is the one those stamps come from.
bool settled_since(const struct stat &st) {
    struct timespec now;
    return clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 && st.st_ctim.tv_sec < now.tv_sec &&
           st.st_mtim.tv_sec < now.tv_sec;
}

// The journal files of one folder. A folder that is not there holds none;
// one that cannot be opened or listed is never taken for an empty one.
int look_into(const char *path, unsigned token, journal_snapshot *s) {
    const int dir = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        if (errno == EMFILE || errno == ENFILE)
            s->folders_no_descriptor++;
        else if (errno == EACCES || errno == EPERM)
            s->unlistable++;
        else if (errno != ENOENT && errno != ENOTDIR)
            s->listing_failed = true;
        return 0;
    }
    struct stat st;
    if (fstat(dir, &st) != 0) {
        close(dir);
        s->listing_failed = true;
        return 0;
    }
    // A folder seen already (one root a link to the other) is not listed
    // twice.
    for (int i = 0; i < s->folder_count; i++)
        if (s->folders[i].dev == st.st_dev && s->folders[i].ino == st.st_ino) {
            close(dir);
            return 0;
        }
    listed_folder &folder = s->folders[s->folder_count++];
    (void)snprintf(folder.path, sizeof folder.path, "%s", path);
    folder.dev = st.st_dev;
    folder.ino = st.st_ino;
    const int r = for_each_entry(dir, [&](const dirent64 *e) {
        const name_kind kind = kind_of(e->d_name);
        if (kind == NOT_JOURNAL) return 0;
        return add_file(s, dir, st.st_dev, path, e, kind == ACTIVE, token) < 0 ? -1 : 0;
    });
    // A name added, renamed or removed while the folder was read (journald
    // rotating: the active name opened as the new file, the archive's name
    // not seen) changes the folder's mtime: the listing may miss a file.
    // Looked at before the names are read: a rotation that renames after
    // that look moves the mtime on from an earlier change (the one before
    // it, or in the same tick the rename itself, whose new name is then
    // read).
    struct stat after;
    const bool still = fstat(dir, &after) == 0 && after.st_mtim.tv_sec == st.st_mtim.tv_sec &&
                       after.st_mtim.tv_nsec == st.st_mtim.tv_nsec;
    if (!still) s->folders_changed = true;
    if (still && settled_since(after)) {
        folder.modified = after.st_mtim;
        folder.changed = after.st_ctim;
        folder.settled = true;
    }
    close(dir);
    if (r == FOLDER_UNREAD) s->listing_failed = true;
    return r == FOLDER_OUT_OF_MEMORY ? -1 : 0;
}

// The machine's id as text; libsystemd keeps it once it has read it.
bool machine_id(char *machine) {
    sd_id128_t id;
    if (sd_id128_get_machine(&id) < 0) return false;
    sd_id128_to_string(id, machine);
    return true;
}

}  // namespace

int take_snapshot(journal_snapshot *s, unsigned token) {
    *s = journal_snapshot();
    char machine[SD_ID128_STRING_MAX];
    const bool known = machine_id(machine);
    for (const char *root : JOURNAL_ROOTS) {
        char path[64];
        if (look_into(root, token, s) < 0) {
            free_snapshot(s);
            return -1;
        }
        if (!known) continue;
        const size_t n = strlen(root);
        memcpy(path, root, n);
        path[n] = '/';
        memcpy(path + n + 1, machine, SD_ID128_STRING_MAX);
        if (look_into(path, token, s) < 0) {
            free_snapshot(s);
            return -1;
        }
    }
    return 0;
}

void free_snapshot(journal_snapshot *s) {
    for (size_t i = 0; i < s->count; i++)
        if (s->files[i].fd >= 0 && (!s->files[i].handed || s->descriptors_kept))
            close(s->files[i].fd);
    free(s->files);
    free(s->paths);
    free(s->index);
    *s = journal_snapshot();
}

journal_file_state *find_file(const journal_snapshot &s, dev_t dev, ino_t ino) {
    if (s.slots == 0) return nullptr;
    for (size_t k = slot_of(s.slots, dev, ino); s.index[k] != 0; k = (k + 1) & (s.slots - 1)) {
        journal_file_state &f = s.files[s.index[k] - 1];
        if (f.dev == dev && f.ino == ino) return &f;
    }
    return nullptr;
}

bool reopen_file(const journal_snapshot &s, journal_file_state *f) {
    f->fd = -1;
    f->handed = false;
    const int fd = open(path_of(s, *f), FILE_FLAGS);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_dev != f->dev || st.st_ino != f->ino) {
        close(fd);
        return false;
    }
    f->fd = fd;
    if (f->mark >= 0 && lseek(fd, f->mark, SEEK_SET) != f->mark) f->mark = -1;
    return true;
}

bool is_journal_name(const char *name) { return kind_of(name) != NOT_JOURNAL; }
