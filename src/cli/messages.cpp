/*
 * Turns counts, paths and errno values into fixed wording on one of the two standard streams.
 * Help, version and the no-entries line go through stdio's buffer to stdout, so a failed write may
 * show only when stdout_flushed() is called after them; the rest go to stderr. Whether a notice is
 * due, and the exit status, is the callers' decision.
 */
#include "messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Ends both permission notices, so that their advice stays the same.
constexpr char REMEDY[] =
    "run as root, or as a member of the systemd-journal or adm group, to see every entry";

constexpr char INCOMPLETE_WHY[] = "the journal changed while it was read, or is damaged";

}  // namespace

void print_help(const char *name) {
    printf(
        "Usage: %s PID\n"
        "Print what the process with that id has written to the systemd journal:\n"
        "every entry of every boot, oldest first, one line each.\n"
        "On a terminal, long lines are broken into indented rows, and what a terminal\n"
        "would act on or shows nothing is escaped (\\x1b, \\u200b); a pipe or a file\n"
        "gets the bytes as logged (pidjournal PID | cat shows them).\n"
        "\n"
        "  -h, --help     show this help and exit\n"
        "      --version  show the version and exit\n"
        "\n"
        "Exit status:\n"
        " 0  the text was written (possibly empty)\n"
        " 1  out of memory, a write error, or entries that could not be read\n"
        " 2  not exactly one argument, or not a pid from 1 to 2147483647\n"
        "\n"
        "Full documentation: man pidjournal\n",
        name);
}

// PIDJOURNAL_VERSION has to be a string literal: the compiler joins it to the text before it.
void print_version() { puts("pidjournal " PIDJOURNAL_VERSION); }

void print_no_entries() { fputs("-- No entries --\n", stdout); }

void report_usage(const char *name) { fprintf(stderr, "Usage: %s <pid>\n", name); }

void report_invalid_pid() { fputs("Invalid pid\n", stderr); }

void report_out_of_memory() { fputs("Out of memory or error\n", stderr); }

// The errno comes as an argument because calls made before this one, such as freeing the result,
// may change the global.
void report_write_error(int error) {
    fprintf(stderr, "pidjournal: write error: %s\n", strerror(error));
}

void report_no_journal_files() { fputs("No journal files were found on this machine\n", stderr); }

void report_no_file_readable() {
    fprintf(stderr, "No journal file could be read (permission denied): %s\n", REMEDY);
}

void report_files_unreadable(size_t unreadable, size_t files) {
    fprintf(stderr, "%zu of %zu journal files could not be read (permission denied): %s\n",
            unreadable, files, REMEDY);
}

// One line covers both failures: 1 and true print "1 entry could not be read, and the journal not
// to its end".
void report_unreadable_entries(size_t unreadable, bool walk_failed) {
    fprintf(stderr, "%zu %s could not be read%s: %s\n", unreadable,
            unreadable == 1 ? "entry" : "entries",
            walk_failed ? ", and the journal not to its end" : "", INCOMPLETE_WHY);
}

void report_walk_failed() {
    fprintf(stderr, "The journal could not be read to its end: %s\n", INCOMPLETE_WHY);
}

void report_journal_kept_changing(int reads) {
    fprintf(stderr,
            "The journal changed under each of %d reads (a journal file was removed or cut): "
            "the text may be incomplete\n",
            reads);
}

// report_incomplete() passes as readable the files seen less those denied: with 10 seen, 3 denied
// and 2 left out, this says "2 of 7".
void report_files_left_out(size_t left_out, size_t readable, const char *why) {
    fprintf(stderr,
            "%zu of %zu journal files could not be opened (%s): their entries are missing\n",
            left_out, readable, why);
}

// The path is printed as given; report_refused() has already replaced its control bytes with '?'.
void report_damaged_file(const char *path) {
    fprintf(stderr,
            "Journal file %s is damaged and was left out: its entries, if it has any, are not "
            "shown\n",
            path);
}

void report_unsupported_file(const char *path) {
    fprintf(stderr,
            "Journal file %s is of a newer format than this system's journal library reads: its "
            "entries, if it has any, are not shown\n",
            path);
}

// fflush() catches a failure of the bytes still buffered, ferror() one from an earlier write,
// which a later successful flush would hide.
bool stdout_flushed() { return fflush(stdout) == 0 && ferror(stdout) == 0; }
