#include "journal_snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <systemd/sd-id128.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *JOURNAL_ROOTS[] = {"/run/log/journal", "/var/log/journal"};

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

int push(journal_snapshot *s, const journal_file_state &f) {
    if (s->count == s->capacity) {
        const size_t grown = s->capacity == 0 ? 256 : s->capacity * 2;
        void *block = realloc(s->files, grown * sizeof(journal_file_state));
        if (block == nullptr) return -1;
        s->files = static_cast<journal_file_state *>(block);
        s->capacity = grown;
    }
    s->files[s->count++] = f;
    return 0;
}

// The entries of the folder open as fd, read with getdents64 into a buffer
// of our own: no allocation, which matters for a query that lists a few
// folders twice on every call. Calls each(name) and stops when it fails.
template <typename Each>
int for_each_entry(int fd, Each each) {
    alignas(8) char buffer[16384];
    for (;;) {
        const long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0) return 0;
        for (long at = 0; at < n;) {
            const dirent64 *e = reinterpret_cast<const dirent64 *>(buffer + at);
            at += e->d_reclen;
            if (each(e->d_name) < 0) return -1;
        }
    }
}

// The journal files of one folder; a folder that is not there, or that we
// may not list, holds none that the journal library could open either.
int look_into(const char *path, bool note_readable, bool reads_all, journal_snapshot *s) {
    const int dir = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        s->unlistable += errno == EACCES || errno == EPERM;
        return 0;
    }
    const int r = for_each_entry(dir, [&](const char *name) {
        const name_kind kind = kind_of(name);
        if (kind == NOT_JOURNAL) return 0;
        struct stat st;
        // Gone meanwhile: the next snapshot tells what that means.
        if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return 0;
        const bool readable =
            note_readable && (reads_all || faccessat(dir, name, R_OK, AT_EACCESS) == 0);
        s->readable += readable;
        return push(s,
                    {st.st_dev, st.st_ino, st.st_size, st.st_blocks, kind == ARCHIVED, readable});
    });
    close(dir);
    return r;
}

// Whether file modes do not stop us (root, as usual): then every file is
// readable without a look at each.
bool file_modes_do_not_bind() {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    const uint32_t wanted = 1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH;
    return (data[0].effective & wanted) != 0;
}

size_t slot_of(const journal_snapshot &s, dev_t dev, ino_t ino) {
    const uint64_t h =
        (static_cast<uint64_t>(ino) ^ (static_cast<uint64_t>(dev) << 32)) * 0x9e3779b97f4a7c15ULL;
    return static_cast<size_t>(h >> 32) & (s.slots - 1);
}

// An index of the files by device and inode: open addressing, twice as
// many slots as files, each the file's position plus one.
int build_index(journal_snapshot *s) {
    size_t slots = 16;
    while (slots < 2 * s->count) slots *= 2;
    s->index = static_cast<size_t *>(calloc(slots, sizeof(size_t)));
    if (s->index == nullptr) return -1;
    s->slots = slots;
    for (size_t i = 0; i < s->count; i++) {
        size_t k = slot_of(*s, s->files[i].dev, s->files[i].ino);
        while (s->index[k] != 0) k = (k + 1) & (slots - 1);
        s->index[k] = i + 1;
    }
    return 0;
}

// The file of the snapshot with that device and inode, or null.
const journal_file_state *find(const journal_snapshot &s, dev_t dev, ino_t ino) {
    if (s.slots == 0) return nullptr;
    for (size_t k = slot_of(s, dev, ino); s.index[k] != 0; k = (k + 1) & (s.slots - 1)) {
        const journal_file_state &f = s.files[s.index[k] - 1];
        if (f.dev == dev && f.ino == ino) return &f;
    }
    return nullptr;
}

// ROOT/ID into path, which holds 64 bytes.
void join(char *path, const char *root, const char *machine) {
    const size_t n = strlen(root);
    memcpy(path, root, n);
    path[n] = '/';
    memcpy(path + n + 1, machine, SD_ID128_STRING_MAX);
}

}  // namespace

int take_snapshot(journal_snapshot *s, bool note_readable) {
    s->count = 0;
    s->readable = 0;
    s->unlistable = 0;
    const bool reads_all = note_readable && file_modes_do_not_bind();
    // libsystemd keeps the machine id once it has read it.
    char machine[SD_ID128_STRING_MAX];
    sd_id128_t id;
    const bool have_id = sd_id128_get_machine(&id) >= 0;
    if (have_id) sd_id128_to_string(id, machine);
    for (const char *root : JOURNAL_ROOTS) {
        if (look_into(root, note_readable, reads_all, s) < 0) return -1;
        if (!have_id) continue;
        char path[64];
        join(path, root, machine);
        if (look_into(path, note_readable, reads_all, s) < 0) return -1;
    }
    // Fitted to its files: freeing a block of 64 KiB or more makes malloc
    // consolidate its free lists, which costs the journal library's own
    // allocations more than the listing itself.
    if (s->count > 0 && s->count < s->capacity) {
        void *fitted = realloc(s->files, s->count * sizeof(journal_file_state));
        if (fitted != nullptr) {
            s->files = static_cast<journal_file_state *>(fitted);
            s->capacity = s->count;
        }
    }
    return build_index(s);
}

void free_snapshot(journal_snapshot *s) {
    free(s->files);
    free(s->index);
    *s = journal_snapshot();
}

bool journal_changed(const journal_snapshot &before, const journal_snapshot &after) {
    for (size_t i = 0; i < before.count; i++) {
        const journal_file_state &was = before.files[i];
        const journal_file_state *now = find(after, was.dev, was.ino);
        if (now == nullptr || now->size < was.size) return true;
        if (was.archived && now->blocks < was.blocks) return true;
    }
    return false;
}

size_t files_not_open(const journal_snapshot &s) {
    if (s.readable == 0) return 0;
    const int fds = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool *seen = static_cast<bool *>(calloc(s.count, sizeof(bool)));
    if (fds < 0 || seen == nullptr) {
        if (fds >= 0) close(fds);
        free(seen);
        return 0;  // nothing to say without a view of our descriptors
    }
    size_t open_files = 0;
    (void)for_each_entry(fds, [&](const char *name) {
        struct stat st;
        if (name[0] == '.' || fstatat(fds, name, &st, 0) != 0) return 0;
        const journal_file_state *f = find(s, st.st_dev, st.st_ino);
        if (f != nullptr && f->readable && !seen[f - s.files]) {
            seen[f - s.files] = true;
            open_files++;
        }
        return 0;
    });
    close(fds);
    free(seen);
    return s.readable - open_files;
}
