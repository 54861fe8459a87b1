// Prints the journal of the process id given on the command line.
#include <pidjournal.h>

#include <iostream>
#include <memory>
#include <string>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " PID\n";
        return 2;
    }
    // The text is the caller's; journal_free releases it however we leave.
    std::unique_ptr<char, decltype(&journal_free)> text(journal_get_by_pid(std::stoi(argv[1])),
                                                        &journal_free);
    if (!text) {
        std::cerr << "out of memory\n";
        return 1;
    }
    std::cout << text.get();
    return 0;
}
