#!/usr/bin/env python3
"""Deterministic journal export streams for benchmarks and big-input tests.

gen_journal.py --entries N --target PID:COUNT [--target PID:COUNT]...
               [--files F] [--boots B] [--seed S] [--big-field BYTES] OUT_PREFIX

Writes F export streams OUT_PREFIX.0.export ... with N entries in all, of
which COUNT belong to each target PID, spread evenly and interleaved with
many other processes over B boots.
Entries carry about 20 fields like journald's own; a share has no
SYSLOG_IDENTIFIER and a few have no MESSAGE. --big-field gives each target
entry a field of that many bytes, of its own, that no line shows, stored
before the message (large enough to be compressed). Use '-' as OUT_PREFIX with
--files 1 to write to standard output.
"""
import argparse
import random
import resource
import sys

WORDS = ("connection request worker started stopped failed retry timeout cache "
         "config loaded session user client server socket queue job task done "
         "error warning notice listening accepted closed reading writing flush "
         "sync disk memory pressure update check health ok unit service").split()
COMMS = ["nginx", "postgres", "sshd", "cron", "dockerd", "python3", "node", "java",
         "redis-server", "systemd-resolve", "chronyd", "rsyslogd", "app-worker"]


def message(rng, low=40, high=200):
    size = rng.randint(low, high)
    words = []
    length = -1
    while length < size:
        w = rng.choice(WORDS)
        words.append(w)
        length += len(w) + 1
    return " ".join(words)[:size]


class Process:
    def __init__(self, rng, pid):
        self.pid = pid
        self.comm = rng.choice(COMMS)
        self.uid = rng.choice([0, 33, 104, 1000])
        self.unit = self.comm + ".service"
        self.short_messages = False


def entries(args):
    rng = random.Random(args.seed)
    targets = [tuple(map(int, t.split(":"))) for t in args.target]
    target_pids = {pid for pid, _ in targets}
    others = [Process(rng, pid) for pid in range(2000, 2000 + 300) if pid not in target_pids]
    schedule = []  # (next index, step, process) for each target
    for pid, count in targets:
        proc = Process(rng, pid)
        proc.comm = "app"
        proc.unit = "app.service"
        proc.short_messages = True
        if count > 0:
            schedule.append([0.0, args.entries / count, proc])
    boots = ["%032x" % rng.getrandbits(128) for _ in range(args.boots)]
    machine = "%032x" % rng.getrandbits(128)
    per_boot = max(1, -(-args.entries // args.boots))
    realtime = 1700000000000000
    for i in range(args.entries):
        boot = boots[min(i // per_boot, args.boots - 1)]
        if i % per_boot == 0:
            monotonic = 1000000
            realtime += 3600 * 1000000
        realtime += rng.randint(1, 2000)
        monotonic += rng.randint(1, 2000)
        proc = None
        for slot in schedule:
            if i >= slot[0]:
                proc = slot[2]
                slot[0] += slot[1]
                break
        if proc is None:
            proc = rng.choice(others)
        fields = [
            ("__REALTIME_TIMESTAMP", str(realtime)),
            ("__MONOTONIC_TIMESTAMP", str(monotonic)),
            ("_BOOT_ID", boot),
            ("_MACHINE_ID", machine),
            ("_HOSTNAME", "bench-host"),
            ("PRIORITY", str(rng.choice([3, 4, 5, 6, 6, 6, 7]))),
            ("SYSLOG_FACILITY", "3"),
            ("_TRANSPORT", "journal"),
            ("_PID", str(proc.pid)),
            ("_UID", str(proc.uid)),
            ("_GID", str(proc.uid)),
            ("_COMM", proc.comm),
            ("_EXE", "/usr/bin/" + proc.comm),
            ("_CMDLINE", "/usr/bin/%s --config /etc/%s.conf" % (proc.comm, proc.comm)),
            ("_CAP_EFFECTIVE", "0"),
            ("_SYSTEMD_CGROUP", "/system.slice/" + proc.unit),
            ("_SYSTEMD_UNIT", proc.unit),
            ("_SYSTEMD_SLICE", "system.slice"),
            ("CODE_FILE", "src/%s.c" % proc.comm),
            ("CODE_LINE", str(rng.randint(1, 5000))),
        ]
        if args.big_field and proc.short_messages:
            fields.append(("X_ATTACHMENT", ("%d " % i + message(rng) * (args.big_field // 40 + 1))[:args.big_field]))
        roll = rng.random()
        if roll >= 0.15:  # 15% of entries have no SYSLOG_IDENTIFIER
            fields.append(("SYSLOG_IDENTIFIER", proc.comm))
        if rng.random() >= 0.02:  # 2% have no MESSAGE
            # The targets log short lines, so 20,000 of them fit the budget.
            fields.append(("MESSAGE", message(rng, 40, 70) if proc.short_messages else message(rng)))
        yield fields


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--entries", type=int, required=True)
    p.add_argument("--target", action="append", default=[], help="PID:COUNT")
    p.add_argument("--files", type=int, default=1)
    p.add_argument("--boots", type=int, default=4)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--big-field", type=int, default=0)
    p.add_argument("out")
    args = p.parse_args()
    # One output per journal file, all open at once.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    if args.out == "-":
        outs = [sys.stdout.buffer]
    else:
        outs = [open("%s.%d.export" % (args.out, k), "wb") for k in range(args.files)]
    # Consecutive runs of entries go to the same file, as journald's files do.
    per_file = -(-args.entries // len(outs))
    buf = []
    for i, fields in enumerate(entries(args)):
        buf.append("".join("%s=%s\n" % f for f in fields) + "\n")
        if len(buf) >= 2000 or (i + 1) % per_file == 0 or i + 1 == args.entries:
            outs[min(i // per_file, len(outs) - 1)].write("".join(buf).encode())
            buf = []
    for o in outs:
        o.flush()
        if o is not sys.stdout.buffer:
            o.close()


if __name__ == "__main__":
    main()
