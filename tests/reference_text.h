// The text of one pid's journal as a request by name for every field
// renders it (sd_journal_get_data for MESSAGE, SYSLOG_IDENTIFIER, then
// _COMM, then the raw fields), written plainly, for comparison with the
// query's text byte for byte. A request that fails for any reason but an
// absent field (-ENOENT) leaves the entry out; *unreadable counts them.
#pragma once

#include <string>

std::string reference_text(int pid, size_t *unreadable = nullptr);
