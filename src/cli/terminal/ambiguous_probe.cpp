#include "ambiguous_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "terminal_modes.h"
#include "write_all.h"

namespace {

// Saves the cursor, asks where it is, prints the character, asks again.
constexpr char ASK[] = "\0337\033[6n\u00b1\033[6n";
// Back to the saved place, and the character erased.
constexpr char CLEAR[] = "\0338\033[K";

long long now_ms() {
    struct timespec ts = {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The column of each "ESC [ row ; column R" reply in buf, up to two;
// returns how many were found. Anything else in the input is skipped.
int reply_columns(const char *buf, size_t n, long columns[2]) {
    int found = 0;
    for (size_t i = 0; i + 1 < n && found < 2; i++) {
        if (buf[i] != '\033' || buf[i + 1] != '[') continue;
        size_t k = i + 2;
        while (k < n && buf[k] >= '0' && buf[k] <= '9') k++;
        if (k == i + 2 || k >= n || buf[k] != ';') continue;
        const size_t digits = ++k;
        long column = 0;
        while (k < n && buf[k] >= '0' && buf[k] <= '9' && column < 100000)
            column = column * 10 + (buf[k++] - '0');
        if (k == digits || k >= n || buf[k] != 'R') continue;
        columns[found++] = column;
        i = k;
    }
    return found;
}

// The replies to ASK, read until both came or the wait ran out.
int read_width(int tty) {
    char buf[256];
    size_t used = 0;
    long columns[2] = {0, 0};
    const long long deadline = now_ms() + PROBE_WAIT_MS;
    for (long long left = PROBE_WAIT_MS; left > 0; left = deadline - now_ms()) {
        struct pollfd p = {tty, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = read(tty, buf + used, sizeof buf - used);
        if (n <= 0) break;
        used += static_cast<size_t>(n);
        if (reply_columns(buf, used, columns) == 2) {
            const long width = columns[1] - columns[0];
            return width == 1 || width == 2 ? static_cast<int>(width) : 0;
        }
        if (used == sizeof buf) break;
    }
    return 0;
}

}  // namespace

int probe_ambiguous_width(int out_fd) {
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return 0;
    int width = 0;
    // Only the terminal the text goes to: tcgetpgrp() answers only for the
    // caller's controlling terminal, which /dev/tty is. And only from the
    // foreground: a background job that changes the settings is stopped
    // for it.
    if (tcgetpgrp(out_fd) == getpgrp() && begin_raw_input(tty)) {
        if (write_all(tty, ASK, sizeof ASK - 1) == 0) {
            width = read_width(tty);
            (void)write_all(tty, CLEAR, sizeof CLEAR - 1);
        }
        end_raw_input();
    }
    close(tty);
    return width;
}
