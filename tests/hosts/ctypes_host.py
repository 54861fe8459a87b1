"""A Python host through ctypes: the installed library against the command line.

Usage: ctypes_host.py LIBRARY PIDJOURNAL PID
"""
import ctypes
import os
import subprocess
import sys
import threading

THREADS = 8
CALLS = 50


def load(path):
    lib = ctypes.CDLL(path)
    # A pointer, not c_char_p: c_char_p would copy the text and lose the
    # pointer that journal_free needs, leaking every result.
    lib.journal_get_by_pid.restype = ctypes.c_void_p
    lib.journal_get_by_pid.argtypes = [ctypes.c_int]
    lib.journal_free.restype = None
    lib.journal_free.argtypes = [ctypes.c_void_p]
    return lib


def query(lib, pid):
    ptr = lib.journal_get_by_pid(pid)
    if not ptr:
        raise MemoryError("journal_get_by_pid returned NULL")
    try:
        return ctypes.string_at(ptr)
    finally:
        lib.journal_free(ptr)


def rss_kib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS")


def hammer(lib, pid, expected):
    results = []
    errors = []

    def worker():
        try:
            for _ in range(CALLS):
                results.append(query(lib, pid))
        except Exception as e:  # reported below, never swallowed
            errors.append(e)

    threads = [threading.Thread(target=worker) for _ in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise errors[0]
    bad = sum(1 for r in results if r != expected)
    return len(results), bad


def main():
    library, tool, pid = sys.argv[1], sys.argv[2], int(sys.argv[3])
    lib = load(library)
    text = query(lib, pid)
    cli = subprocess.run([tool, str(pid)], capture_output=True, check=True).stdout
    results = []

    def check(ok, what):
        results.append(ok)
        print(("ok: " if ok else "FAILED: ") + what)

    check(text == cli and text != b"", "library text equals the command line's")
    check(query(lib, 0) == b"", "pid 0 gives an empty text")

    calls, bad = hammer(lib, pid, text)  # warm-up: allocator arenas, threads
    before = rss_kib()
    for _ in range(3):
        more, more_bad = hammer(lib, pid, text)
        calls += more
        bad += more_bad
    growth = rss_kib() - before
    check(bad == 0, "%d calls from %d threads, %d differing" % (calls, THREADS, bad))
    # Leaking every text (8 KiB blocks) shows here as about 5 MiB of growth.
    # Under qemu-user the emulator's own memory grows with every thread, so
    # there the figure says nothing of ours (valgrind checks leaks instead).
    if os.environ.get("PIDJOURNAL_EMULATED") == "1":
        print("skipped under emulation: RSS growth %d KiB over the last %d calls" % (growth, 3 * THREADS * CALLS))
    else:
        check(growth <= 2048, "RSS growth %d KiB over the last %d calls" % (growth, 3 * THREADS * CALLS))
    failed = results.count(False)
    print("ctypes host: %d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
