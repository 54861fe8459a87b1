// sandbox_exec [--export FILE]... [--journal-dir DIR] [--] COMMAND [ARG]...
// Runs COMMAND in a private journal sandbox whose local journal holds one
// journal file per export FILE, or the journal files of DIR (mounted, not
// copied), and exits with COMMAND's status. Used by the shell and Python
// tests and the benchmark.
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sandbox.h"

int main(int argc, char **argv) {
    enter_journal_sandbox();
    int i = 1;
    int files = 0;
    for (; i < argc; i++) {
        if (strcmp(argv[i], "--") == 0) {
            i++;
            break;
        }
        if (strcmp(argv[i], "--journal-dir") == 0 && i + 1 < argc) {
            if (mount(argv[++i], PERSISTENT_DIR, nullptr, MS_BIND | MS_RDONLY, nullptr) != 0) {
                fprintf(stderr, "sandbox_exec: cannot mount %s: %s\n", argv[i], strerror(errno));
                return 125;
            }
            continue;
        }
        if (strcmp(argv[i], "--export") != 0 || i + 1 >= argc) break;
        const std::string stream = read_file(argv[++i]);
        if (stream.empty()) {
            fprintf(stderr, "sandbox_exec: cannot read %s\n", argv[i]);
            return 125;
        }
        add_journal_export("fixture" + std::to_string(files++), stream);
    }
    if (i >= argc) {
        fprintf(
            stderr,
            "usage: sandbox_exec [--export FILE]... [--journal-dir DIR] [--] COMMAND [ARG]...\n");
        return 125;
    }
    execvp(argv[i], argv + i);
    perror("sandbox_exec: exec");
    return 127;
}
