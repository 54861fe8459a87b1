#include "output_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t FIRST_CAPACITY = 8192;
constexpr size_t SECOND_CAPACITY = 16384;

size_t doubled_capped(size_t value) {
    return value > CAPACITY_CEILING / 2 ? CAPACITY_CEILING : value * 2;
}

// 8,192 first, then 16,384 doubling up to the ceiling. A single append that
// needs more than the ceiling gets exactly what it needs, so that one huge
// identifier renders instead of failing the whole query.
size_t next_capacity(size_t capacity, size_t need) {
    size_t value;
    if (capacity == 0) {
        if (need <= FIRST_CAPACITY) return FIRST_CAPACITY;
        value = SECOND_CAPACITY;
    } else {
        value = doubled_capped(capacity);
    }
    while (value < need && value < CAPACITY_CEILING) value = doubled_capped(value);
    return value < need ? need : value;
}

}  // namespace

int append_bytes(char **data, size_t *length, size_t *capacity, const void *src, size_t count) {
    if (count > SIZE_MAX - 1 - *length) return -1;
    const size_t need = *length + count + 1;
    if (need > *capacity) {
        const size_t grown = next_capacity(*capacity, need);
        char *block = static_cast<char *>(realloc(*data, grown));
        if (block == nullptr) return -1;
        *data = block;
        *capacity = grown;
    }
    if (count > 0) memcpy(*data + *length, src, count);
    *length += count;
    (*data)[*length] = '\0';
    return 0;
}
