// Random entries on a terminal of random width, read off an emulated
// screen: only the entries' own headers (and the truncation notice) start a
// row at column 0, and the emulator never wraps a row itself.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/screen.h"
#include "support/terminal_check.h"
#include "terminal_writer.h"

namespace {

const std::string HEADER = "[2023-11-14 22:13:20] ";
const std::string MARKER = "[output truncated]\n";

// Input: a width byte, a flags byte, then entries split by 0xff, each an
// identifier and a body split by 0xfe. NUL bytes become spaces, as the query
// makes them.
std::string build_text(const uint8_t *in, size_t n, bool truncated, size_t *rendered,
                       std::vector<query_entry> *entries) {
    std::string text;
    std::string part[2];
    int which = 0;
    auto finish = [&]() {
        query_entry e;
        e.start = text.size();
        text += HEADER;
        if (!part[0].empty()) text += part[0] + ": ";
        e.body = text.size();
        text += part[1];
        e.end = text.size();
        e.line_end = true;
        text += "\n";
        entries->push_back(e);
        part[0].clear();
        part[1].clear();
        which = 0;
    };
    for (size_t i = 0; i < n; i++) {
        if (in[i] == 0xff) {
            finish();
        } else if (in[i] == 0xfe && which == 0) {
            which = 1;
        } else {
            part[which].push_back(in[i] == 0 ? ' ' : static_cast<char>(in[i]));
        }
    }
    finish();
    if (truncated) {
        text.pop_back();  // the budget ran out inside the last body
        entries->back().line_end = false;
    }
    *rendered = text.size();
    if (truncated) text += MARKER;
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    if (size < 2 || size > 4096) return 0;
    const size_t width = 3 + input[0] % 230;
    const bool truncated = input[1] & 1;
    size_t rendered = 0;
    std::vector<query_entry> spans;
    const std::string text = build_text(input + 2, size - 2, truncated, &rendered, &spans);

    const int fd = memfd_create("layout", 0);
    if (fd < 0) abort();
    const text_entries entries = {spans.data(), spans.size(), rendered};
    // The emulator draws ambiguous characters narrow: counted either way, no
    // row may reach its last column.
    const width_rules rules = {true, (input[1] & 2) != 0, (input[1] & 4) != 0, (input[1] & 8) != 0};
    if (write_for_terminal(fd, width, rules, text.data(), text.size(), entries) != 0) abort();
    std::string shown(static_cast<size_t>(lseek(fd, 0, SEEK_CUR)), '\0');
    if (pread(fd, &shown[0], shown.size(), 0) != static_cast<ssize_t>(shown.size())) abort();
    close(fd);

    // Counting marks apart fits even a terminal whose tables predate them
    // (libvterm's do some); otherwise such a terminal may draw a row wider
    // than counted, and auto-wrap is off, as the command line has it, so
    // the row is cut rather than wrapped.
    const screen s = show_on_screen(rules.joiners_apart ? shown : "\033[?7l" + shown, width);
    if (rules.joiners_apart && !s.last_column_used.empty()) abort();
    if (s.cursor_row != static_cast<size_t>(std::count(shown.begin(), shown.end(), '\n'))) abort();
    size_t starts = 0;
    for (const std::string &row : s.rows) {
        if (!starts_at_column_0(row)) continue;
        if (row[0] != '[') abort();
        starts++;
    }
    if (starts != spans.size() + (truncated ? 1 : 0)) abort();
    return 0;
}
