// The guard against journal files that shrink while mapped.
#include "sigbus_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Runs in a child, so that a guard that fails shows as a death by SIGBUS.
int read_past_a_shrunken_file() {
    install_sigbus_guard();
    const long page = sysconf(_SC_PAGESIZE);
    const int fd = memfd_create("shrinking", 0);
    if (fd < 0 || ftruncate(fd, 3 * page) != 0) return 10;
    char *map = static_cast<char *>(mmap(nullptr, 3 * page, PROT_READ, MAP_SHARED, fd, 0));
    if (map == MAP_FAILED) return 11;
    if (pwrite(fd, "kept", 4, 0) != 4 || pwrite(fd, "gone", 4, 2 * page + 8) != 4) return 12;
    if (map[2 * page + 8] != 'g' || sigbus_guard_tripped()) return 13;
    if (ftruncate(fd, page) != 0) return 14;
    const volatile char *v = map;
    if (v[2 * page + 8] != 0 || v[page + 1] != 0) return 15;
    if (!sigbus_guard_tripped() || v[0] != 'k') return 16;
    return 0;
}

TEST(SigbusGuard, ReadingPastAShrunkenFileGivesZeros) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(read_past_a_shrunken_file());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // qemu-user for 32-bit ARM does not let a handler map over the page it
    // faulted on: the guard then gives up rather than fault forever.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS &&
        getenv("PIDJOURNAL_EMULATED") != nullptr)
        GTEST_SKIP() << "this emulator does not let a handler mend a bus error";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A bus error that no shrunken file explains (here one sent by a signal)
// still ends the program as it would without the guard.
TEST(SigbusGuard, OtherBusErrorsStillEndTheProgram) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        install_sigbus_guard();
        raise(SIGBUS);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) << status;
}

}  // namespace
