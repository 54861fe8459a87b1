#include "write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

int write_all(int fd, const char *data, size_t count) {
    while (count > 0) {
        const ssize_t n = write(fd, data, count);
        if (n > 0) {
            data += n;
            count -= static_cast<size_t>(n);
            continue;
        }
        if (n == 0) errno = EIO;  // no progress, and no error to say why
        if (n < 0 && errno == EINTR) continue;
        // A parent may hand us its pipe with O_NONBLOCK set: wait until the
        // reader has made room instead of giving up on a full pipe.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd p = {fd, POLLOUT, 0};
            if (poll(&p, 1, -1) < 0 && errno != EINTR) return -1;
            continue;
        }
        return -1;
    }
    return 0;
}
