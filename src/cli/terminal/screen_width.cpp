/*
 * Tries the terminal, then COLUMNS, then a constant, so the result is never 0.
 */
#include "screen_width.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <cstdlib>

namespace {

constexpr size_t DEFAULT_COLUMNS = 80;
// Wider than any screen; a larger COLUMNS is taken as a mistake.
constexpr long LARGEST_COLUMNS = 100000;

size_t columns_from_environment() {
    const char *s = getenv("COLUMNS");
    // strtol() would let a leading space or sign through; "+80", like "80x" or "0", gives 0,
    // meaning no usable value.
    if (s == nullptr || *s < '0' || *s > '9') return 0;
    errno = 0;
    char *end = nullptr;
    const long value = strtol(s, &end, 10);
    if (errno != 0 || *end != '\0' || value < 1 || value > LARGEST_COLUMNS) return 0;
    return static_cast<size_t>(value);
}

}  // namespace

size_t terminal_columns(int fd) {
    struct winsize ws = {};
    // A terminal whose size was never set can report 0 columns.
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    const size_t from_env = columns_from_environment();
    return from_env > 0 ? from_env : DEFAULT_COLUMNS;
}
