// What a journal file's header says of the file, read with pread() on our
// own descriptor: whether the journal library can open it, and whether it
// still holds every object it names.
#pragma once

#include <sys/types.h>

#include <cstdint>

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

// Whether a file of `size` bytes has a journal header that counts no entry
// and names no tail entry: a file journald is making, or has made and not
// yet linked a first entry into, so that no reader can find an entry in it.
bool header_counts_no_entry(int fd, off_t size);

// Whether a file of `size` bytes holds every object its header names: the
// end of its last object is within the file.
bool holds_its_objects(int fd, off_t size);

// Where journald's appends to a file stand, as its header says. journald
// moves the tail object and the counts as it allocates, before an append
// is written in full, and sets the tail entry's time before it links the
// entry to its fields' data: an entry at or past the tail time may be one
// that was still being linked when it was read, with a field that reads
// back as absent until the link is done.
struct journal_tail {
    uint64_t tail_object;
    uint64_t objects;
    uint64_t entries;
    uint64_t seqnum;
    uint64_t realtime;  // of the tail entry
    bool online;        // journald has it open for writing
};

// Reads the start of a journal file's header, in one pread(): *xz says
// whether the file may hold XZ-compressed data (the incompatible flag
// journald sets when it makes a file that compresses with XZ), false for a
// file too short to tell or not a journal file; returns whether *tail was
// read too.
bool read_header_start(int fd, bool *xz, journal_tail *tail);

// Whether two readings show no append between them.
bool same_appends(const journal_tail &a, const journal_tail &b);
