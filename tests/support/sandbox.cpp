/*
 * Gives the process its own view of the filesystem and fills the journal directories in it.
 * enter_journal_sandbox goes first: it unshares the mount namespace, makes mounts private, covers
 * /run and /var/log with tmpfs, installs the machine id and ends with reset_journal. After that,
 * entries become an export stream, a scratch file and then a journal file, written by
 * systemd-journal-remote. Failures during setup or reset end the process through die, while the
 * helpers that write fixtures throw.
 */
#include "sandbox.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

bool in_user_ns = false;

[[noreturn]] void die(const std::string &what) {
    fprintf(stderr, "journal sandbox: %s: %s\n", what.c_str(), strerror(errno));
    fprintf(stderr, "journal sandbox: these tests need a private mount namespace; failing.\n");
    exit(3);
}

void must(int rc, const std::string &what) {
    if (rc != 0) die(what);
}

void mount_tmpfs(const char *where) {
    must(mount("pidjournal-test", where, "tmpfs", 0, "mode=0755"),
         std::string("tmpfs on ") + where);
}

void mkdirs(const std::string &path) {
    std::string partial;
    std::stringstream ss(path);
    std::string part;
    // For "/run/systemd" the parts are "", "run" and "systemd"; the empty one is skipped, and
    // /run, then /run/systemd are made. A directory that exists already is accepted.
    while (std::getline(ss, part, '/')) {
        if (part.empty()) continue;
        partial += "/" + part;
        if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) die("mkdir " + partial);
    }
}

void write_id_map(const char *file, const std::string &line) {
    int fd = open(file, O_WRONLY);
    // The kernel wants an id map in one write, so a short write counts as a failure and is not
    // continued.
    if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        die(std::string("write ") + file);
    close(fd);
}

void enter_user_namespace() {
    // The ids are read before unshare, since afterwards they show as the overflow id until the
    // maps are written.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    must(unshare(CLONE_NEWUSER | CLONE_NEWNS), "unshare(CLONE_NEWUSER | CLONE_NEWNS)");
    // Without privileges, the kernel refuses gid_map until setgroups is denied.
    write_id_map("/proc/self/setgroups", "deny");
    // Root inside stands for the caller outside, for one id: uid 1000 writes "0 1000 1".
    write_id_map("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    write_id_map("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    in_user_ns = true;
}

// libsystemd reads the machine id from /etc/machine-id. A regular file there
// is covered by a bind mount; when it is missing (or a link) /etc gets an
// overlay whose upper layer holds our id.
void install_machine_id() {
    write_file("/run/pidjournal-machine-id", std::string(MACHINE_ID) + "\n");
    struct stat st;
    // lstat does not follow a link, so a linked machine-id takes the overlay route below.
    if (lstat("/etc/machine-id", &st) == 0 && S_ISREG(st.st_mode)) {
        must(mount("/run/pidjournal-machine-id", "/etc/machine-id", nullptr, MS_BIND, nullptr),
             "bind mount over /etc/machine-id");
        return;
    }
    // An overlay needs its upper and work directories on one filesystem; here both lie on the
    // tmpfs at /run, which must be mounted by now.
    mkdirs("/run/pidjournal-etc/upper");
    mkdirs("/run/pidjournal-etc/work");
    write_file("/run/pidjournal-etc/upper/machine-id", std::string(MACHINE_ID) + "\n");
    must(mount("overlay", "/etc", "overlay", 0,
               "lowerdir=/etc,upperdir=/run/pidjournal-etc/upper,workdir=/run/pidjournal-etc/work"),
         "overlay on /etc for machine-id");
}

}  // namespace

void enter_journal_sandbox() {
    if (geteuid() == 0)
        must(unshare(CLONE_NEWNS), "unshare(CLONE_NEWNS)");
    else
        enter_user_namespace();
    // A new namespace can still share mount propagation with the old one. This has to come before
    // the first mount, or the tmpfs mounts could show up outside.
    must(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), "make / private");
    mount_tmpfs("/run");
    mount_tmpfs("/var/log");
    mkdirs("/run/systemd");
    mkdirs(FIXTURE_DIR);
    install_machine_id();
    reset_journal();
}

bool sandbox_in_user_namespace() { return in_user_ns; }

void reset_journal() {
    for (const char *top : {"/var/log/journal", "/run/log/journal"}) {
        // On the first call nothing is mounted here: EINVAL means no mount point, ENOENT no such
        // path. MNT_DETACH lets the unmount succeed even while files below are still open.
        if (umount2(top, MNT_DETACH) != 0 && errno != EINVAL && errno != ENOENT)
            die(std::string("umount ") + top);
        mkdirs(top);
        mount_tmpfs(top);
    }
    mkdirs(PERSISTENT_DIR);
    mkdirs(VOLATILE_DIR);
}

void add_journal_file(const std::string &name, const std::vector<journal_entry> &entries,
                      const std::string &dir) {
    add_journal_export(name, export_stream(entries), dir);
}

void add_journal_export(const std::string &name, const std::string &stream,
                        const std::string &dir) {
    const std::string input = fixture_path(name + ".export");
    write_file(input, stream);
    const char *remote = "/lib/systemd/systemd-journal-remote";
    const std::string log = fixture_path("remote.log");
    const int rc = run_program(remote, {remote, "--output=" + dir + "/" + name + ".journal", input},
                               {"/dev/null", log});
    // Removed before the result is looked at, so a failed conversion leaves no input behind.
    unlink(input.c_str());
    if (rc != 0)
        throw std::runtime_error("systemd-journal-remote failed for " + name + ": " +
                                 read_file(log));
}

void make_sparse(const std::string &path) {
    const int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    static const char zeros[4096] = {};
    char block[sizeof zeros];
    off_t offset = 0;
    for (ssize_t n; (n = pread(fd, block, sizeof block, offset)) > 0; offset += n) {
        // Only full 4096-byte blocks are punched; a shorter tail stays as it is. KEEP_SIZE holds
        // the file's length, and a punch that fails leaves the content unchanged, so its result is
        // ignored.
        if (n == static_cast<ssize_t>(sizeof block) && memcmp(block, zeros, sizeof block) == 0)
            (void)fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset, n);
    }
    close(fd);
}

void write_sparse_file(const std::string &path, const std::string &content) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    // The full length is set first, so the zero blocks skipped below read back as zeros, even at
    // the end of the file.
    bool written = ftruncate(fd, static_cast<off_t>(content.size())) == 0;
    static const char zeros[4096] = {};
    for (size_t at = 0; written && at < content.size(); at += sizeof zeros) {
        const size_t n = std::min(sizeof zeros, content.size() - at);
        if (memcmp(content.data() + at, zeros, n) == 0) continue;
        written =
            pwrite(fd, content.data() + at, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
    }
    // close stands first in the condition so that it runs after a failed write too.
    if (close(fd) != 0 || !written) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives an empty string, the same as an empty file; sandbox_exec
// treats both as unreadable.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // The flush brings out errors of buffered writes, which the destructor would swallow.
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

std::string fixture_path(const std::string &name) { return std::string(FIXTURE_DIR) + "/" + name; }
