#include "journal_query.h"

#include <systemd/sd-journal.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "entry_fields.h"
#include "field_value.h"
#include "files_left_out.h"
#include "header_clock.h"
#include "held_files.h"
#include "journal_library.h"
#include "journal_open.h"
#include "journal_snapshot.h"
#include "output_text.h"
#include "query_result.h"

namespace {

// An entry in the text (query_result.h).
using entry_span = query_entry;

// What the command line asks of a query besides its text.
struct query_options {
    // The entries' spans in the text, for the terminal layout.
    bool want_spans = false;
};

// What a query found besides its text: whether the text is all there is,
// and if not, why. run_query() makes the result's status from it, once.
struct query_report {
    // Entries the journal library could not read (it returned an error
    // other than "no such field"); they are left out of the text whole.
    size_t unreadable = 0;
    // The walk ended on a failed step, so later entries may be missing.
    bool walk_failed = false;
    // Walks discarded because the journal changed under them (a file
    // unlinked or cut, a file the journal library missed, or a change that
    // could not be ruled out), and whether it still changed under the last
    // one. Entries of that walk whose message read back as zeros only are
    // then left out and counted as unreadable.
    int rereads = 0;
    bool journal_changed = false;
    // The journal files seen (each once, by device and inode), those
    // readable, and the journal folders we may not list.
    size_t files_seen = 0;
    size_t files_readable = 0;
    size_t folders_unlistable = 0;
    // Readable files the journal library did not open, by cause (see
    // files_left_out.h); the damaged and unsupported ones are named in
    // left_out_names, each after its kind and ended by a NUL, released
    // with free().
    size_t files_descriptor_limit = 0;
    size_t files_address_space = 0;
    size_t files_damaged = 0;
    size_t files_unsupported = 0;
    char *left_out_names = nullptr;
    size_t left_out_names_length = 0;
    // The text reached the budget and ends with the truncation marker.
    bool truncated = false;
    // Where the entries end: the truncation marker, when there is one,
    // follows from here.
    size_t rendered = 0;
    // One span per entry in the text, oldest first, when they were asked
    // for; released with free().
    entry_span *spans = nullptr;
    size_t span_count = 0;
};

// The public status made from a report; with `read` false nothing was
// read (a pid that is not positive).
// Releases what a report holds (spans and names); the report stays usable.
void free_report(query_report *report) {
    free(report->spans);
    free(report->left_out_names);
    report->spans = nullptr;
    report->left_out_names = nullptr;
    report->span_count = 0;
    report->left_out_names_length = 0;
}

journal_status status_of(const query_report &r, bool read) {
    journal_status s = {};
    s.size = sizeof s;
    if (!read) return s;
    s.reads = static_cast<uint32_t>(r.rereads + 1);
    s.entries_unreadable = r.unreadable;
    // A folder we may not list counts as one file, unreadable, so that the
    // counts alone tell how many of the files are readable.
    s.files_seen = r.files_seen + r.folders_unlistable;
    s.files_unreadable = r.files_seen - r.files_readable + r.folders_unlistable;
    s.files_descriptor_limit = r.files_descriptor_limit;
    s.files_address_space = r.files_address_space;
    s.files_damaged = r.files_damaged;
    s.files_unsupported = r.files_unsupported;
    s.incomplete = (r.unreadable > 0 ? JOURNAL_INCOMPLETE_ENTRIES : 0) |
                   (r.walk_failed ? JOURNAL_INCOMPLETE_WALK_ENDED : 0) |
                   (r.journal_changed ? JOURNAL_INCOMPLETE_CHANGED : 0) |
                   (r.files_descriptor_limit > 0 ? JOURNAL_INCOMPLETE_DESCRIPTORS : 0) |
                   (r.files_address_space > 0 ? JOURNAL_INCOMPLETE_ADDRESS_SPACE : 0);
    s.notes = (r.truncated ? JOURNAL_NOTE_TRUNCATED : 0) |
              (s.files_unreadable > 0 ? JOURNAL_NOTE_UNREADABLE_FILES : 0) |
              (r.files_damaged > 0 ? JOURNAL_NOTE_DAMAGED_FILES : 0) |
              (r.files_unsupported > 0 ? JOURNAL_NOTE_UNSUPPORTED_FILES : 0) |
              (s.files_seen == 0 && !r.journal_changed ? JOURNAL_NOTE_NO_FILES : 0);
    return s;
}

constexpr char TRUNCATION_MARKER[] = "[output truncated]\n";

// Walks in all when the journal changes under them: a vacuum or a cut file
// is a moment's work for journald, so a second walk almost always finds the
// journal still; a third covers a vacuum that follows a rotation at once.
// A journal that changes under every one of them is changing faster than
// any walk can read it, and more walks would only make the caller wait.
constexpr int JOURNAL_READS = 3;

// The wait before a walk that met journald in the middle of an append (an
// entry it was still linking, a file it is making or appending to) is read
// again: time for journald, which may be off the processor, to go on.
constexpr struct timespec JOURNALD_PAUSE = {0, 5 * 1000 * 1000};

// What a field request gave. An absent field is part of an entry's shape
// (the identifier falls back to _COMM, a missing message shows the raw
// fields); any other error means the entry cannot be read as it was logged,
// and rendering it anyway would print a line that was never logged. Memory
// that ran out (a window of the file that could not be mapped) fails the
// whole query.
enum field_result { FIELD_PRESENT, FIELD_ABSENT, FIELD_UNREADABLE, FIELD_OUT_OF_MEMORY };

field_result classify(int r) {
    if (r >= 0) return FIELD_PRESENT;
    if (r == -ENOENT) return FIELD_ABSENT;
    return r == -ENOMEM ? FIELD_OUT_OF_MEMORY : FIELD_UNREADABLE;
}

field_result get_field(sd_journal *j, const char *name, const void **datum, size_t *size) {
    return classify(sd_journal_get_data(j, name, datum, size));
}

char *empty_text() {
    char *t = static_cast<char *>(malloc(1));
    if (t != nullptr) t[0] = '\0';
    return t;
}

// How many of count body bytes still fit in the budget.
size_t within_budget(const output_text *t, size_t count) {
    if (t->length >= OUTPUT_LIMIT) return 0;
    const size_t room = OUTPUT_LIMIT - t->length;
    return count < room ? count : room;
}

// Appends bytes with every NUL turned into a space, so that a reader of the
// NUL-terminated text never sees it end early; *nuls, when given, counts
// them.
int append_without_nul(output_text *t, const void *src, size_t count, size_t *nuls = nullptr) {
    const size_t start = t->length;
    if (append(t, src, count) < 0) return -1;
    char *p = t->data + start;
    char *end = t->data + t->length;
    size_t replaced = 0;
    while ((p = static_cast<char *>(memchr(p, '\0', static_cast<size_t>(end - p)))) != nullptr) {
        *p++ = ' ';
        replaced++;
    }
    if (nuls != nullptr) *nuls = replaced;
    return 0;
}

// Rendering an entry either works, finds the entry unreadable, or runs out
// of memory; the first two leave the text whole, the last fails the query.
enum render_result { RENDERED, UNREADABLE, OUT_OF_MEMORY };

render_result failed(field_result r) {
    return r == FIELD_OUT_OF_MEMORY ? OUT_OF_MEMORY : UNREADABLE;
}

// "[YYYY-MM-DD HH:MM:SS] " in local time; the fraction of a second is dropped.
render_result append_header(sd_journal *j, output_text *t, header_clock *clock, uint64_t *usec) {
    const field_result r = classify(sd_journal_get_realtime_usec(j, usec));
    if (r != FIELD_PRESENT) return failed(r);
    size_t n = 0;
    const char *header = clock_header(clock, *usec, &n);
    return append(t, header, n) < 0 ? OUT_OF_MEMORY : RENDERED;
}

// What an entry's fields leave in doubt until it is known whether the
// journal changed under the walk, or journald was still linking the entry.
struct entry_doubt {
    // The message read back as zeros only, or the message or identifier
    // came back absent (append_body).
    bool suspect = false;
    // SYSLOG_IDENTIFIER came back absent, so the identifier fell back.
    bool fell_back = false;
};

// The identifier is SYSLOG_IDENTIFIER, or _COMM only when the former is
// absent; an empty SYSLOG_IDENTIFIER means no identifier at all. A suspect
// when neither was there.
render_result append_identifier(sd_journal *j, output_text *t, entry_doubt *doubt) {
    const char *name = "SYSLOG_IDENTIFIER";
    const void *datum = nullptr;
    size_t size = 0;
    field_result r = get_field(j, name, &datum, &size);
    if (r == FIELD_ABSENT) {
        doubt->fell_back = true;
        name = "_COMM";
        r = get_field(j, name, &datum, &size);
    }
    doubt->suspect = r == FIELD_ABSENT;
    if (r == FIELD_ABSENT) return RENDERED;
    if (r != FIELD_PRESENT) return failed(r);
    size_t value_size = 0;
    const char *value = field_value(datum, size, name, &value_size);
    if (value == nullptr || value_size == 0) return RENDERED;
    if (append_without_nul(t, value, value_size) < 0 || append(t, ": ", 2) < 0)
        return OUT_OF_MEMORY;
    return RENDERED;
}

// The fields of RAW_FIELD_NAMES, in order, for an entry without a usable
// message. Every field but the first is preceded by a space, whether or not
// earlier ones were present.
render_result append_raw_fields(sd_journal *j, output_text *t) {
    for (int row = 0; row < RAW_FIELD_COUNT; row++) {
        const void *datum = nullptr;
        size_t size = 0;
        const field_result r = get_field(j, RAW_FIELD_NAMES[row], &datum, &size);
        if (r == FIELD_ABSENT) continue;
        if (r != FIELD_PRESENT) return failed(r);
        if (row > 0 && append(t, " ", 1) < 0) return OUT_OF_MEMORY;
        if (append_without_nul(t, datum, within_budget(t, size)) < 0) return OUT_OF_MEMORY;
    }
    return RENDERED;
}

// The message is requested after the identifier has been appended, so its
// datum can go straight into the text without a private copy. *suspect says
// whether the bytes copied were NUL only, or the message was absent: what a
// program may log, and also what a mapping reads once a vacuum has
// deallocated the file under it (some releases then skip the data object
// and answer "no such field"), so the walk's caller decides once it knows
// whether the journal changed. Zeros are judged on the bytes copied: the
// mapping can be zeroed between a look at it and the copy.
render_result append_body(sd_journal *j, output_text *t, entry_doubt *doubt) {
    const void *datum = nullptr;
    size_t size = 0;
    size_t value_size = 0;
    const char *value = nullptr;
    const field_result r = get_field(j, "MESSAGE", &datum, &size);
    if (r == FIELD_PRESENT)
        value = field_value(datum, size, "MESSAGE", &value_size);
    else if (r != FIELD_ABSENT)
        return failed(r);
    if (r == FIELD_ABSENT) doubt->suspect = true;
    if (value == nullptr || value_size == 0) return append_raw_fields(j, t);
    const size_t count = within_budget(t, value_size);
    size_t nuls = 0;
    if (append_without_nul(t, value, count, &nuls) < 0) return OUT_OF_MEMORY;
    doubt->suspect = doubt->suspect || (count > 0 && nuls == count);
    return RENDERED;
}

// The identifier and body out of one pass over the entry's fields, under
// the same rules as the requests by name above: the values were copied out
// of their data by the pass, so the zeros a vacuum leaves are judged on the
// copy, as there on the bytes copied into the text.
render_result append_identifier_of(output_text *t, const field_buffer &buffer,
                                   const entry_fields &f, entry_doubt *doubt) {
    const field_copy &id = f.identifier.present ? f.identifier : f.comm;
    doubt->fell_back = !f.identifier.present;
    doubt->suspect = !id.present;
    if (!id.present || id.size == 0) return RENDERED;
    if (append_without_nul(t, copied_value(buffer, id), id.size) < 0 || append(t, ": ", 2) < 0)
        return OUT_OF_MEMORY;
    return RENDERED;
}

// The raw-field line from the datums the same pass copied: it went over
// every item of an entry without a usable message.
render_result append_raw_fields_of(output_text *t, const field_buffer &buffer,
                                   const entry_fields &f) {
    for (int row = 0; row < RAW_FIELD_COUNT; row++) {
        if (!f.raw[row].present) continue;
        if (row > 0 && append(t, " ", 1) < 0) return OUT_OF_MEMORY;
        const char *datum = copied_value(buffer, f.raw[row]);
        if (append_without_nul(t, datum, within_budget(t, f.raw[row].size)) < 0)
            return OUT_OF_MEMORY;
    }
    return RENDERED;
}

render_result append_body_of(output_text *t, const field_buffer &buffer, const entry_fields &f,
                             entry_doubt *doubt) {
    if (!f.message.present) doubt->suspect = true;
    if (!f.message.present || f.message.size == 0) return append_raw_fields_of(t, buffer, f);
    const size_t count = within_budget(t, f.message.size);
    size_t nuls = 0;
    if (append_without_nul(t, copied_value(buffer, f.message), count, &nuls) < 0)
        return OUT_OF_MEMORY;
    doubt->suspect = doubt->suspect || (count > 0 && nuls == count);
    return RENDERED;
}

// The identifier and body from one pass over the entry's fields; an entry
// the pass cannot read is read field by field, which gives the same text
// wherever the pass can read it.
render_result append_fields(sd_journal *j, output_text *t, field_buffer *buffer, size_t *body,
                            entry_doubt *doubt) {
    entry_fields f;
    const fields_result read = read_entry_fields(j, OUTPUT_LIMIT, buffer, &f);
    if (read == FIELDS_OUT_OF_MEMORY) return OUT_OF_MEMORY;
    render_result r = read == FIELDS_READ ? append_identifier_of(t, *buffer, f, doubt)
                                          : append_identifier(j, t, doubt);
    *body = t->length;
    if (r == RENDERED)
        r = read == FIELDS_READ ? append_body_of(t, *buffer, f, doubt) : append_body(j, t, doubt);
    return r;
}

// The spans of the rendered entries, kept only for a caller that asked.
struct span_list {
    entry_span *items = nullptr;
    size_t count = 0;
    size_t capacity = 0;
};

int push_span(span_list *list, const entry_span &span) {
    if (list->count == list->capacity) {
        const size_t grown = list->capacity == 0 ? 256 : list->capacity * 2;
        void *block = realloc(list->items, grown * sizeof(entry_span));
        if (block == nullptr) return -1;
        list->items = static_cast<entry_span *>(block);
        list->capacity = grown;
    }
    list->items[list->count++] = span;
    return 0;
}

// The newest tail time among the files journald had open for writing as
// listed (journal_tail): journald appends one entry at a time, so an entry
// it was still linking when the walk read it is at that time or later.
// Entries of a clock set back are not told; a file of another writer's
// clock can only make more entries look so.
uint64_t unfinished_from(const journal_snapshot &s) {
    uint64_t newest = 0;
    bool any = false;
    for (size_t i = 0; i < s.count; i++) {
        const journal_file_state &f = s.files[i];
        if (!f.handed || !f.active || !f.tail_known || !f.tail.online) continue;
        if (!any || f.tail.realtime > newest) newest = f.tail.realtime;
        any = true;
    }
    return any ? newest : UINT64_MAX;
}

// Renders one entry as a whole line. An entry that turns out unreadable
// part way leaves nothing behind: what its header and identifier appended
// is taken back. An entry whose message read back as zeros only, or whose
// message or identifier came back absent, goes on the list of suspects,
// [start, start of the next entry). *unfinished says that a field came
// back absent or unreadable from an entry journald may have been linking
// (at or past `unfinished_from`).
render_result render_entry(sd_journal *j, output_text *t, header_clock *clock, field_buffer *fields,
                           uint64_t unfinished_from, span_list *spans, span_list *suspects,
                           bool *unfinished) {
    entry_span span = {t->length, 0, 0, false};
    entry_doubt doubt;
    uint64_t usec = 0;
    render_result r = append_header(j, t, clock, &usec);
    span.body = t->length;
    if (r == RENDERED) r = append_fields(j, t, fields, &span.body, &doubt);
    // Some releases call the field unreadable there instead of absent.
    if ((r == UNREADABLE || (r == RENDERED && (doubt.suspect || doubt.fell_back))) && usec != 0 &&
        usec >= unfinished_from)
        *unfinished = true;
    span.end = t->length;
    span.line_end = r == RENDERED && t->length < OUTPUT_LIMIT;
    if (span.line_end && append(t, "\n", 1) < 0) r = OUT_OF_MEMORY;
    if (r == RENDERED && spans != nullptr && push_span(spans, span) < 0) r = OUT_OF_MEMORY;
    if (r == RENDERED && doubt.suspect &&
        push_span(suspects, {span.start, span.body, t->length, false}) < 0)
        r = OUT_OF_MEMORY;
    if (r == UNREADABLE && t->data != nullptr) {
        t->length = span.start;
        t->data[t->length] = '\0';
    }
    return r;
}

// Takes the suspects out of the text, and their spans out of the list: the
// ranges are in order, as the entries are.
void drop_entries(output_text *t, span_list *spans, const span_list &drop, size_t *rendered) {
    size_t out = drop.items[0].start, in = out;
    for (size_t i = 0; i < drop.count; i++) {
        const entry_span &d = drop.items[i];
        memmove(t->data + out, t->data + in, d.start - in);
        out += d.start - in;
        in = d.end;
    }
    memmove(t->data + out, t->data + in, t->length - in);
    const size_t removed = in - out;
    t->length -= removed;
    t->data[t->length] = '\0';
    *rendered -= removed;
    size_t kept = 0, d = 0, shift = 0;
    for (size_t i = 0; i < spans->count; i++) {
        entry_span s = spans->items[i];
        while (d < drop.count && drop.items[d].end <= s.start)
            shift += drop.items[d].end - drop.items[d].start, d++;
        if (d < drop.count && drop.items[d].start == s.start) continue;
        spans->items[kept++] = {s.start - shift, s.body - shift, s.end - shift, s.line_end};
    }
    spans->count = kept;
}

// One walk over the journal as it is now, into a fresh text, with what it
// found in *walk: the text and spans of the walk, the entries that read
// back as zeros, and what became of the files.
struct walk {
    output_text text;
    span_list spans;
    span_list suspects;
    // A field came back absent from an entry journald may still have been
    // linking (render_entry).
    bool unfinished = false;
    journal_opening opening;
    held_files held;
    files_left_out left_out;
};

void free_walk(walk *w) {
    free(w->text.data);
    free(w->spans.items);
    free(w->suspects.items);
    free(w->left_out.names);
    *w = walk();
}

// Whether a file the journal library reads may hold XZ data: its entries
// are then read by name (field_buffer).
bool holds_xz(const journal_snapshot &s) {
    for (size_t i = 0; i < s.count; i++)
        if (s.files[i].handed && s.files[i].xz) return true;
    return false;
}

// Returns 0, or -1 when memory ran out. A journal that cannot be opened
// for any other reason simply has nothing to show.
int walk_once(int pid, const query_options &options, bool rotation_can_cut_a_walk,
              given_up_files *given_up, journal_snapshot *before, query_report *report, walk *w) {
    sd_journal *j = nullptr;
    if (open_snapshot(before, given_up, &j, &w->opening) < 0) return -1;
    if (j == nullptr) return sort_files_left_out(*before, given_up, &w->left_out);

    char match[64];
    (void)snprintf(match, sizeof match, "_PID=%d", pid);
    int r = sd_journal_add_match(j, match, 0);
    if (r < 0) {
        sd_journal_close(j);
        return r == -ENOMEM ? -1 : 0;
    }
    (void)sd_journal_seek_head(j);

    output_text *t = &w->text;
    header_clock clock;
    field_buffer fields;
    fields.by_name_only = holds_xz(*before);
    const uint64_t newest = unfinished_from(*before);
    render_result rendered = RENDERED;
    while (rendered != OUT_OF_MEMORY && (r = sd_journal_next(j)) > 0 && t->length < OUTPUT_LIMIT) {
        rendered =
            render_entry(j, t, &clock, &fields, newest, options.want_spans ? &w->spans : nullptr,
                         &w->suspects, &w->unfinished);
        if (rendered == UNREADABLE) report->unreadable++;
    }
    free_field_buffer(&fields);
    // Any other failed step ends the walk with the text so far, which the
    // report then calls incomplete; one that ran out of memory fails.
    if (rendered == OUT_OF_MEMORY || r == -ENOMEM) {
        sd_journal_close(j);
        return -1;
    }
    report->walk_failed = r < 0;
    report->rendered = t->length;
    // Judged while the journal library still holds its files open.
    w->held = check_held_files(before, rotation_can_cut_a_walk);
    sd_journal_close(j);
    return sort_files_left_out(*before, given_up, &w->left_out);
}

// Whether the walk must be read again to be trusted.
bool changed_under(const journal_snapshot &before, const walk &w) {
    return w.held.destroyed || before.listing_failed || before.folders_changed ||
           w.opening.changed || w.left_out.changed > 0;
}

// The walk's text as the result, with the marker when it reached the budget.
char *finish(walk *w, const journal_snapshot &before, bool changed, query_report *report) {
    output_text *t = &w->text;
    // Whether the walk stopped at the budget, before any entry is taken
    // out: a text cut there keeps its marker, however short it gets.
    report->truncated = report->rendered >= OUTPUT_LIMIT;
    // Zeros or an absent field under a journal that changed may be a
    // deallocated mapping: those entries are left out and counted. On a
    // still journal they are what was logged.
    if (changed && w->suspects.count > 0) {
        drop_entries(t, &w->spans, w->suspects, &report->rendered);
        report->unreadable += w->suspects.count;
    }
    // Without the marker the text is still whole up to the limit, so a
    // failure here is not worth the result.
    if (report->truncated) (void)append(t, TRUNCATION_MARKER, sizeof TRUNCATION_MARKER - 1);
    char *text = t->data != nullptr ? t->data : empty_text();
    if (text == nullptr) return nullptr;
    t->data = nullptr;
    // A file journald is still making holds nothing yet that can be read:
    // the text may miss what it is about to hold.
    report->journal_changed = changed || w->opening.being_made > 0;
    // A folder that could not be opened for the descriptor limit counts as
    // one file, readable but left out.
    report->files_seen = before.count + before.folders_no_descriptor;
    report->files_readable = before.readable + before.folders_no_descriptor;
    report->folders_unlistable = before.unlistable;
    report->files_descriptor_limit = w->left_out.descriptors;
    report->files_address_space = w->left_out.address_space;
    report->files_damaged = w->left_out.damaged;
    report->files_unsupported = w->left_out.unsupported;
    report->left_out_names = w->left_out.names;
    report->left_out_names_length = w->left_out.names_length;
    w->left_out.names = nullptr;
    report->spans = w->spans.items;
    report->span_count = w->spans.count;
    w->spans.items = nullptr;
    return text;
}

// Tells this query's marks from those of queries on other threads.
unsigned next_token() {
    static std::atomic<unsigned> queries{0};
    const unsigned token = queries.fetch_add(1, std::memory_order_relaxed) & 0xfffff;
    return token == 0 ? 1 : token;
}

// Listings at most for one walk while a name comes or goes under each:
// journald renames its active file and makes a new one at every rotation,
// which is over in a moment; a folder that changes under every look is
// walked all the same, and the walk read again.
constexpr int LISTING_LOOKS = 4;

// A listing that runs while journald renames a file (rotation) may see it
// under neither name; with nothing found at all, a second look settles it.
// A folder that changed while it was listed is looked at again before any
// walk: a listing costs a fraction of a walk, and a walk over a listing
// that may miss a file would only be read again.
int take_listing(journal_snapshot *s, unsigned token) {
    for (int look = 1;; look++) {
        if (take_snapshot(s, token) < 0) return -1;
        const bool none = s->count + s->unlistable + s->folders_no_descriptor == 0;
        const bool again =
            !s->listing_failed && (s->folders_changed ? look < LISTING_LOOKS : none && look == 1);
        if (!again) return 0;
        free_snapshot(s);
        *s = journal_snapshot();
    }
}

char *query(int pid, const query_options &options, query_report *report) {
    const unsigned token = next_token();
    // libsystemd 262 can end a walk early, with no error, when journald
    // rotates under it; a walk that saw a rotation is then read once more.
    const bool rotation_can_cut_a_walk = library_is_258_or_later();
    bool read_after_rotation = false;
    given_up_files given_up;
    for (int read = 1;; read++) {
        journal_snapshot before;
        walk w;
        query_report walked;
        given_up.last_read = read == JOURNAL_READS;
        given_up.met = 0;
        const int walked_once =
            take_listing(&before, token) < 0
                ? -1
                : walk_once(pid, options, rotation_can_cut_a_walk, &given_up, &before, &walked, &w);
        if (walked_once != 0) {
            free_walk(&w);
            free_snapshot(&before);
            return nullptr;
        }
        const bool changed = changed_under(before, w);
        // A rotation loses nothing where the journal library does not cut
        // a walk short for it; where it may, one more read settles it.
        const bool rotation_read =
            rotation_can_cut_a_walk && w.held.rotated && !changed && !read_after_rotation;
        // A file journald is making holds nothing yet: read again, it may
        // hold entries by then.
        const bool journald_busy = w.unfinished || w.opening.being_made > 0 || given_up.met > 0;
        if ((!changed && !rotation_read && !journald_busy) || read == JOURNAL_READS) {
            walked.rereads = read - 1;
            char *text = finish(&w, before, changed, &walked);
            free_walk(&w);
            free_snapshot(&before);
            if (text == nullptr) free_report(&walked);
            *report = walked;
            return text;
        }
        read_after_rotation = read_after_rotation || rotation_read;
        // A file went away or was cut under the walk: what it read there may
        // be zeros, not what was logged. The next walk sees it as it is now.
        // An entry journald was linking reads whole once the link is done,
        // which journald, given the processor a moment, finishes before
        // its next append; one still read so on the last walk was logged
        // so, or journald stood still throughout.
        free_walk(&w);
        free_snapshot(&before);
        if (journald_busy) (void)nanosleep(&JOURNALD_PAUSE, nullptr);
    }
}

char *journal_query_run(int pid, const query_options &options, query_report *report) {
    *report = query_report();
    if (pid <= 0) return empty_text();
    return query(pid, options, report);
}

}  // namespace

char *journal_get_by_pid_impl(int pid) {
    query_report report;
    char *text = journal_query_run(pid, query_options(), &report);
    free_report(&report);
    return text;
}

int run_query(int pid, bool want_entries, query_result *result) {
    *result = query_result();
    query_options options;
    options.want_spans = want_entries;
    query_report report;
    char *text = journal_query_run(pid, options, &report);
    if (text == nullptr) return -1;
    result->text = text;
    result->entries = report.spans;
    result->entry_count = report.span_count;
    result->marker = report.rendered;
    result->status = status_of(report, pid > 0);
    result->refused = report.left_out_names;
    result->refused_length = report.left_out_names_length;
    return 0;
}

void free_result(query_result *result) {
    free(result->text);
    free(result->entries);
    free(result->refused);
    *result = query_result();
}
