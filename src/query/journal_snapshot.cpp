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

#include "folder_entries.h"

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

// The journal files of one folder; a folder that is not there, or that we
// may not list, holds none that the journal library could open either.
int look_into(const char *path, unsigned char folder, bool reads_all, journal_snapshot *s) {
    const int dir = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        s->unlistable += errno == EACCES || errno == EPERM;
        return 0;
    }
    const int r = for_each_entry(dir, [&](const char *name) {
        const name_kind kind = kind_of(name);
        if (kind == NOT_JOURNAL) return 0;
        struct stat st;
        // Gone meanwhile: the walk is judged on the files it holds.
        if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return 0;
        const bool readable = reads_all || faccessat(dir, name, R_OK, AT_EACCESS) == 0;
        return push(s, {st.st_dev, st.st_ino, st.st_size, st.st_mtim, folder, kind == ACTIVE,
                        readable, false, false, false});
    });
    close(dir);
    if (r == FOLDER_UNREAD) s->listing_failed = true;
    return r == FOLDER_OUT_OF_MEMORY ? -1 : 0;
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
// many slots as files, each the file's position plus one. A file seen
// again through another path (one root a link to the other) is dropped.
int build_index(journal_snapshot *s) {
    size_t slots = 16;
    while (slots < 2 * s->count) slots *= 2;
    s->index = static_cast<size_t *>(calloc(slots, sizeof(size_t)));
    if (s->index == nullptr) return -1;
    s->slots = slots;
    size_t kept = 0;
    s->readable = 0;
    for (size_t i = 0; i < s->count; i++) {
        const journal_file_state f = s->files[i];
        size_t k = slot_of(*s, f.dev, f.ino);
        bool seen = false;
        for (; s->index[k] != 0; k = (k + 1) & (slots - 1)) {
            const journal_file_state &other = s->files[s->index[k] - 1];
            if (other.dev == f.dev && other.ino == f.ino) seen = true;
        }
        if (seen) continue;
        s->files[kept] = f;
        s->index[k] = ++kept;
        s->readable += f.readable;
    }
    s->count = kept;
    return 0;
}

// ROOT/ID into path, which holds 64 bytes.
void join(char *path, const char *root, const char *machine) {
    const size_t n = strlen(root);
    memcpy(path, root, n);
    path[n] = '/';
    memcpy(path + n + 1, machine, SD_ID128_STRING_MAX);
}

// The machine's id as text; libsystemd keeps it once it has read it.
bool machine_id(char *machine) {
    sd_id128_t id;
    if (sd_id128_get_machine(&id) < 0) return false;
    sd_id128_to_string(id, machine);
    return true;
}

}  // namespace

int take_snapshot(journal_snapshot *s) {
    *s = journal_snapshot();
    const bool reads_all = file_modes_do_not_bind();
    char path[64];
    for (unsigned char folder = 0; folder < 4; folder++) {
        if (!snapshot_folder(folder, path)) continue;
        if (look_into(path, folder, reads_all, s) < 0) {
            free_snapshot(s);
            return -1;
        }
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
    if (build_index(s) < 0) {
        free_snapshot(s);
        return -1;
    }
    return 0;
}

void free_snapshot(journal_snapshot *s) {
    free(s->files);
    free(s->index);
    *s = journal_snapshot();
}

journal_file_state *find_file(const journal_snapshot &s, dev_t dev, ino_t ino) {
    if (s.slots == 0) return nullptr;
    for (size_t k = slot_of(s, dev, ino); s.index[k] != 0; k = (k + 1) & (s.slots - 1)) {
        journal_file_state &f = s.files[s.index[k] - 1];
        if (f.dev == dev && f.ino == ino) return &f;
    }
    return nullptr;
}

bool snapshot_folder(unsigned char folder, char *buf) {
    // Each root, then its folder of this machine.
    const char *root = JOURNAL_ROOTS[folder / 2];
    if (folder % 2 == 0) {
        strcpy(buf, root);
        return true;
    }
    char machine[SD_ID128_STRING_MAX];
    if (!machine_id(machine)) return false;
    join(buf, root, machine);
    return true;
}

bool is_journal_name(const char *name) { return kind_of(name) != NOT_JOURNAL; }
