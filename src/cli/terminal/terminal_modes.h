// Modes the command line changes on its terminal for a while, put back on
// every way out: a normal end, and the signals that end the process or stop
// it (a stopped process gets its modes again when it goes on).
#pragma once

// Watches for those signals; call before changing a mode. A signal the
// caller's shell ignores stays ignored.
void watch_terminal_signals();

// Input on tty_fd without echo and line editing, reads that never wait,
// until end_raw_input(); false when the settings could not be changed.
bool begin_raw_input(int tty_fd);
void end_raw_input();

// The probe's character is on tty_fd's screen until end_shown_probe(),
// which erases it; a signal erases it first thing.
void begin_shown_probe(int tty_fd);
void end_shown_probe();

// Auto-wrap off on fd until end_autowrap_off(): a row drawn wider than it
// was counted is cut at the screen's edge instead of going on at column 0.
// Each returns 0, or -1 with errno set when writing failed.
int begin_autowrap_off(int fd);
int end_autowrap_off();
