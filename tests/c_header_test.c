/* A plain C host: includes only the public header and links the shared
 * library, so C++ leaking into the header or the ABI shows up here. */
#include <pidjournal.h>
#include <stdio.h>

int main(void) {
    char *text = journal_get_by_pid(0);
    if (text == NULL || text[0] != '\0') {
        fprintf(stderr, "expected an empty text for pid 0\n");
        return 1;
    }
    journal_free(text);
    journal_free(NULL);
    {
        struct journal_status status;
        text = journal_get_by_pid2(0, &status, sizeof status);
        if (text == NULL || text[0] != '\0' || status.size != sizeof status || status.reads != 0 ||
            status.incomplete != 0) {
            fprintf(stderr, "journal_get_by_pid2: expected an empty, whole text for pid 0\n");
            return 1;
        }
        journal_free(text);
        text = journal_get_by_pid2(0, NULL, 0);
        if (text == NULL || text[0] != '\0') {
            fprintf(stderr, "journal_get_by_pid2 without a status: expected an empty text\n");
            return 1;
        }
        journal_free(text);
    }
    puts("c host: 2 passed, 0 failed");
    return 0;
}
