// The entries of a folder, read with getdents64 into a buffer on the stack:
// no allocation, which matters for a query that lists a few folders and
// its own descriptors on every call.
#pragma once

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

enum folder_result { FOLDER_READ = 0, FOLDER_UNREAD = 1, FOLDER_OUT_OF_MEMORY = -1 };

// Calls each(entry) for the entries of the folder open as fd; stops when it
// returns a negative value (FOLDER_OUT_OF_MEMORY). A listing that breaks
// off with an error is FOLDER_UNREAD: the rest of the folder is unknown,
// which is not the same as empty.
template <typename Each>
folder_result for_each_entry(int fd, Each each) {
    alignas(8) char buffer[16384];
    for (;;) {
        const long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n == 0) return FOLDER_READ;
        if (n < 0) return FOLDER_UNREAD;
        for (long at = 0; at < n;) {
            const dirent64 *e = reinterpret_cast<const dirent64 *>(buffer + at);
            at += e->d_reclen;
            if (each(e) < 0) return FOLDER_OUT_OF_MEMORY;
        }
    }
}
