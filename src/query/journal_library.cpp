/*
 * Tells which libsystemd behaviour to expect by testing the addresses of two weak functions for
 * null.
 */
#include "journal_library.h"

#include <cstdint>

// LIBSYSTEMD_248 and LIBSYSTEMD_258; never called.
extern "C" __attribute__((weak)) int sd_event_source_set_ratelimit(void *, uint64_t, unsigned);
// Were this not weak, a library without the symbol could keep the program from linking or
// starting.
extern "C" __attribute__((weak)) int sd_pidfd_get_inode_id(int, uint64_t *);

bool library_takes_descriptors() { return sd_event_source_set_ratelimit != nullptr; }

bool library_is_258_or_later() { return sd_pidfd_get_inode_id != nullptr; }
