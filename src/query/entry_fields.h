// The fields an entry line shows, read in one pass over the entry's data.
#pragma once

#include <systemd/sd-journal.h>

#include <cstddef>

// Where the copies of one entry's values go: kept by the walk and reused
// for every entry, so that a pass allocates only to grow it. It also keeps
// how many of the next entries are to be read by name (see BY_NAME), or
// whether all of them are: where a file may hold XZ data, the journal
// library's check of a name decodes into a buffer of the file's that one
// pass over a large field grows for good, and from then on every request
// by name decodes each XZ field whole.
struct field_buffer {
    char *data = nullptr;
    size_t length = 0;
    size_t capacity = 0;
    unsigned by_name_left = 0;
    unsigned by_name_window = 0;
    bool by_name_only = false;
};

void free_field_buffer(field_buffer *buffer);

// A value copied out of its datum, which the journal library reuses on its
// next call. `present`: the entry has the field (its value may be empty).
struct field_copy {
    bool present = false;
    size_t offset = 0;  // into the buffer
    size_t size = 0;
};

// The fields of the raw-field line, in its order.
constexpr int RAW_FIELD_COUNT = 6;
extern const char *const RAW_FIELD_NAMES[RAW_FIELD_COUNT];

// The first MESSAGE, SYSLOG_IDENTIFIER and _COMM of an entry, as a request
// for each by name finds them: both walk the entry's items in the same
// order. The message is copied up to `message_limit` bytes (no text takes
// more). `raw` holds the first datum (name, "=", value) of each raw field,
// in the order of RAW_FIELD_NAMES, each but the identifier and _COMM up to
// `message_limit` bytes: whole wherever the raw-field line is shown, as the
// pass then goes over every item (it stops only at a message that is not
// empty, once it has the identifier).
struct entry_fields {
    field_copy message;
    field_copy identifier;
    field_copy comm;
    field_copy raw[RAW_FIELD_COUNT];
};

// READ: *fields holds the entry's values. FAILED: the journal library could
// not decode one of the items the pass came to; the entry must then be read
// field by field, where a request skips what the pass could not. BY_NAME:
// no pass was made; read the entry field by field. A pass decodes each
// compressed field it comes to, where a request by name decodes only enough
// of it to compare the name: once a pass has met large fields that no line
// shows, or has failed, the next entries are read by name, for a window
// that grows each time a pass meets one again. OUT_OF_MEMORY: the buffer
// could not grow, or the journal library ran out of memory.
enum fields_result { FIELDS_READ, FIELDS_FAILED, FIELDS_BY_NAME, FIELDS_OUT_OF_MEMORY };

fields_result read_entry_fields(sd_journal *j, size_t message_limit, field_buffer *buffer,
                                entry_fields *fields);

// The value of a field read by read_entry_fields, valid until the next pass.
inline const char *copied_value(const field_buffer &buffer, const field_copy &copy) {
    return buffer.data + copy.offset;
}
