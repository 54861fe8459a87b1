// A thread of its own, with a descriptor table of its own, for one query.
// In a host with other threads, a file the journal library opened or gave
// up cannot be told from the same file held by another thread: matched by
// device and inode, any thread's descriptor makes it look held. In a private
// table every descriptor from 3 on is this query's, and which files the
// journal library holds is known exactly.
#pragma once

// Bit n set: descriptor n (0 to 2) of the query's table was open when the
// query began, so it is the host's, not the journal library's.
using host_descriptors = unsigned;

// Runs fn(arg, the host's descriptors) on a new thread whose descriptor
// table holds only copies of descriptors 0 to 2, waits for it and returns
// true; returns false without running fn where no such thread can be had
// (a kernel before 5.9, a system call filter, no thread left). Signals stay
// off that thread, but for the faults it raises itself, so that no handler
// of the host runs where the host's descriptors are not.
bool run_with_own_descriptors(void (*fn)(void *, host_descriptors), void *arg);

// Runs fn(arg, the host's descriptors) on the calling thread, whose table
// may hold other descriptors of the host too.
void run_on_this_thread(void (*fn)(void *, host_descriptors), void *arg);
