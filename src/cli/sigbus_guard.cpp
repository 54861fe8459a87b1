#include "sigbus_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace {

volatile sig_atomic_t tripped = 0;
uintptr_t page_size = 4096;
// The page mapped last: should the same page fault again, the zero page did
// not take, and faulting on forever would be worse than the default end.
uintptr_t last_page = 0;

void on_sigbus(int sig, siginfo_t *info, void *) {
    // Only an access past the end of a mapped file is ours to mend; any
    // other bus error (or one sent by kill) keeps its default effect once
    // the handler returns and the access, or nothing, raises it again.
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr) & ~(page_size - 1);
    void *page = reinterpret_cast<void *>(address);
    if (info->si_code != BUS_ADRERR || page == nullptr || address == last_page ||
        mmap(page, page_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
             0) == MAP_FAILED) {
        signal(sig, SIG_DFL);
        if (info->si_code <= 0) raise(sig);
        return;
    }
    last_page = address;
    tripped = 1;
}

}  // namespace

void install_sigbus_guard() {
    const long size = sysconf(_SC_PAGESIZE);
    if (size > 0) page_size = static_cast<uintptr_t>(size);
    struct sigaction action = {};
    action.sa_sigaction = on_sigbus;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    (void)sigaction(SIGBUS, &action, nullptr);
}

bool sigbus_guard_tripped() { return tripped != 0; }
