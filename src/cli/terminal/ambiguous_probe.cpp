#include "ambiguous_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "terminal_modes.h"
#include "write_all.h"

namespace {

// Saves the cursor (on its own: the erasure goes back to that place, so
// it may run only after it), then asks where it is, prints the character,
// asks again, prints a joiner, asks again, then asks what the terminal is:
// its answer comes last, so it ends the wait whether or not the terminal
// reports the cursor.
constexpr char SAVE[] = "\0337";
constexpr char ASK[] = "\033[6n\u00b1\033[6n\u200d\033[6n\033[c";
constexpr int REPORTS = 3;

long long now_ms() {
    struct timespec ts = {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The replies read a byte at a time: "ESC [ row ; column R" for each
// report, then "ESC [ ? ... c". Anything else between them is dropped.
struct replies {
    int state;  // 0 outside a reply, 1 after ESC, 2 inside "ESC ["
    long number, column[REPORTS];
    int reports;
    bool done;
};

void take_byte(replies *r, char c) {
    if (c == '\033') {
        r->state = 1;
        return;
    }
    if (r->state == 1) {
        r->state = c == '[' ? 2 : 0;
        r->number = 0;
        return;
    }
    if (r->state != 2) return;
    if (c >= '0' && c <= '9') {
        if (r->number < 100000) r->number = r->number * 10 + (c - '0');
    } else if (c == ';' || c == '?') {
        r->number = 0;
    } else {
        if (c == 'R' && r->reports < REPORTS) r->column[r->reports++] = r->number;
        if (c == 'c') r->done = true;
        r->state = 0;
    }
}

// The widths the replies to ASK give, read until the last of them came or
// the wait ran out; no byte after the last reply is read.
drawn_widths read_widths(int tty) {
    replies r = {};
    const long long deadline = now_ms() + PROBE_WAIT_MS;
    for (long long left = PROBE_WAIT_MS; left > 0 && !r.done; left = deadline - now_ms()) {
        struct pollfd p = {tty, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char c = 0;
        if (read(tty, &c, 1) != 1) break;
        take_byte(&r, c);
    }
    drawn_widths widths = {0, -1};
    if (r.reports < REPORTS) return widths;
    const long ambiguous = r.column[1] - r.column[0], joiner = r.column[2] - r.column[1];
    if (ambiguous == 1 || ambiguous == 2) widths.ambiguous = static_cast<int>(ambiguous);
    if (joiner == 0 || joiner == 1) widths.joiner = static_cast<int>(joiner);
    return widths;
}

// Whether keys are waiting to be read, typed before the request went out.
bool input_waiting(int tty) {
    int n = 0;
    return ioctl(tty, FIONREAD, &n) != 0 || n > 0;
}

}  // namespace

drawn_widths probe_ambiguous_width(int out_fd) {
    drawn_widths widths = {0, -1};
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return widths;
    // Only the terminal the text goes to: tcgetpgrp() answers only for the
    // caller's controlling terminal, which /dev/tty is. And only from the
    // foreground: a background job that changes the settings is stopped
    // for it. Waiting keys are counted with line editing off, which makes
    // a line not yet ended count too.
    if (tcgetpgrp(out_fd) == getpgrp() && begin_raw_input(tty)) {
        if (!input_waiting(tty)) {
            if (write_all(tty, SAVE, sizeof SAVE - 1) == 0) {
                begin_shown_probe(tty);
                if (write_all(tty, ASK, sizeof ASK - 1) == 0) widths = read_widths(tty);
                end_shown_probe();
            }
        }
        end_raw_input();
    }
    close(tty);
    return widths;
}
