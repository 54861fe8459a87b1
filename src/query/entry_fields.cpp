#include "entry_fields.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>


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

// Whether the datum is in field form for the name, and then its value.
// Inline with the name's length known: it runs for every item of every
// entry, and the byte after the name rejects most of them.
template <size_t N>
bool is_field(const char *datum, size_t size, const char (&name)[N], const char **value,
              size_t *value_size) {
    constexpr size_t k = N - 1;
    if (size <= k || datum[k] != '=' || memcmp(datum, name, k) != 0) return false;
    *value = datum + k + 1;
    *value_size = size - k - 1;
    return true;
}

// This many bytes of fields that no line shows, in one entry, is where a
// pass can cost more than the requests by name: decoding them costs more
// than the pass saves. (A sum: one addition for each item.)
constexpr size_t LARGE_UNSHOWN = 8192;
// A journal with such fields rarely has them in one entry alone: each pass
// that meets one again makes the window eight times longer.
constexpr unsigned FIRST_WINDOW = 256;
constexpr unsigned LAST_WINDOW = 1u << 18;

void read_next_by_name(field_buffer *buffer) {
    unsigned &w = buffer->by_name_window;
    w = w == 0 ? FIRST_WINDOW : w < LAST_WINDOW ? w * 8 : LAST_WINDOW;
    buffer->by_name_left = w;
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
    if (buffer->by_name_only) return FIELDS_BY_NAME;
    if (buffer->by_name_left > 0) {
        buffer->by_name_left--;
        return FIELDS_BY_NAME;
    }
    sd_journal_restart_data(j);
    const void *datum = nullptr;
    size_t size = 0;
    int r = 0;
    size_t all = 0, shown = 0;
    while (!(fields->message.present && fields->identifier.present) &&
           (r = sd_journal_enumerate_data(j, &datum, &size)) > 0) {
        const char *value = nullptr;
        size_t value_size = 0;
        field_copy *copy = nullptr;
        const char *d = static_cast<const char *>(datum);
        // The first byte leaves one name to compare at most.
        switch (size > 0 ? d[0] : '\0') {
        case 'M':
            if (!fields->message.present && is_field(d, size, "MESSAGE", &value, &value_size)) {
                copy = &fields->message;
                if (value_size > message_limit) value_size = message_limit;
            }
            break;
        case 'S':
            if (!fields->identifier.present &&
                is_field(d, size, "SYSLOG_IDENTIFIER", &value, &value_size))
                copy = &fields->identifier;
            break;
        case '_':
            if (!fields->identifier.present && !fields->comm.present &&
                is_field(d, size, "_COMM", &value, &value_size))
                copy = &fields->comm;
            break;
        default:
            break;
        }
        all += size;
        if (copy != nullptr) {
            shown += size;
            if (keep(buffer, value, value_size, copy) < 0) return FIELDS_OUT_OF_MEMORY;
        }
    }
    // A pass that failed has decoded what it came to, and the entry is read
    // by name all the same: the next ones are read by name straight away.
    if (all - shown >= LARGE_UNSHOWN || r < 0) read_next_by_name(buffer);
    if (r < 0) return r == -ENOMEM ? FIELDS_OUT_OF_MEMORY : FIELDS_FAILED;
    return FIELDS_READ;
}

const char *const RAW_FIELD_NAMES[RAW_FIELD_COUNT] = {
    "PRIORITY", "SYSLOG_IDENTIFIER", "_COMM", "_EXE", "_CMDLINE", "MESSAGE",
};

fields_result read_raw_fields(sd_journal *j, size_t limit, field_buffer *buffer,
                              field_copy (*raw)[RAW_FIELD_COUNT]) {
    for (field_copy &c : *raw) c = field_copy();
    buffer->length = 0;
    sd_journal_restart_data(j);
    const void *datum = nullptr;
    size_t size = 0;
    int r;
    while ((r = sd_journal_enumerate_data(j, &datum, &size)) > 0) {
        const char *d = static_cast<const char *>(datum);
        for (int row = 0; row < RAW_FIELD_COUNT; row++) {
            const char *name = RAW_FIELD_NAMES[row];
            const size_t k = strlen(name);
            if ((*raw)[row].present || size <= k || d[k] != '=' || memcmp(d, name, k) != 0)
                continue;
            if (keep(buffer, d, size < limit ? size : limit, &(*raw)[row]) < 0)
                return FIELDS_OUT_OF_MEMORY;
            break;
        }
    }
    if (r < 0) return r == -ENOMEM ? FIELDS_OUT_OF_MEMORY : FIELDS_FAILED;
    return FIELDS_READ;
}
