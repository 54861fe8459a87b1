// Survives a journal file that shrinks while the journal library has it
// mapped: reading past the new end raises SIGBUS, which would kill us.
#pragma once

// Installs a SIGBUS handler that maps a zero page over the page that
// faulted, so that the library reads zeros there, takes them for a damaged
// object and goes on. Only for a program: it replaces a process-wide handler.
void install_sigbus_guard();

// True once the guard has mapped a page, that is, once the text may be
// missing entries from a shrunken file.
bool sigbus_guard_tripped();
