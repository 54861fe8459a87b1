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
    puts("c host: 1 passed, 0 failed");
    return 0;
}
