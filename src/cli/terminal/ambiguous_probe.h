// Asks the terminal how wide it draws an East Asian Ambiguous character
// and a zero width joiner: it prints one (U+00B1) and then the other
// between cursor position requests, fenced by a device attributes request
// (DA1) that every terminal answers, and reads the replies, as editors do
// to find their ambiguous width. What it printed is erased again, on every
// way out.
#pragma once

// How long the terminal has to answer. A terminal answers DA1 at once,
// which ends the wait; the whole wait passes only where nothing answers,
// or on a link slower than this.
constexpr int PROBE_WAIT_MS = 1000;

struct drawn_widths {
    int ambiguous;  // 1 or 2 columns, 0 when not known
    int joiner;     // 0 or 1 column, -1 when not known
};

// Not known when the terminal gave no answer in time, is not the
// controlling terminal of out_fd, is not this process's to ask (a job in
// the background), or has input waiting (keys typed ahead are left for
// the shell, unasked). Only the bytes of the replies are read: what is
// typed in the moment between the request and its last reply is lost.
drawn_widths probe_ambiguous_width(int out_fd);
