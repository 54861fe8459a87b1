// The width of the terminal the text goes to.
#pragma once

#include <cstddef>

// Columns of the terminal on fd (TIOCGWINSZ); failing that a valid
// COLUMNS; failing that 80.
size_t terminal_columns(int fd);
