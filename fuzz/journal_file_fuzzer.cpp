// Whole queries over a mutated journal file: each input becomes the one
// journal file of the sandbox's local journal. Not run in CI: libsystemd
// itself aborts on some damaged compressed fields (scripts/fuzz-journal
// sorts findings into ours and upstream's).
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "journal_query.h"
#include "support/sandbox.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    enter_journal_sandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    write_file(std::string(PERSISTENT_DIR) + "/fuzz.journal",
               std::string(reinterpret_cast<const char *>(input), size));
    for (int pid : {900, 901, 4242}) {
        char *text = journal_get_by_pid_impl(pid);
        if (text == nullptr) abort();  // only memory exhaustion may give null
        free(text);
    }
    return 0;
}
