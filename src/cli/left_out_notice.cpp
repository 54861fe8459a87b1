/*
 * Turns a query's record of left-out files into notices: one per refused file, one per limit that
 * was hit.
 */
#include "left_out_notice.h"

#include <cstring>

#include "files_left_out.h"
#include "messages.h"

namespace {

// A file name is shown as text: a byte that a terminal would act on
// becomes '?'.
void printable(const char *name, char *out, size_t size) {
    // Stopping at n + 1 < size keeps a byte for the NUL; a longer name is cut.
    size_t n = 0;
    for (; name[n] != '\0' && n + 1 < size; n++) {
        // Unsigned, so that UTF-8 bytes from 0x80 up don't compare as negative and become '?'.
        const unsigned char c = static_cast<unsigned char>(name[n]);
        out[n] = c < 0x20 || c == 0x7f ? '?' : name[n];
    }
    out[n] = '\0';
}

}  // namespace

void report_refused_files(const query_report &report) {
    for (size_t at = 0; at < report.left_out_names_length;) {
        const char kind = report.left_out_names[at];
        const char *path = report.left_out_names + at + 1;
        char shown[4096];
        printable(path, shown, sizeof shown);
        if (kind == LEFT_OUT_DAMAGED)
            report_damaged_file(shown);
        else
            report_unsupported_file(shown);
        // A record is a kind byte, the path and its NUL: "/a" takes 1 + 2 + 1 = 4 bytes. The step
        // measures path, since shown may be cut.
        at += 1 + strlen(path) + 1;
    }
}

bool report_limited_files(const query_report &report) {
    if (report.files_descriptor_limit > 0)
        report_files_left_out(report.files_descriptor_limit, report.files_readable,
                              "the descriptor limit");
    if (report.files_address_space > 0)
        report_files_left_out(report.files_address_space, report.files_readable,
                              "the address-space limit");
    return report.files_descriptor_limit + report.files_address_space > 0;
}
