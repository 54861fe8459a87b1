/*
 * Finds a field's value inside its datum without copying: "A=xy" asked for "A" gives "xy", size 2.
 */
#include "field_value.h"

#include <cstring>

const char *field_value(const void *datum, size_t size, const char *name, size_t *value_size) {
    const size_t k = strlen(name);
    if (size < k + 1) return nullptr;
    const char *bytes = static_cast<const char *>(datum);
    if (memcmp(bytes, name, k) != 0 || bytes[k] != '=') return nullptr;
    *value_size = size - k - 1;
    return bytes + k + 1;
}
