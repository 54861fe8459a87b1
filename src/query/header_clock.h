// The "[YYYY-MM-DD HH:MM:SS] " header of an entry, in local time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// The header of the last local minute seen. Entries come in bursts and
// mostly forward in time, and local time conversion costs more than
// everything else done per entry, so a minute is converted once and its
// seconds are filled in by hand.
struct header_clock {
    // The cached stretch, [first, last] in seconds since the epoch: a run of
    // seconds of one local minute under one offset from UTC.
    int64_t first = 1;
    int64_t last = 0;
    int first_second = 0;  // the local second of minute of `first`
    char line[40] = "[";
    size_t length = 0;
};

// The header for a realtime in microseconds; *length is set to its size.
// The bytes are those of localtime_r() and strftime("%Y-%m-%d %H:%M:%S"),
// with the fraction of a second dropped; a time that cannot be converted
// gives "[] ".
const char *clock_header(header_clock *clock, uint64_t realtime_usec, size_t *length);
