#include "char_class.h"

#include <utf8proc.h>

namespace {

// Whether a width-1 character may be drawn two columns wide. utf8proc
// 2.10 and later knows East Asian Ambiguous widths; without that, any
// non-ASCII character may be one, and counting it as 2 keeps a row from
// ever running longer than counted.
bool maybe_wide(uint32_t cp) {
#ifdef PIDJOURNAL_HAVE_CHARWIDTH_AMBIGUOUS
    return utf8proc_charwidth_ambiguous(static_cast<utf8proc_int32_t>(cp));
#else
    return cp >= 0x80;
#endif
}

}  // namespace

char_class classify_char(uint32_t cp, bool emoji_style) {
    const utf8proc_int32_t c = static_cast<utf8proc_int32_t>(cp);
    switch (utf8proc_category(c)) {
        case UTF8PROC_CATEGORY_CN:  // unassigned and noncharacters
        case UTF8PROC_CATEGORY_CC:  // C0 and C1 controls
        case UTF8PROC_CATEGORY_CF:  // zero-width, bidi marks, tags, soft hyphen
        case UTF8PROC_CATEGORY_CS:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
            return {CHAR_ESCAPED, 0};
        default:
            break;
    }
    const int width = utf8proc_charwidth(c);
    // A terminal whose tables predate a mark draws it as a character of its
    // own (libvterm does so with U+FE25): counted as one column, a row
    // never runs longer than counted.
    if (width <= 0) return {CHAR_MARK, 1};
    if (width == 1 && (emoji_style || maybe_wide(cp))) return {CHAR_SHOWN, 2};
    return {CHAR_SHOWN, static_cast<size_t>(width)};
}
