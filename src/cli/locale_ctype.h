// The character set the person's terminal expects.
#pragma once

// Sets the locale's character classes (LC_CTYPE) from the environment, as
// a program that shows text must, and says whether its character set is
// UTF-8. Call it once, before anything reads the locale.
bool set_ctype_from_environment();
