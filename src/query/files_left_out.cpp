#include "files_left_out.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace {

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

// Whether the file under its listed path is as the listing saw it.
bool unchanged(const char *path, const journal_file_state &f) {
    struct stat st;
    return stat(path, &st) == 0 && st.st_dev == f.dev && st.st_ino == f.ino && st.st_size == f.size;
}

// A process with a limit on its address space: a file given up may be one
// the journal library could not map.
bool address_space_limited() {
    struct rlimit limit;
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

}  // namespace

bool met_mid_append(given_up_files *given_up, const journal_file_state &f) {
    given_up_files::file_id *seen = nullptr;
    for (size_t i = 0; i < given_up->count && seen == nullptr; i++)
        if (given_up->ids[i].dev == f.dev && given_up->ids[i].ino == f.ino)
            seen = &given_up->ids[i];
    bool mid = true;
    if (seen == nullptr) {
        if (given_up->count < sizeof given_up->ids / sizeof given_up->ids[0])
            given_up->ids[given_up->count++] = {f.dev, f.ino, f.tail_known, f.tail};
    } else if (seen->tail_known && f.tail_known && !same_appends(seen->tail, f.tail)) {
        seen->tail = f.tail;
    } else {
        mid = !given_up->last_read;
    }
    given_up->met += mid;
    return mid;
}

int sort_files_left_out(const journal_snapshot &s, given_up_files *given_up, files_left_out *out) {
    out->descriptors = s.folders_no_descriptor;
    for (size_t i = 0; i < s.count; i++) {
        const journal_file_state &f = s.files[i];
        char kind = f.refused;
        if (f.access == FILE_NO_DESCRIPTOR) out->descriptors++;
        if (f.handed && !f.held) {
            // Given up by the journal library. Unchanged since the listing,
            // it is damaged where the walk reached it, as it will be on the
            // next walk; changed, the change may be why.
            // journald writes an active file through its mapping, which
            // need change neither its size nor its times: given up for the
            // first time, or again after journald appended to it, such a
            // file may have been read in the middle of an append, and is
            // read again before it is called damaged.
            if (!unchanged(path_of(s, f), f) || (f.active && met_mid_append(given_up, f))) {
                out->changed++;
                continue;
            }
            if (address_space_limited()) {
                out->address_space++;
                continue;
            }
            kind = LEFT_OUT_DAMAGED;
        }
        if (kind == LEFT_OUT_DAMAGED)
            out->damaged++;
        else if (kind == LEFT_OUT_UNSUPPORTED)
            out->unsupported++;
        else
            continue;
        if (keep_name(out, kind, path_of(s, f)) < 0) return -1;
    }
    return 0;
}
