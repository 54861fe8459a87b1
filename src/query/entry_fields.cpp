#include "entry_fields.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "field_value.h"

void free_field_buffer(field_buffer *buffer) {
    free(buffer->data);
    *buffer = field_buffer();
}

namespace {

// Copies count bytes to the end of the buffer; the offsets of earlier
// copies stay valid when it grows.
int keep(field_buffer *buffer, const char *value, size_t count, field_copy *copy) {
    if (count > buffer->capacity - buffer->length) {
        size_t grown = buffer->capacity == 0 ? 4096 : buffer->capacity;
        while (grown - buffer->length < count) grown *= 2;
        void *block = realloc(buffer->data, grown);
        if (block == nullptr) return -1;
        buffer->data = static_cast<char *>(block);
        buffer->capacity = grown;
    }
    // A zero-sized copy of an empty value may find no storage yet.
    if (count > 0) memcpy(buffer->data + buffer->length, value, count);
    *copy = {true, buffer->length, count};
    buffer->length += count;
    return 0;
}

// Whether the datum is the field name, and then its value.
bool is_field(const void *datum, size_t size, const char *name, const char **value,
              size_t *value_size) {
    *value = field_value(datum, size, name, value_size);
    return *value != nullptr;
}

}  // namespace

// sd_journal_enumerate_data, not the _available_ variant: that one passes
// over a field it cannot decode (a compression this build lacks, a value
// too large) as if the entry did not have it, where a request by name
// reports the error; an entry shown without such a field would be a line
// that was never logged.
fields_result read_entry_fields(sd_journal *j, size_t message_limit, field_buffer *buffer,
                                entry_fields *fields) {
    *fields = entry_fields();
    buffer->length = 0;
    sd_journal_restart_data(j);
    const void *datum = nullptr;
    size_t size = 0;
    int r = 0;
    while (!(fields->message.present && fields->identifier.present) &&
           (r = sd_journal_enumerate_data(j, &datum, &size)) > 0) {
        const char *value = nullptr;
        size_t value_size = 0;
        field_copy *copy = nullptr;
        // The first byte tells most fields from the three at once.
        const char first = size > 0 ? *static_cast<const char *>(datum) : '\0';
        if (first == 'M' && !fields->message.present &&
            is_field(datum, size, "MESSAGE", &value, &value_size)) {
            copy = &fields->message;
            if (value_size > message_limit) value_size = message_limit;
        } else if (first == 'S' && !fields->identifier.present &&
                   is_field(datum, size, "SYSLOG_IDENTIFIER", &value, &value_size)) {
            copy = &fields->identifier;
        } else if (first == '_' && !fields->identifier.present && !fields->comm.present &&
                   is_field(datum, size, "_COMM", &value, &value_size)) {
            copy = &fields->comm;
        }
        if (copy != nullptr && keep(buffer, value, value_size, copy) < 0)
            return FIELDS_OUT_OF_MEMORY;
    }
    if (r < 0) return r == -ENOMEM ? FIELDS_OUT_OF_MEMORY : FIELDS_FAILED;
    return FIELDS_READ;
}
