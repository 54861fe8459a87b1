#include "journal_snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <systemd/sd-id128.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *JOURNAL_ROOTS[] = {"/run/log/journal", "/var/log/journal"};

bool is_journal_file(const char *name) {
    const size_t n = strlen(name);
    return (n > 8 && strcmp(name + n - 8, ".journal") == 0) ||
           (n > 9 && strcmp(name + n - 9, ".journal~") == 0);
}

// journald renames a file it archives to NAME@SEQNUM-ID.journal, and a file
// it found dirty to NAME@....journal~.
bool archived_name(const char *name) { return strchr(name, '@') != nullptr; }

int push(journal_snapshot *s, const journal_file_state &f) {
    if (s->count == s->capacity) {
        const size_t grown = s->capacity == 0 ? 64 : s->capacity * 2;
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
int look_into(const char *path, bool note_readable, journal_snapshot *s) {
    DIR *dir = opendir(path);
    if (dir == nullptr) return 0;
    int r = 0;
    while (const dirent *e = readdir(dir)) {
        if (!is_journal_file(e->d_name)) continue;
        struct stat st;
        // Gone meanwhile: the next snapshot tells what that means.
        if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        const bool readable =
            note_readable && faccessat(dirfd(dir), e->d_name, R_OK, AT_EACCESS) == 0;
        if ((r = push(s, {st.st_dev, st.st_ino, st.st_size, st.st_blocks, archived_name(e->d_name),
                          readable})) < 0)
            break;
    }
    closedir(dir);
    return r;
}

const journal_file_state *find(const journal_snapshot &s, dev_t dev, ino_t ino) {
    for (size_t i = 0; i < s.count; i++)
        if (s.files[i].dev == dev && s.files[i].ino == ino) return &s.files[i];
    return nullptr;
}

}  // namespace

int take_snapshot(journal_snapshot *s, bool note_readable) {
    s->count = 0;
    char machine[SD_ID128_STRING_MAX];
    sd_id128_t id;
    const bool have_id = sd_id128_get_machine(&id) >= 0;
    if (have_id) sd_id128_to_string(id, machine);
    for (const char *root : JOURNAL_ROOTS) {
        if (look_into(root, note_readable, s) < 0) return -1;
        if (!have_id) continue;
        char path[64];
        (void)snprintf(path, sizeof path, "%s/%s", root, machine);
        if (look_into(path, note_readable, s) < 0) return -1;
    }
    return 0;
}

void free_snapshot(journal_snapshot *s) {
    free(s->files);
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
    // The descriptors this process holds, by the files they name.
    DIR *fds = opendir("/proc/self/fd");
    if (fds == nullptr) return 0;
    size_t readable = 0, open = 0;
    for (size_t i = 0; i < s.count; i++) readable += s.files[i].readable;
    bool *seen = static_cast<bool *>(calloc(s.count > 0 ? s.count : 1, sizeof(bool)));
    if (seen == nullptr) {
        closedir(fds);
        return 0;
    }
    while (const dirent *e = readdir(fds)) {
        struct stat st;
        if (e->d_name[0] == '.' || fstatat(dirfd(fds), e->d_name, &st, 0) != 0) continue;
        for (size_t i = 0; i < s.count; i++) {
            if (!seen[i] && s.files[i].readable && s.files[i].dev == st.st_dev &&
                s.files[i].ino == st.st_ino) {
                seen[i] = true;
                open++;
                break;
            }
        }
    }
    closedir(fds);
    free(seen);
    return readable - open;
}
