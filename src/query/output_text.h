// A growable NUL-terminated byte string in the malloc heap, kept as three
// separate variables (data, length, capacity) by whoever builds it.
#pragma once

#include <cstddef>
#include <cstring>

// The query stops rendering once the text holds this many bytes.
constexpr size_t OUTPUT_LIMIT = 2000000;
// Largest capacity reached by ordinary growth: OUTPUT_LIMIT plus 64 KiB.
constexpr size_t CAPACITY_CEILING = OUTPUT_LIMIT + 64 * 1024;

// Appends count bytes from src (copied as they are, NUL bytes included) and
// keeps the text NUL-terminated. Returns 0, or -1 when the storage cannot be
// grown; then nothing changes and *data is still valid.
int append_bytes(char **data, size_t *length, size_t *capacity, const void *src, size_t count);

// The three variables as one value, for the query that builds the text.
struct output_text {
    char *data = nullptr;
    size_t length = 0;
    size_t capacity = 0;
};

// append_bytes on an output_text, with the common case that needs no growth
// inlined: it runs several times for every line.
inline int append(output_text *t, const void *src, size_t count) {
    if (count >= t->capacity - t->length)  // would not fit, or no storage yet
        return append_bytes(&t->data, &t->length, &t->capacity, src, count);
    memcpy(t->data + t->length, src, count);
    t->length += count;
    t->data[t->length] = '\0';
    return 0;
}
