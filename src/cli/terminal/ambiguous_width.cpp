/*
 * Scans text for a character that terminals may draw one or two columns wide, and stops at the
 * first. ASCII is skipped in blocks, the rest is decoded by utf8proc, and one-column characters
 * are put to is_ambiguous(), which a build macro binds to utf8proc or to the table.
 */
#include "ambiguous_width.h"

#include <utf8proc.h>

#include <cstddef>
#include <cstring>

namespace {

constexpr size_t ASCII_BLOCK = 64;

bool is_ascii_block(const unsigned char *s) {
    uint64_t any = 0;
    for (size_t k = 0; k < ASCII_BLOCK; k += sizeof(uint64_t)) {
        uint64_t word;
        // Copied, since s + k need not be aligned for a 64-bit read.
        memcpy(&word, s + k, sizeof word);
        any |= word;
    }
    // A single byte of 0x80 or more among the 64 leaves its top bit set in the OR.
    return (any & 0x8080808080808080ULL) == 0;
}

#ifdef PIDJOURNAL_AMBIGUOUS_TABLE
struct code_range {
    uint32_t first, last;
};

// Unicode's own list, made at build time from the release's unicode-data.
constexpr code_range AMBIGUOUS[] = {
#include "ambiguous_ranges.inc"
};
#endif

}  // namespace

#ifdef PIDJOURNAL_AMBIGUOUS_TABLE
// Binary search over [lo, hi): the ranges must be sorted and disjoint, and both their ends count
// as inside.
bool is_ambiguous_by_table(uint32_t cp) {
    size_t lo = 0, hi = sizeof AMBIGUOUS / sizeof AMBIGUOUS[0];
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (cp < AMBIGUOUS[mid].first)
            hi = mid;
        else if (cp > AMBIGUOUS[mid].last)
            lo = mid + 1;
        else
            return true;
    }
    return false;
}
#endif

bool is_ambiguous(uint32_t cp) {
#ifdef PIDJOURNAL_HAVE_CHARWIDTH_AMBIGUOUS
    return utf8proc_charwidth_ambiguous(static_cast<utf8proc_int32_t>(cp));
#else
    return is_ambiguous_by_table(cp);
#endif
}

bool has_ambiguous(const char *text, size_t n) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    for (size_t i = 0; i < n;) {
        // ASCII, most of a journal, a block of eight words at a time.
        if (i + ASCII_BLOCK <= n && is_ascii_block(s + i)) {
            i += ASCII_BLOCK;
            continue;
        }
        if (s[i] < 0x80) {
            i++;
            continue;
        }
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t len =
            utf8proc_iterate(s + i, static_cast<utf8proc_ssize_t>(n - i < 4 ? n - i : 4), &cp);
        if (len <= 0) {
            // Malformed: a step of one byte still finds a valid character right after it.
            i++;
            continue;
        }
        // A mark (U+FE0F among them) takes no column either way.
        if (utf8proc_charwidth(cp) == 1 && is_ambiguous(static_cast<uint32_t>(cp))) return true;
        i += static_cast<size_t>(len);
    }
    return false;
}
