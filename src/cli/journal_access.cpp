#include "journal_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <systemd/sd-id128.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "messages.h"

namespace {

bool is_journal_file(const char *name) {
    const size_t n = strlen(name);
    return (n > 8 && strcmp(name + n - 8, ".journal") == 0) ||
           (n > 9 && strcmp(name + n - 9, ".journal~") == 0);
}

// Whether file modes do not stop us (root, as usual): then finding one file
// is enough, and a machine with a thousand files costs no look at each.
bool reads_every_file() {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    const uint32_t wanted = 1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH;
    return (data[0].effective & wanted) != 0;
}

// Counts the journal files of one directory, and those we may not read; a
// directory that exists but cannot be listed counts as one unreadable file.
// With every_file readable it stops at the first file.
void look_into(const char *path, bool every_file, journal_access *access) {
    DIR *dir = opendir(path);
    if (dir == nullptr) {
        if (errno == EACCES || errno == EPERM) {
            access->files++;
            access->unreadable++;
        }
        return;
    }
    while (const dirent *e = readdir(dir)) {
        if (!is_journal_file(e->d_name)) continue;
        access->files++;
        if (every_file) break;
        // A file that vanished meanwhile (rotated or vacuumed) is no
        // file of ours to count; only a denied one is.
        if (faccessat(dirfd(dir), e->d_name, R_OK, AT_EACCESS) == 0) continue;
        if (errno == ENOENT) {
            access->files--;
        } else {
            access->unreadable++;
        }
    }
    closedir(dir);
}

}  // namespace

journal_access check_journal_access() {
    journal_access access = {0, 0};
    const bool every_file = reads_every_file();
    char machine[SD_ID128_STRING_MAX];
    sd_id128_t id;
    const bool have_id = sd_id128_get_machine(&id) >= 0;
    if (have_id) sd_id128_to_string(id, machine);
    // A listing that runs while journald renames a file (rotation) may see
    // it under neither name; with nothing found, a second look settles it.
    for (int look = 0; look < 2 && access.files == 0; look++) {
        access = {0, 0};
        for (const char *root : {"/run/log/journal", "/var/log/journal"}) {
            if (every_file && access.files > 0) break;
            look_into(root, every_file, &access);
            if (!have_id) continue;
            char path[64];
            (void)snprintf(path, sizeof path, "%s/%s", root, machine);
            look_into(path, every_file, &access);
        }
    }
    return access;
}

bool report_journal_access(const journal_access &access, bool entries_shown) {
    if (access.files == 0) {
        // The entries came from some file, whatever a listing raced by
        // rotation and vacuuming saw.
        if (entries_shown) return false;
        report_no_journal_files();
    } else if (access.unreadable == access.files) {
        report_no_file_readable();
    } else if (access.unreadable > 0) {
        report_files_unreadable(access.unreadable, access.files);
    } else {
        return false;
    }
    return true;
}

const char *files_left_out_cause(size_t readable) {
    // Each file holds a descriptor; a few more are the program's own.
    constexpr rlim_t SPARE_DESCRIPTORS = 16;
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        readable + SPARE_DESCRIPTORS > limit.rlim_cur)
        return "the descriptor limit";
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return "the address-space limit";
    return "damaged or cut short";
}
