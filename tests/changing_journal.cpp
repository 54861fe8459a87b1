// Linked with --wrap=sd_journal_open_files_fd, --wrap=sd_journal_open_files,
// --wrap=sd_journal_get_data and --wrap=sd_journal_enumerate_data into a
// copy of the command line and into a test: right after the K-th field
// request of a walk, one journal file is changed the way journald or a
// vacuum changes it, while the walk has it mapped. A request is a
// sd_journal_get_data call, or an enumeration step that returns one of the
// fields a line shows (MESSAGE, SYSLOG_IDENTIFIER, _COMM), so that K counts
// the same fields whichever way they are read.
// PIDJOURNAL_CHANGE_AT="K MODE PATH[,PATH...]"; MODE is
// - vacuum: the file unlinked, then deallocated (a hole over all of it), as
//   journald's vacuum does;
// - truncate: the file cut to 4 KiB;
// - rotate: a copy of the file appears beside it, as a new journal file;
// - archive-cut: the file renamed as an archive and cut to the end of its
//   last object, as journald 252 gives back an archive's unused space;
// - archive-punch: the same, with holes over the unused space instead;
// - mid-append: the type of the file's last entry object zeroed, as a
//   reader can meet an entry journald is still writing, and put back when
//   the next walk starts, as the append is done by then; the header counts
//   one more object, as journald's allocation for the append made it;
// - damage: the type zeroed, never put back, the header left alone;
// - mid-link, mid-link-id: the count of entries of the file's newest
//   MESSAGE (SYSLOG_IDENTIFIER) data object zeroed while its first entry
//   stays, as journald leaves it for a moment while it links the entry that
//   brought it, and put back when the next walk starts;
// - mid-header: when the journal is first opened, the offset of the tail
//   entry in the header of PATH zeroed, its times left, as journald leaves
//   a new file's header for a moment while it links its first entry (the
//   journal library refuses the file then, from 254 on), and put back at
//   request K of a walk, as journald is done by then;
// - gap: a copy of PATH (kept outside the journal) appears as gap.journal
//   in the journal when the journal is opened, after the query's listing,
//   and is vacuumed at request K;
// and the first walk changes the first PATH, the second walk the second, and
// so on, until the list is used up.
// Linked with --wrap=syscall too: PIDJOURNAL_FAIL_LISTINGS=N makes the first
// N folder listings (getdents64) break off with EIO, -1 every one.
// Linked with --wrap=openat and --wrap=openat64 too:
// PIDJOURNAL_GONE_AT_OPEN="MODE NAME" makes the file NAME of a folder go
// right before it is opened by that name, as a vacuum can between a listing
// of the folder and the open of what it listed; MODE is
// - unlink: the file unlinked, so that the folder changed too;
// - enoent: the open answers ENOENT, as it does when the name went, and the
//   folder stays as it was, at every open;
// - rename, as "rename NAME VICTIM[,VICTIM...]": at the k-th open of NAME
//   (one a listing), the k-th VICTIM of the folder is renamed as journald
//   archives a file at a rotation, so that that listing may miss it.
#include <fcntl.h>
#include <sys/syscall.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/sandbox.h"

extern "C" long __real_syscall(long number, ...);
extern "C" int __real_openat(int dir, const char *name, int flags, ...);
extern "C" int __real_openat64(int dir, const char *name, int flags, ...);
extern "C" int __real_sd_journal_open_files_fd(sd_journal **j, int fds[], unsigned n, int flags);
extern "C" int __real_sd_journal_open_files(sd_journal **j, const char **paths, int flags);
extern "C" int __real_sd_journal_get_data(sd_journal *j, const char *field, const void **data,
                                          size_t *size);
extern "C" int __real_sd_journal_enumerate_data(sd_journal *j, const void **data, size_t *size);

namespace {

// Walks since PIDJOURNAL_CHANGE_AT took its value, and requests in this one.
int walks = 0;
int requests = 0;
std::string counted_for;

const std::string GAP_FILE = std::string(PERSISTENT_DIR) + "/gap.journal";

uint64_t le64(const std::string &bytes, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--) v = v << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return v;
}

// Renames the file as journald archives it, sets its arena to the end of
// its last object, and gives back the space after that end: cut, or holes.
void archive(const std::string &path, bool cut) {
    const std::string bytes = read_file(path);
    const uint64_t header_size = le64(bytes, 88), tail = le64(bytes, 136);
    const uint64_t end = tail + ((le64(bytes, tail + 8) + 7) & ~uint64_t{7});
    const std::string archived = path.substr(0, path.size() - 8) + "@0123-4567-89ab.journal";
    const uint64_t arena = end - header_size;
    unsigned char field[8];
    for (int i = 0; i < 8; i++) field[i] = static_cast<unsigned char>(arena >> (8 * i));
    const int fd = open(path.c_str(), O_RDWR);
    const off_t size = static_cast<off_t>(bytes.size());
    const off_t page = static_cast<off_t>((end + 4095) & ~uint64_t{4095});
    if (fd < 0 || rename(path.c_str(), archived.c_str()) != 0 || pwrite(fd, field, 8, 96) != 8 ||
        (cut ? ftruncate(fd, static_cast<off_t>(end))
         : page < size
             ? fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, page, size - page)
             : 0) != 0 ||
        close(fd) != 0)
        _exit(124);
}

// Where an unfinished append zeroed bytes, and what they were: -1, none.
std::string unfinished_path;
off_t unfinished_at = -1;
std::string unfinished_bytes;

// The offset of the last object of the file that `is` takes (journal
// objects follow one another from the header's end, 8-byte aligned, each
// with its type in its first byte and its size in bytes 8 to 15); 0, none.
template <typename Is>
uint64_t last_object(const std::string &bytes, Is is) {
    const uint64_t tail = le64(bytes, 136);
    uint64_t last = 0;
    for (uint64_t at = le64(bytes, 88); at <= tail && at + 16 <= bytes.size();) {
        if (is(at)) last = at;
        const uint64_t size = le64(bytes, at + 8);
        if (size == 0) break;
        at += (size + 7) & ~uint64_t{7};
    }
    return last;
}

void write_at(const std::string &path, off_t at, const std::string &bytes) {
    const int fd = open(path.c_str(), O_RDWR);
    if (fd < 0 ||
        pwrite(fd, bytes.data(), bytes.size(), at) != static_cast<ssize_t>(bytes.size()) ||
        close(fd) != 0)
        _exit(124);
}

// Zeroes `count` bytes at `at`, to be put back by finish_append().
void unfinish(const std::string &path, const std::string &bytes, uint64_t at, size_t count) {
    if (at == 0) _exit(124);
    unfinished_path = path;
    unfinished_at = static_cast<off_t>(at);
    unfinished_bytes = bytes.substr(at, count);
    write_at(path, unfinished_at, std::string(count, '\0'));
}

// Zeroes the type of the last entry object; `allocated` counts one more
// object in the header.
void zero_last_entry_type(const std::string &path, bool allocated) {
    constexpr char OBJECT_ENTRY = 3;
    const std::string bytes = read_file(path);
    unfinish(path, bytes,
             last_object(bytes, [&](uint64_t at) { return bytes[at] == OBJECT_ENTRY; }), 1);
    if (!allocated) return;
    std::string objects = bytes.substr(144, 8);
    for (char &c : objects)
        if (++c != 0) break;
    write_at(path, 144, objects);
}

// Zeroes the count of entries of the newest data object of `field`, which
// must not be compressed.
void unlink_newest_data(const std::string &path, const std::string &field) {
    constexpr char OBJECT_DATA = 1;
    constexpr unsigned char COMPACT = 0x10;
    const std::string bytes = read_file(path);
    const uint64_t payload = (static_cast<unsigned char>(bytes.at(12)) & COMPACT) ? 72 : 64;
    const std::string prefix = field + "=";
    const uint64_t data = last_object(bytes, [&](uint64_t at) {
        return bytes[at] == OBJECT_DATA && bytes[at + 1] == 0 &&
               bytes.compare(at + payload, prefix.size(), prefix) == 0;
    });
    unfinish(path, bytes, data + 56, 8);
}

void finish_append() {
    if (unfinished_at < 0) return;
    write_at(unfinished_path, unfinished_at, unfinished_bytes);
    unfinished_at = -1;
}

void vacuum(const std::string &path) {
    const int fd = open(path.c_str(), O_RDWR);
    const off_t size = fd >= 0 ? lseek(fd, 0, SEEK_END) : -1;
    if (fd < 0 || unlink(path.c_str()) != 0 ||
        fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, size) != 0 || close(fd) != 0)
        _exit(124);
}

void change(const std::string &mode, const std::string &path) {
    if (mode == "vacuum") {
        vacuum(path);
    } else if (mode == "truncate") {
        if (truncate(path.c_str(), 4096) != 0) _exit(124);
    } else if (mode == "rotate") {
        write_file(path + ".rotated.journal", read_file(path));
    } else if (mode == "archive-cut" || mode == "archive-punch") {
        archive(path, mode == "archive-cut");
    } else if (mode == "mid-append" || mode == "damage") {
        zero_last_entry_type(path, mode == "mid-append");
    } else if (mode == "mid-link" || mode == "mid-link-id") {
        unlink_newest_data(path, mode == "mid-link" ? "MESSAGE" : "SYSLOG_IDENTIFIER");
    } else if (mode == "gap") {
        vacuum(GAP_FILE);
    } else {
        _exit(124);
    }
}

// The path this walk changes, if the list has one left.
bool path_of_this_walk(const char *paths, std::string *path) {
    const char *p = paths;
    for (int w = 1; w < walks && p != nullptr; w++)
        p = strchr(p, ',') ? strchr(p, ',') + 1 : nullptr;
    if (p == nullptr || *p == '\0') return false;
    const char *end = strchr(p, ',');
    *path = end != nullptr ? std::string(p, end) : std::string(p);
    return true;
}

}  // namespace

namespace {

// Each open of the journal starts a walk.
void walk_starts() {
    const char *how = getenv("PIDJOURNAL_CHANGE_AT");
    if (how != nullptr) {
        // A new value starts afresh: what an earlier one left unfinished
        // belongs to files made again since.
        if (counted_for != how) walks = 0, unfinished_at = -1;
        counted_for = how;
        walks++;
    }
    requests = 0;
    int at = 0;
    char mode[16], paths[4096];
    std::string path;
    if (how == nullptr || sscanf(how, "%d %15s %4095s", &at, mode, paths) != 3) return;
    if (strcmp(mode, "gap") == 0 && path_of_this_walk(paths, &path))
        write_file(GAP_FILE, read_file(path));
    const bool header = strcmp(mode, "mid-header") == 0;
    // An append met by the walk before is done by now.
    if (strncmp(mode, "mid-", 4) == 0 && !header) finish_append();
    constexpr uint64_t TAIL_ENTRY_OFFSET_AT = 264;
    if (header && walks == 1 && path_of_this_walk(paths, &path))
        unfinish(path, read_file(path), TAIL_ENTRY_OFFSET_AT, 8);
}

}  // namespace

// Where the journal library takes descriptors, and where it opens the
// files through /proc/self/fd instead.
extern "C" int __wrap_sd_journal_open_files_fd(sd_journal **j, int fds[], unsigned n, int flags) {
    walk_starts();
    return __real_sd_journal_open_files_fd(j, fds, n, flags);
}

extern "C" int __wrap_sd_journal_open_files(sd_journal **j, const char **paths, int flags) {
    walk_starts();
    return __real_sd_journal_open_files(j, paths, flags);
}

namespace {

// Counts a request, and changes the file after the chosen one.
void requested() {
    const char *how = getenv("PIDJOURNAL_CHANGE_AT");
    int at = 0;
    char mode[16], paths[4096];
    if (how == nullptr || sscanf(how, "%d %15s %4095s", &at, mode, paths) != 3 || ++requests != at)
        return;
    std::string path;
    if (strcmp(mode, "mid-header") == 0)
        finish_append();
    else if (path_of_this_walk(paths, &path))
        change(mode, path);
}

bool shown_field(const void *data, size_t size) {
    for (const char *name : {"MESSAGE=", "SYSLOG_IDENTIFIER=", "_COMM="}) {
        const size_t n = strlen(name);
        if (size >= n && memcmp(data, name, n) == 0) return true;
    }
    return false;
}

}  // namespace

extern "C" int __wrap_sd_journal_get_data(sd_journal *j, const char *field, const void **data,
                                          size_t *size) {
    const int r = __real_sd_journal_get_data(j, field, data, size);
    requested();
    return r;
}

extern "C" int __wrap_sd_journal_enumerate_data(sd_journal *j, const void **data, size_t *size) {
    const int r = __real_sd_journal_enumerate_data(j, data, size);
    if (r > 0 && shown_field(*data, *size)) requested();
    return r;
}

extern "C" long __wrap_syscall(long number, ...) {
    va_list args;
    va_start(args, number);
    const long a = va_arg(args, long), b = va_arg(args, long), c = va_arg(args, long);
    va_end(args);
    static int listings = 0;
    const char *fail = getenv("PIDJOURNAL_FAIL_LISTINGS");
    if (number == SYS_getdents64 && fail != nullptr &&
        (atoi(fail) < 0 || listings++ < atoi(fail))) {
        errno = EIO;
        return -1;
    }
    return __real_syscall(number, a, b, c);
}

namespace {

// Renames the k-th of the comma-separated victims, in dir, as journald
// archives an active file; k counts the opens of the case's NAME, from a
// new value of the variable on.
void rename_victim(int dir, const std::string &how, const char *victims) {
    static std::string renamed_for;
    static int opens = 0;
    if (how != renamed_for) renamed_for = how, opens = 0;
    const char *v = victims;
    for (int k = opens++; k > 0 && v != nullptr; k--) {
        v = strchr(v, ',');
        if (v != nullptr) v++;
    }
    if (v == nullptr) return;
    const std::string victim(v, strcspn(v, ","));
    const std::string archived = victim.substr(0, victim.size() - 8) + "@0123-4567-89ab.journal";
    if (renameat(dir, victim.c_str(), dir, archived.c_str()) != 0) _exit(124);
}

// Whether the open of name is to fail with ENOENT.
bool gone_before_open(int dir, const char *name) {
    const char *how = getenv("PIDJOURNAL_GONE_AT_OPEN");
    char mode[16], gone[256], victims[1024];
    const int fields = how == nullptr ? 0 : sscanf(how, "%15s %255s %1023s", mode, gone, victims);
    if (fields < 2 || strcmp(gone, name) != 0) return false;
    if (strcmp(mode, "enoent") == 0) return true;
    if (strcmp(mode, "rename") == 0 && fields == 3) {
        rename_victim(dir, how, victims);
        return false;
    }
    if (strcmp(mode, "unlink") != 0 || (unlinkat(dir, name, 0) != 0 && errno != ENOENT)) _exit(124);
    return false;
}

bool takes_mode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

// Fails with ENOENT where the case has the file go before it is opened,
// else opens it with real.
int open_unless_gone(int (*real)(int, const char *, int, ...), int dir, const char *name, int flags,
                     int mode) {
    if (gone_before_open(dir, name)) {
        errno = ENOENT;
        return -1;
    }
    return real(dir, name, flags, mode);
}

}  // namespace

// Both names: a 32-bit build with 64-bit offsets calls openat64.
extern "C" int __wrap_openat(int dir, const char *name, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const int mode = takes_mode(flags) ? va_arg(ap, int) : 0;
    va_end(ap);
    return open_unless_gone(__real_openat, dir, name, flags, mode);
}

extern "C" int __wrap_openat64(int dir, const char *name, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const int mode = takes_mode(flags) ? va_arg(ap, int) : 0;
    va_end(ap);
    return open_unless_gone(__real_openat64, dir, name, flags, mode);
}
