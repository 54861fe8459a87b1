// Writing the whole text to a descriptor that may be non-blocking.
#pragma once

#include <cstddef>

// Writes count bytes to fd, waiting for room whenever the descriptor is
// non-blocking and full. Returns 0 when everything was written, -1 with
// errno set on a write error.
int write_all(int fd, const char *data, size_t count);
