// A thread of its own, with a descriptor table of its own, for one query.
// In a host with other threads, a file the journal library opened or gave
// up cannot be told from the same file held by another thread: matched by
// device and inode, any thread's descriptor makes it look held. In a private
// table every descriptor from 3 on is this query's, and which files the
// journal library holds is known exactly.
#pragma once

// Runs fn(arg) on a new thread whose descriptor table holds only copies of
// descriptors 0 to 2, waits for it and returns true; returns false without
// running fn where no such thread can be had (a kernel before 5.9, a system
// call filter, no thread left). Signals stay off that thread, but for the
// faults it raises itself, so that no handler of the host runs where the
// host's descriptors are not.
bool run_with_own_descriptors(void (*fn)(void *), void *arg);

// Whether descriptor fd of the calling thread is a copy of the host's: one
// of 0 to 2 that was open when run_with_own_descriptors made its table.
// False on any other thread.
bool copied_from_host(int fd);
