/* Prints the journal of the process id given on the command line. */
#include <pidjournal.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s PID\n", argv[0]);
        return 2;
    }
    char *text = journal_get_by_pid(atoi(argv[1]));
    if (text == NULL) {
        fputs("out of memory\n", stderr);
        return 1;
    }
    fputs(text, stdout);
    journal_free(text);
    return 0;
}
