// Splits a journal datum ("NAME=value", not NUL-terminated) into its value.
#pragma once

#include <cstddef>

// Returns the address of the value inside datum when the datum is in field
// form for name, and stores the value's size; otherwise returns null and
// leaves *value_size alone.
const char *field_value(const void *datum, size_t size, const char *name, size_t *value_size);
