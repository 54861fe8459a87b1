// What a journal file's header says of the file, read with pread() on our
// own descriptor: whether the journal library can open it, and whether it
// still holds every object it names.
#pragma once

#include <sys/types.h>

// The smallest header the journal library reads (up to n_data).
constexpr off_t JOURNAL_HEADER_MIN = 208;

// Whether a file of `size` bytes, open as fd, has a header that the journal
// library should take: its signature, a known state, sizes and offsets
// inside the file, and every object it names. A file that fails it is
// tried alone; one that passes may still be refused.
bool header_looks_whole(int fd, off_t size);

// Whether a file of `size` bytes is one journald has begun and not finished:
// shorter than a header, or a header without its hash tables yet.
bool header_being_made(int fd, off_t size);

// Whether a file of `size` bytes holds every object its header names: the
// end of its last object is within the file.
bool holds_its_objects(int fd, off_t size);

// Whether the header says the file may hold XZ-compressed data (the
// incompatible flag journald sets when it makes a file that compresses
// with XZ); false for a file too short to tell, or not a journal file.
bool header_says_xz(int fd);
