// What the loaded journal library does, asked of the library this process
// runs with rather than the one it was built against: each answer is a
// weak reference to a symbol of the release that brought the behaviour, so
// no dlopen and no libdl.
#pragma once

// Whether sd_journal_open_files_fd() takes a descriptor without a path
// (LIBSYSTEMD_248 on; 247 hashes the null path and aborts).
bool library_takes_descriptors();

// Whether a rotation under the walk can end it early without an error
// (libsystemd 258 on), and whether the library keeps a file whose entry
// array is damaged where older ones give it up.
bool library_is_258_or_later();
