/* A host built against the header of version 0.1 (tests/old_header), run
 * against this library: the pair it calls must still be there, under their
 * version node, and behave as before. */
#include <pidjournal.h>
#include <stdio.h>

int main(void) {
    char *text = journal_get_by_pid(0);
    if (text == NULL || text[0] != '\0') {
        fprintf(stderr, "expected an empty text for pid 0\n");
        return 1;
    }
    journal_free(text);
    puts("old header host: 1 passed, 0 failed");
    return 0;
}
