// The process's descriptor limit, which bounds how many journal files the
// journal library can open at once.
#pragma once

// Raises the soft RLIMIT_NOFILE to the hard limit. Failing to do so is not an
// error: the query then reads what it can open.
void raise_descriptor_limit();
