// Any logged value escaped for a terminal: the result holds nothing a
// terminal acts on, and the value comes back whole from its escapes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/terminal_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    if (size < 1) return 0;
    const break_mode mode = input[0] & 1 ? INDENT_BREAKS : ESCAPE_BREAKS;
    const size_t indent = mode == INDENT_BREAKS ? input[0] >> 1 : 0;
    std::string value(reinterpret_cast<const char *>(input + 1), size - 1);
    // A TAB becomes spaces, which cannot be told apart again.
    for (char &c : value)
        if (c == '\t') c = ' ';
    const std::string shown = escaped(value, mode, indent);
    if (!terminal_fault(shown).empty()) abort();
    if (mode == ESCAPE_BREAKS && shown.find('\n') != std::string::npos) abort();
    std::string back;
    if (!unescape(shown, indent, &back) || back != value) abort();
    return 0;
}
