// The guard against journal files that shrink while mapped.
#include "sigbus_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(SigbusGuard, ReadingPastAShrunkenFileGivesZeros) {
    install_sigbus_guard();
    const long page = sysconf(_SC_PAGESIZE);
    const int fd = memfd_create("shrinking", 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 3 * page), 0);
    char *map = static_cast<char *>(mmap(nullptr, 3 * page, PROT_READ, MAP_SHARED, fd, 0));
    ASSERT_NE(map, MAP_FAILED);
    ASSERT_EQ(pwrite(fd, "kept", 4, 0), 4);
    ASSERT_EQ(pwrite(fd, "gone", 4, 2 * page + 8), 4);
    EXPECT_EQ(map[2 * page + 8], 'g');
    EXPECT_FALSE(sigbus_guard_tripped());
    ASSERT_EQ(ftruncate(fd, page), 0);
    const volatile char *v = map;
    EXPECT_EQ(v[2 * page + 8], 0);
    EXPECT_EQ(v[page + 1], 0);
    EXPECT_TRUE(sigbus_guard_tripped());
    EXPECT_EQ(v[0], 'k');
    munmap(map, 3 * page);
    close(fd);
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
