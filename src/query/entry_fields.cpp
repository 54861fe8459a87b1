#include "entry_fields.h"

#include <cerrno>
#include <cstdint>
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

// Whether the datum is in field form for the name. Inline with the name's
// length known: it runs for every item of every entry, and the byte after
// the name rejects most of them.
template <size_t N>
bool is_name(const char *datum, size_t size, const char (&name)[N]) {
    constexpr size_t k = N - 1;
    return size > k && datum[k] == '=' && memcmp(datum, name, k) == 0;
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

const char *const RAW_FIELD_NAMES[RAW_FIELD_COUNT] = {
    "PRIORITY", "SYSLOG_IDENTIFIER", "_COMM", "_EXE", "_CMDLINE", "MESSAGE",
};

namespace {

// Rows of RAW_FIELD_NAMES.
enum raw_row { RAW_PRIORITY, RAW_IDENTIFIER, RAW_COMM, RAW_EXE, RAW_CMDLINE, RAW_MESSAGE };

// The row of a datum's name, or -1. The first byte, and for names that
// start with '_' the second, leave one or two names to compare at most.
int row_of(const char *d, size_t size) {
    switch (size > 1 ? d[0] : '\0') {
        case 'M':
            return is_name(d, size, "MESSAGE") ? RAW_MESSAGE : -1;
        case 'S':
            return is_name(d, size, "SYSLOG_IDENTIFIER") ? RAW_IDENTIFIER : -1;
        case 'P':
            return is_name(d, size, "PRIORITY") ? RAW_PRIORITY : -1;
        case '_':
            if (d[1] == 'C')
                return is_name(d, size, "_COMM")      ? RAW_COMM
                       : is_name(d, size, "_CMDLINE") ? RAW_CMDLINE
                                                      : -1;
            return d[1] == 'E' && is_name(d, size, "_EXE") ? RAW_EXE : -1;
        default:
            return -1;
    }
}

// The value of a datum copied whole from its name on.
field_copy value_of(const field_copy &datum, size_t name_length, size_t limit) {
    if (!datum.present) return field_copy();
    const size_t size = datum.size - name_length - 1;
    return {true, datum.offset + name_length + 1, size < limit ? size : limit};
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
    field_copy *raw = fields->raw;
    const void *datum = nullptr;
    size_t size = 0;
    int r = 0;
    // The bytes of the items, and of those a line shows (the message, the
    // identifier, _COMM while there is none).
    size_t all = 0, shown = 0;
    constexpr size_t MESSAGE_NAME = sizeof "MESSAGE";
    while (!(raw[RAW_IDENTIFIER].present && raw[RAW_MESSAGE].size > MESSAGE_NAME) &&
           (r = sd_journal_enumerate_data(j, &datum, &size)) > 0) {
        const char *d = static_cast<const char *>(datum);
        all += size;
        const int row = row_of(d, size);
        if (row < 0 || raw[row].present) continue;
        size_t count = size;
        if (row == RAW_MESSAGE) {
            if (count > MESSAGE_NAME + message_limit) count = MESSAGE_NAME + message_limit;
        } else if (row != RAW_IDENTIFIER && row != RAW_COMM && count > message_limit) {
            count = message_limit;
        }
        if (row != RAW_PRIORITY && row != RAW_EXE && row != RAW_CMDLINE &&
            (row != RAW_COMM || !raw[RAW_IDENTIFIER].present))
            shown += size;
        if (keep(buffer, d, count, &raw[row]) < 0) return FIELDS_OUT_OF_MEMORY;
    }
    // A pass that failed has decoded what it came to, and the entry is read
    // by name all the same: the next ones are read by name straight away.
    if (all - shown >= LARGE_UNSHOWN || r < 0) read_next_by_name(buffer);
    if (r < 0) return r == -ENOMEM ? FIELDS_OUT_OF_MEMORY : FIELDS_FAILED;
    fields->message = value_of(raw[RAW_MESSAGE], MESSAGE_NAME - 1, message_limit);
    fields->identifier = value_of(raw[RAW_IDENTIFIER], sizeof "SYSLOG_IDENTIFIER" - 1, SIZE_MAX);
    fields->comm = value_of(raw[RAW_COMM], sizeof "_COMM" - 1, SIZE_MAX);
    return FIELDS_READ;
}
