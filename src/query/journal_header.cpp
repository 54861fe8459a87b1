/*
 * Judges a journal file from header fields read straight off its descriptor: whether its layout is
 * consistent, whether it is still being set up, whether it counts no entry, and whether its last
 * object fits in a given size. It also notes the counters by which two looks at a file are
 * compared for appends. Reads use pread, which leaves the file offset alone: held_files.cpp
 * compares that offset with its mark.
 */
#include "journal_header.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

// Header fields, little-endian at fixed offsets.
constexpr size_t INCOMPATIBLE_FLAGS_AT = 12;
constexpr unsigned char INCOMPATIBLE_COMPRESSED_XZ = 1;
constexpr size_t STATE_AT = 16;
constexpr size_t HEADER_SIZE_AT = 88;
constexpr size_t ARENA_SIZE_AT = 96;
constexpr size_t DATA_TABLE_AT = 104;
constexpr size_t FIELD_TABLE_AT = 120;
constexpr size_t TAIL_OBJECT_AT = 136;
constexpr size_t OBJECTS_AT = 144;
constexpr size_t ENTRIES_AT = 152;
constexpr size_t TAIL_SEQNUM_AT = 160;
constexpr size_t TAIL_REALTIME_AT = 192;
constexpr size_t TAIL_ENTRY_AT = 264;
constexpr off_t OBJECT_SIZE_AT = 8;
constexpr uint8_t STATE_ONLINE = 1;
constexpr uint8_t STATE_ARCHIVED = 2;

// Builds the value from the highest byte down, whatever the host's byte order: hex bytes 10 01 and
// six zeros give 0x110, or 272.
uint64_t le64(const unsigned char *bytes) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; i--) value = value << 8 | bytes[i];
    return value;
}

// A short read counts as a failure, so a field cut off by the end of the file yields no value.
bool read_le64(int fd, off_t at, uint64_t *value) {
    unsigned char bytes[8];
    if (pread(fd, bytes, sizeof bytes, at) != static_cast<ssize_t>(sizeof bytes)) return false;
    *value = le64(bytes);
    return true;
}

// The header's first JOURNAL_HEADER_MIN bytes, when the file has them and
// starts with a journal file's signature.
bool read_signed_header(int fd, unsigned char (&h)[JOURNAL_HEADER_MIN]) {
    return pread(fd, h, sizeof h, 0) == static_cast<ssize_t>(sizeof h) &&
           memcmp(h, "LPKSHHRH", 8) == 0;
}

// The end of the last object, as journald computes it when it cuts an
// archived file down to its used size.
bool objects_end_within(int fd, uint64_t header_size, uint64_t tail, off_t size) {
    // Without a tail object, the end is that of the header. Otherwise the object's size is rounded
    // up to 8: a tail at 4096 of 61 bytes ends at 4096 + 64 = 4160.
    uint64_t end = header_size;
    if (tail != 0) {
        uint64_t tail_size = 0;
        if (!read_le64(fd, static_cast<off_t>(tail) + OBJECT_SIZE_AT, &tail_size)) return false;
        end = tail + ((tail_size + 7) & ~uint64_t{7});
    }
    return end <= static_cast<uint64_t>(size);
}

// A hash table: an object of the arena with room for its items.
bool table_within(const unsigned char *at, uint64_t header_size, uint64_t end) {
    const uint64_t offset = le64(at), size = le64(at + 8);
    // The offset is held against end before the subtraction, which could otherwise wrap; offset +
    // size could overflow.
    return offset >= header_size && size > 0 && offset % 8 == 0 && offset <= end &&
           size <= end - offset;
}

}  // namespace

bool header_looks_whole(int fd, off_t size) {
    if (size < JOURNAL_HEADER_MIN) return false;
    unsigned char h[JOURNAL_HEADER_MIN];
    if (!read_signed_header(fd, h) || h[STATE_AT] > STATE_ARCHIVED) return false;
    const uint64_t header_size = le64(h + HEADER_SIZE_AT), arena = le64(h + ARENA_SIZE_AT);
    const uint64_t file_size = static_cast<uint64_t>(size);
    // header_size must be known to fit in the file before it is subtracted from its size.
    if (header_size < JOURNAL_HEADER_MIN || header_size > file_size ||
        arena > file_size - header_size)
        return false;
    const uint64_t end = header_size + arena, tail = le64(h + TAIL_OBJECT_AT);
    if (!table_within(h + DATA_TABLE_AT, header_size, end) ||
        !table_within(h + FIELD_TABLE_AT, header_size, end) || tail > end)
        return false;
    return objects_end_within(fd, header_size, tail, size);
}

// Too short for a header, or a table offset still zero. A failed read or another signature gives
// false.
bool header_being_made(int fd, off_t size) {
    if (size < JOURNAL_HEADER_MIN) return true;
    unsigned char h[JOURNAL_HEADER_MIN];
    return read_signed_header(fd, h) &&
           (le64(h + DATA_TABLE_AT) == 0 || le64(h + FIELD_TABLE_AT) == 0);
}

// A header under 272 bytes ends before the tail entry field, so there the entry count alone
// decides.
bool header_counts_no_entry(int fd, off_t size) {
    if (size < JOURNAL_HEADER_MIN) return false;
    unsigned char h[JOURNAL_HEADER_MIN];
    uint64_t tail_entry = 0;
    if (!read_signed_header(fd, h) || le64(h + ENTRIES_AT) != 0) return false;
    // Headers that have the field name no tail entry either.
    return le64(h + HEADER_SIZE_AT) < TAIL_ENTRY_AT + 8 ||
           (read_le64(fd, static_cast<off_t>(TAIL_ENTRY_AT), &tail_entry) && tail_entry == 0);
}

// An unreadable field gives false, which cut_or_unlinked takes as a cut.
bool holds_its_objects(int fd, off_t size) {
    uint64_t header_size = 0, tail = 0;
    if (!read_le64(fd, static_cast<off_t>(HEADER_SIZE_AT), &header_size) ||
        !read_le64(fd, static_cast<off_t>(TAIL_OBJECT_AT), &tail))
        return false;
    return objects_end_within(fd, header_size, tail, size);
}

bool read_header_start(int fd, bool *xz, journal_tail *tail) {
    unsigned char h[JOURNAL_HEADER_MIN];
    const ssize_t n = pread(fd, h, sizeof h, 0);
    const bool journal =
        n >= static_cast<ssize_t>(INCOMPATIBLE_FLAGS_AT + 4) && memcmp(h, "LPKSHHRH", 8) == 0;
    *xz = journal && (h[INCOMPATIBLE_FLAGS_AT] & INCOMPATIBLE_COMPRESSED_XZ) != 0;
    // By now *xz is set, for which 16 bytes are enough; *tail stays untouched unless the full
    // minimum was read.
    if (!journal || n != static_cast<ssize_t>(sizeof h)) return false;
    tail->tail_object = le64(h + TAIL_OBJECT_AT);
    tail->objects = le64(h + OBJECTS_AT);
    tail->entries = le64(h + ENTRIES_AT);
    tail->seqnum = le64(h + TAIL_SEQNUM_AT);
    tail->realtime = le64(h + TAIL_REALTIME_AT);
    tail->online = h[STATE_AT] == STATE_ONLINE;
    return true;
}

// The online flag is left out: a change of state alone is no append.
bool same_appends(const journal_tail &a, const journal_tail &b) {
    return a.tail_object == b.tail_object && a.objects == b.objects && a.entries == b.entries &&
           a.seqnum == b.seqnum && a.realtime == b.realtime;
}
