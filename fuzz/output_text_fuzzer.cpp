// Random sequences of appends to one output text; after each, the text must
// equal a plain reference and keep every invariant of its growth rule.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "output_text.h"

namespace {

bool allowed_capacity(size_t capacity, size_t need) {
    if (capacity == 8192 || capacity == CAPACITY_CEILING) return true;
    for (size_t c = 16384; c <= 1024 * 1024; c *= 2)
        if (capacity == c) return true;
    return capacity > CAPACITY_CEILING && capacity == need;  // one append beyond the ceiling
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    char *data = nullptr;
    size_t length = 0, capacity = 0;
    std::string reference;
    // Each step: two bytes of count (scaled so a few steps can pass the
    // ceiling), then up to 16 bytes of content, repeated to fill the count.
    for (size_t pos = 0; pos + 2 <= size && reference.size() < 3 * 1024 * 1024;) {
        size_t count = static_cast<size_t>(input[pos]) | static_cast<size_t>(input[pos + 1]) << 8;
        if (count & 0x8000) count = (count & 0x7fff) * 97;
        pos += 2;
        std::string piece(count, pos < size ? static_cast<char>(input[pos]) : '\0');
        for (size_t i = 0; i < count && i < 16 && pos + i < size; i++)
            piece[i] = static_cast<char>(input[pos + i]);
        const size_t old_capacity = capacity;
        if (append_bytes(&data, &length, &capacity, piece.data(), piece.size()) != 0) abort();
        reference += piece;
        if (length != reference.size() || length + 1 > capacity || data[length] != '\0') abort();
        if (capacity != old_capacity && !allowed_capacity(capacity, length + 1)) abort();
        if (memcmp(data + length - count, piece.data(), count) != 0) abort();
        pos += count < 16 ? count : 16;
    }
    // Growth moved the earlier bytes; all of them must have come along.
    if (length > 0 && memcmp(data, reference.data(), length) != 0) abort();
    free(data);
    return 0;
}
