#include "terminal_modes.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "write_all.h"

namespace {

constexpr char AUTOWRAP_OFF[] = "\033[?7l";
constexpr char AUTOWRAP_ON[] = "\033[?7h";
constexpr int WATCHED[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
// Back to the place the probe saved, and its character erased.
constexpr char PROBE_ERASE[] = "\0338\033[K";

// Read by the signal handler: a descriptor of -1 means the mode is not on.
volatile sig_atomic_t raw_fd = -1;
struct termios saved_input, raw_input;
volatile sig_atomic_t autowrap_fd = -1;
volatile sig_atomic_t probe_fd = -1;

// The probe's character goes first, so that it is gone whatever the
// terminal does with the modes.
void put_modes_back() {
    if (probe_fd >= 0) (void)!write(probe_fd, PROBE_ERASE, sizeof PROBE_ERASE - 1);
    if (raw_fd >= 0) (void)tcsetattr(raw_fd, TCSANOW, &saved_input);
    if (autowrap_fd >= 0) (void)!write(autowrap_fd, AUTOWRAP_ON, sizeof AUTOWRAP_ON - 1);
}

void apply_modes() {
    if (raw_fd >= 0) (void)tcsetattr(raw_fd, TCSANOW, &raw_input);
    if (autowrap_fd >= 0) (void)!write(autowrap_fd, AUTOWRAP_OFF, sizeof AUTOWRAP_OFF - 1);
}

// Raises sig with its default action, set and unblocked by hand rather
// than left to the handler's return (a sanitizer's runtime may sit in
// between); *was keeps the action it replaced.
void raise_by_default(int sig, struct sigaction *was) {
    struct sigaction by_default = {};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    (void)sigaction(sig, &by_default, was);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    (void)sigprocmask(SIG_UNBLOCK, &set, nullptr);
    (void)raise(sig);
    (void)sigprocmask(SIG_BLOCK, &set, nullptr);
}

void on_signal(int sig) {
    const int saved_errno = errno;
    put_modes_back();
    struct sigaction ours = {};
    // A stop comes back here once the shell lets the process go on, with
    // the terminal as it was meanwhile; any other signal ends the process
    // with its usual status, here and now.
    raise_by_default(sig, &ours);
    if (sig == SIGTSTP) {
        (void)sigaction(SIGTSTP, &ours, nullptr);
        apply_modes();
    }
    errno = saved_errno;
}

}  // namespace

void watch_terminal_signals() {
    for (const int sig : WATCHED) {
        struct sigaction old = {};
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action = {};
        action.sa_handler = on_signal;
        action.sa_flags = SA_RESTART;
        sigfillset(&action.sa_mask);
        (void)sigaction(sig, &action, nullptr);
    }
}

bool begin_raw_input(int tty_fd) {
    if (tcgetattr(tty_fd, &saved_input) != 0) return false;
    raw_input = saved_input;
    // Signals stay on: Ctrl-C still ends the process, through the handler.
    raw_input.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw_input.c_cc[VMIN] = 0;
    raw_input.c_cc[VTIME] = 0;
    raw_fd = tty_fd;
    if (tcsetattr(tty_fd, TCSANOW, &raw_input) == 0) return true;
    raw_fd = -1;
    return false;
}

// Each mode is put back before it is marked off: a signal in between puts
// it back once more, which does no harm.
void end_raw_input() {
    if (raw_fd >= 0) (void)tcsetattr(raw_fd, TCSANOW, &saved_input);
    raw_fd = -1;
}

void begin_shown_probe(int tty_fd) { probe_fd = tty_fd; }

void end_shown_probe() {
    if (probe_fd >= 0) (void)write_all(probe_fd, PROBE_ERASE, sizeof PROBE_ERASE - 1);
    probe_fd = -1;
}

int begin_autowrap_off(int fd) {
    autowrap_fd = fd;
    return write_all(fd, AUTOWRAP_OFF, sizeof AUTOWRAP_OFF - 1);
}

int end_autowrap_off() {
    const int result =
        autowrap_fd < 0 ? 0 : write_all(autowrap_fd, AUTOWRAP_ON, sizeof AUTOWRAP_ON - 1);
    autowrap_fd = -1;
    return result;
}
