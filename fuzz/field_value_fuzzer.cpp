// field_value against a plain reference: the first byte gives the name's
// length, the name follows (NUL bytes in it become 'A'), the rest is the datum.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "field_value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    if (size == 0) return 0;
    const size_t k = input[0] % 32 < size - 1 ? input[0] % 32 : size - 1;
    std::string name(reinterpret_cast<const char *>(input + 1), k);
    for (char &c : name)
        if (c == '\0') c = 'A';
    // The datum in a block of its own, so reading past it is caught.
    const size_t n = size - 1 - k;
    char *datum = static_cast<char *>(malloc(n ? n : 1));
    std::string(reinterpret_cast<const char *>(input + 1 + k), n).copy(datum, n);

    const std::string d(datum, n);
    const bool match = n >= k + 1 && d.compare(0, k, name) == 0 && d[k] == '=';
    size_t value_size = 0xdead;
    const char *value = field_value(datum, n, name.c_str(), &value_size);
    if (match != (value != nullptr)) abort();
    if (match && (value != datum + k + 1 || value_size != n - k - 1)) abort();
    if (!match && value_size != 0xdead) abort();
    free(datum);
    return 0;
}
