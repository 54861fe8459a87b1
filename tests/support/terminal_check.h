// Checks of what the command line shows on a terminal, shared by the tests
// and the fuzzer: nothing a terminal acts on, and the logged bytes
// recoverable from the escapes.
#pragma once

#include <sys/mman.h>
#include <unistd.h>
#include <utf8proc.h>

#include <clocale>
#include <cstdint>
#include <string>

#include "terminal_layout.h"

// Widths take the C library's into account: every test that lays out text
// runs in a UTF-8 locale, as the command line on a UTF-8 terminal does.
inline const bool UTF8_CTYPE = setlocale(LC_CTYPE, "C.UTF-8") != nullptr;

// A UTF-8 terminal that draws ambiguous characters one column wide, as
// nearly all do, and one that draws them two wide.
constexpr width_rules NARROW_TERMINAL = {true, false, false, false};
constexpr width_rules WIDE_TERMINAL = {true, true, false, false};

// The text without spaces, TABs and LFs: what is left of it whatever the
// rows it was laid out in.
inline std::string without_space(const std::string &s) {
    std::string out;
    for (const char c : s)
        if (c != ' ' && c != '\t' && c != '\n') out.push_back(c);
    return out;
}

// A character that shows nothing or reorders the text around it: format
// characters (bidi controls among them), separators, unassigned ones.
inline bool invisible(uint32_t cp) {
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
        case UTF8PROC_CATEGORY_CN:
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
            return true;
        default:
            return false;
    }
}

// Empty when s is well-formed UTF-8 without a control character but TAB
// and LF, DEL, a C1 control or an invisible character (but a joiner before
// a pictograph); else the fault.
inline std::string terminal_fault(const std::string &s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f)
                return "control byte " + std::to_string(c) + " at " + std::to_string(i);
            i++;
            continue;
        }
        const size_t len = c >= 0xf5 ? 0 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
        if (len == 0 || i + len > s.size()) return "malformed UTF-8 at " + std::to_string(i);
        uint32_t cp = c & (0xff >> (len + 1));
        for (size_t k = 1; k < len; k++) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80)
                return "malformed UTF-8 at " + std::to_string(i);
            cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3f);
        }
        const uint32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return "malformed UTF-8 at " + std::to_string(i);
        // A zero-width joiner is part of the text between pictographs.
        const bool joins_pictographs = cp == 0x200d && i + len < s.size() && [&] {
            utf8proc_int32_t next = 0;
            return utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t *>(s.data()) + i + len,
                                    static_cast<utf8proc_ssize_t>(s.size() - i - len), &next) > 0 &&
                   utf8proc_category(next) == UTF8PROC_CATEGORY_SO;
        }();
        if (cp <= 0x9f || (invisible(cp) && !joins_pictographs))
            return "code point " + std::to_string(cp) + " at " + std::to_string(i);
        i += len;
    }
    return "";
}

inline void append_utf8(std::string *out, uint32_t cp) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
        return;
    }
    const int len = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    out->push_back(static_cast<char>((0xf00 >> len) | cp >> (6 * (len - 1))));
    for (int k = len - 2; k >= 0; k--)
        out->push_back(static_cast<char>(0x80 | (cp >> (6 * k) & 0x3f)));
}

// The logged bytes back from their escaped form: "\\", "\xHH", "\uHHHH"
// and "\UHHHHHHHH" undone, and the indentation after each line break
// taken out.
inline bool unescape(const std::string &s, size_t indent, std::string *out) {
    auto hex = [&](size_t at, size_t n, uint32_t *v) {
        if (at + n > s.size()) return false;
        *v = 0;
        for (size_t i = at; i < at + n; i++) {
            const char c = s[i];
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) return false;
            *v = *v << 4 | static_cast<uint32_t>(d);
        }
        return true;
    };
    out->clear();
    for (size_t i = 0; i < s.size();) {
        uint32_t v = 0;
        if (s[i] == '\n') {
            if (s.compare(i + 1, indent, std::string(indent, ' ')) != 0) return false;
            out->push_back('\n');
            i += 1 + indent;
        } else if (s[i] != '\\') {
            out->push_back(s[i++]);
        } else if (i + 1 < s.size() && s[i + 1] == '\\') {
            out->push_back('\\');
            i += 2;
        } else if (i + 1 < s.size() && s[i + 1] == 'x' && hex(i + 2, 2, &v)) {
            out->push_back(static_cast<char>(v));
            i += 4;
        } else if (i + 1 < s.size() && s[i + 1] == 'u' && hex(i + 2, 4, &v)) {
            append_utf8(out, v);
            i += 6;
        } else if (i + 1 < s.size() && s[i + 1] == 'U' && hex(i + 2, 8, &v)) {
            append_utf8(out, v);
            i += 10;
        } else {
            return false;
        }
    }
    return true;
}

// A value escaped as the command line escapes it for a UTF-8 terminal wide
// enough for every row, continuation rows opening with indent spaces: laid
// out in memory, block after block.
inline std::string escaped(const std::string &value, break_mode mode, size_t indent) {
    static terminal_rows rows;
    rows_open(&rows, SIZE_MAX, NARROW_TERMINAL);
    rows.indent = indent;
    std::string out;
    for (size_t done = 0; done < value.size(); rows.used = 0) {
        done += lay_out_value(&rows, value.data() + done, value.size() - done, mode);
        out.append(rows.data, rows.used);
    }
    return out;
}
