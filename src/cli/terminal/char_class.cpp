#include "char_class.h"

#include <utf8proc.h>

#include <cwchar>

#include "ambiguous_width.h"

char_class classify_char(uint32_t cp, bool ambiguous_wide) {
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
    // A terminal that measures with the C library draws nothing for a
    // character its tables do not know (tmux does so): shown, it would be
    // lost from the screen and from a copy of it.
    const int libc = wcwidth(static_cast<wchar_t>(cp));
    if (libc < 0) return {CHAR_ESCAPED, 0};
    const int own = utf8proc_charwidth(c);
    const size_t widest = static_cast<size_t>(own > libc ? own : libc);
    switch (utf8proc_get_property(c)->boundclass) {
        case UTF8PROC_BOUNDCLASS_EXTEND:
            // An emoji modifier is drawn apart where the terminal does not
            // join it: counted, a row never runs longer than counted.
            return {CHAR_JOINER, widest >= 2 ? 2u : 0u};
        case UTF8PROC_BOUNDCLASS_V:
        case UTF8PROC_BOUNDCLASS_T:
            return {CHAR_JOINER, 0};
        case UTF8PROC_BOUNDCLASS_SPACINGMARK:
            return {CHAR_JOINER, widest};
        default:
            break;
    }
    if (widest >= 2) return {CHAR_SHOWN, 2};
    return {CHAR_SHOWN, ambiguous_wide && is_ambiguous(cp) ? 2u : 1u};
}
