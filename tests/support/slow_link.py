#!/usr/bin/env python3
"""A terminal link for the tests, between a terminal and a command.

  slow_link.py [--delay MS] [--drop-replies] -- COMMAND [ARG...]

Runs COMMAND on a pseudo-terminal of its own, as large as the one this
runs on, and copies its output through at once. What is typed (and what
the terminal answers) reaches COMMAND MS milliseconds late, as over a slow
link; with --drop-replies the terminal's answers (escape sequences) never
reach it, as on a terminal that answers nothing. Exits with COMMAND's
status.
"""
import argparse
import fcntl
import os
import pty
import select
import struct
import sys
import termios
import time
import tty


def drop_escapes(data, state):
    """data without its escape sequences; state[0] carries a sequence cut
    between two reads (0 outside, 1 after ESC, 2 inside ESC [)."""
    kept = bytearray()
    for b in data:
        if state[0] == 0:
            if b == 0x1B:
                state[0] = 1
            else:
                kept.append(b)
        elif state[0] == 1:
            state[0] = 2 if b == ord("[") else 0
        elif 0x40 <= b <= 0x7E:
            state[0] = 0
    return bytes(kept)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--delay", type=int, default=0)
    parser.add_argument("--drop-replies", action="store_true")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()

    size = fcntl.ioctl(0, termios.TIOCGWINSZ, struct.pack("HHHH", 0, 0, 0, 0))
    pid, master = pty.fork()
    if pid == 0:
        os.execvp(args.command[0], args.command)
    fcntl.ioctl(master, termios.TIOCSWINSZ, size)
    saved = termios.tcgetattr(0)
    tty.setraw(0)
    pending = []  # (time due, bytes) of input on its way
    state = [0]
    try:
        while True:
            now = time.monotonic()
            while pending and pending[0][0] <= now:
                os.write(master, pending.pop(0)[1])
            timeout = max(0.0, pending[0][0] - now) if pending else None
            ready, _, _ = select.select([0, master], [], [], timeout)
            if master in ready:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    break
                if not data:
                    break
                os.write(1, data)
            if 0 in ready:
                data = os.read(0, 65536)
                if args.drop_replies:
                    data = drop_escapes(data, state)
                if data:
                    pending.append((time.monotonic() + args.delay / 1000.0, data))
    finally:
        termios.tcsetattr(0, termios.TCSANOW, saved)
    _, status = os.waitpid(pid, 0)
    sys.exit(os.waitstatus_to_exitcode(status) if hasattr(os, "waitstatus_to_exitcode") else 0)


if __name__ == "__main__":
    main()
