// Whether the caller could read this machine's journal files at all: the
// journal library leaves out what it may not read without a word, so an
// empty text would otherwise look like a process that never logged.
#pragma once

#include <cstddef>

struct journal_access {
    size_t files;       // journal files found
    size_t unreadable;  // of them (or of the directories) not readable by us
};

// The counts of a listing of the journal files: those seen, those readable,
// and the folders that could not be listed.
journal_access access_from(size_t files, size_t readable, size_t unlistable);

// Looks through the local machine's journal directories; reads no file.
journal_access check_journal_access();

// Writes the one-line notice when files were missing or unreadable; returns
// true when it wrote one. No file found is no news when the text showed
// entries.
bool report_journal_access(const journal_access &access, bool entries_shown);
