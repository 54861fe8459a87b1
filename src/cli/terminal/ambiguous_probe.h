// Asks the terminal how wide it draws an East Asian Ambiguous character:
// it prints one (U+00B1) between two cursor position requests and reads
// the replies, as editors do to find their ambiguous width. What it
// printed is cleared again.
#pragma once

// How long the terminal has to answer both requests.
constexpr int PROBE_WAIT_MS = 500;

// 1 or 2 columns, or 0 when the terminal gave no answer in time, is not
// the controlling terminal of out_fd, or is not this process's to ask (a
// job in the background). Input typed while it waits is lost.
int probe_ambiguous_width(int out_fd);
