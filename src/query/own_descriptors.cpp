#include "own_descriptors.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef CLOSE_RANGE_UNSHARE
#define CLOSE_RANGE_UNSHARE (1U << 1)
#endif

namespace {

// Enough for the walk and the journal library under the sanitizers too;
// it is only address space until used.
constexpr size_t STACK_SIZE = 1024 * 1024;

struct job {
    void (*fn)(void *, host_descriptors);
    void *arg;
    bool ran;
};

host_descriptors standard_descriptors() {
    host_descriptors open = 0;
    for (int fd = 0; fd < 3; fd++)
        if (fcntl(fd, F_GETFD) >= 0) open |= 1U << fd;
    return open;
}

// One call makes the table private and closes everything from 3 on, so no
// descriptor of the host is held longer than that call: a socket or pipe
// the host closes meanwhile ends as it would have.
bool unshare_descriptors() {
#ifdef __NR_close_range
    return syscall(__NR_close_range, 3U, ~0U, CLOSE_RANGE_UNSHARE) == 0;
#else
    return false;
#endif
}

void *run_job(void *p) {
    job *j = static_cast<job *>(p);
    if (unshare_descriptors()) {
        j->fn(j->arg, standard_descriptors());
        j->ran = true;
    }
    return nullptr;
}

}  // namespace

bool run_with_own_descriptors(void (*fn)(void *, host_descriptors), void *arg) {
    job j = {fn, arg, false};
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    (void)pthread_attr_setstacksize(&attr, STACK_SIZE);
    // The new thread starts with this mask: every signal blocked but the
    // faults, which a blocked signal would turn into the end of the process.
    sigset_t blocked, before;
    sigfillset(&blocked);
    constexpr int FAULTS[] = {SIGBUS, SIGSEGV, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
    for (const int fault : FAULTS) sigdelset(&blocked, fault);
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attr, run_job, &j) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attr);
    if (!started) return false;
    // pthread_join is a cancellation point, and the thread writes into this
    // frame: the caller is not cancelled before it is done.
    int state = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
    pthread_join(thread, nullptr);
    pthread_setcancelstate(state, nullptr);
    return j.ran;
}

void run_on_this_thread(void (*fn)(void *, host_descriptors), void *arg) {
    fn(arg, standard_descriptors());
}
