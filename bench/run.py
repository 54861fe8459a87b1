#!/usr/bin/env python3
"""Benchmark: pidjournal against journalctl and the yardstick, side by side.

  bench/run.py [--runs N] [--smoke] [--no-callgrind] [--build DIR] [--cache DIR] [--only TEXT]

Builds (once, then cached) large deterministic journals, mounts each as the
local journal of a private sandbox, checks the tool's output against the
yardstick, then times the commands in alternating order and counts their
instructions with callgrind. --smoke uses a few thousand entries, one run,
and checks correctness only. Exits non-zero when a check fails.
"""
import argparse
import fcntl
import hashlib
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
REMOTE = "/lib/systemd/systemd-journal-remote"

SMALL_PID, BUDGET_PID, ABSENT_PID, SPARSE_PID = 4242, 4343, 4444, 4545


def many_files(smoke):
    """More journal files than the usual soft descriptor limit of 1024; the
    smoke run's output checks need only more than one."""
    return 16 if smoke else 1100


def sizes(smoke):
    """Entries in all, of the small target, of the target past the budget and
    of the sparse target (whose entries are about a second apart)."""
    return (20000, 100, 15000, 20) if smoke else (1000000, 20000, 200000, 1000)


def small_files(smoke):
    """Entries in all and of the target over many files of about 200
    entries each, the shape of a machine that rotates often."""
    return (3200, 50) if smoke else (220000, 2000)


def series(smoke):
    """Total entries of the journals that hold only the small target."""
    return [] if smoke else [250000, 4000000]


def datasets(smoke):
    n, small, budget, sparse = sizes(smoke)
    targets = ["--target", "%d:%d" % (SMALL_PID, small), "--target", "%d:%d" % (BUDGET_PID, budget),
               "--target", "%d:%d" % (SPARSE_PID, sparse)]
    base = ["--entries", str(n)] + targets
    out = {"one-file": base + ["--files", "1"], "40-files": base + ["--files", "40"],
           "many-files": base + ["--files", str(many_files(smoke))]}
    total, target = small_files(smoke)
    out["small-files"] = ["--entries", str(total), "--target", "%d:%d" % (SMALL_PID, target),
                          "--files", str(many_files(smoke))]
    # Large fields that no line shows, in the compression each release's
    # journal-remote can be told to write (the others write their own).
    for compress in ("LZ4", "XZ"):
        out["big-fields-" + compress] = ["--entries", str(total), "--target", "%d:%d" % (SMALL_PID, target),
                                         "--files", "1", "--big-field", "100000"]
    for total in series(smoke):
        out["one-file-%d" % total] = ["--entries", str(total), "--target", "%d:%d" % (SMALL_PID, small),
                                      "--files", "1"]
    return out


def scenarios(smoke):
    n, small, budget, sparse = sizes(smoke)
    return [
        ("%d of %d entries" % (small, n), "one-file", SMALL_PID),
        ("%d of %d entries (budget)" % (budget, n), "one-file", BUDGET_PID),
        ("%d of %d entries, a second apart (sparse)" % (sparse, n), "one-file", SPARSE_PID),
        ("absent pid", "one-file", ABSENT_PID),
        ("%d entries, 40 files" % small, "40-files", SMALL_PID),
        ("%d entries, %d files" % (small, many_files(smoke)), "many-files", SMALL_PID),
        ("absent pid, %d files" % many_files(smoke), "many-files", ABSENT_PID),
        ("%d entries, %d files of 200 entries" % (small_files(smoke)[1], many_files(smoke)), "small-files",
         SMALL_PID),
        ("absent pid, %d files of 200 entries" % many_files(smoke), "small-files", ABSENT_PID),
    ] + [("%d entries with a 100 KB field never shown, %s" % (small_files(smoke)[1], c), "big-fields-" + c,
          SMALL_PID) for c in ("LZ4", "XZ")
    ] + [("%d of %d entries" % (small, total), "one-file-%d" % total, SMALL_PID) for total in series(smoke)]


def compression_of(dataset):
    """What journal-remote is asked to compress with (SYSTEMD_JOURNAL_COMPRESS)."""
    return dataset.rsplit("-", 1)[1] if dataset.startswith("big-fields-") else None


def compressed_objects(path):
    """Data objects of a journal file by their compression flag (0 none, 1 XZ,
    2 LZ4, 4 ZSTD): what the release's journal-remote actually wrote."""
    import struct
    with open(path, "rb") as f:
        b = f.read()
    u64 = lambda at: struct.unpack_from("<Q", b, at)[0]
    at, tail, seen = u64(88), u64(136), {}
    while at <= tail and at + 16 <= len(b):
        size = u64(at + 8)
        if size == 0:
            break
        if b[at] == 1:
            seen[b[at + 1]] = seen.get(b[at + 1], 0) + 1
        at = (at + size + 7) & ~7
    return seen


def build_dataset(cache, name, args):
    """Journal files for one dataset, made once and kept in the cache."""
    compress = compression_of(name)
    env = dict(os.environ, SYSTEMD_JOURNAL_COMPRESS=compress) if compress else None
    with open(os.path.join(HERE, "gen_journal.py"), "rb") as f:
        key = " ".join(args) + " " + hashlib.sha256(f.read()).hexdigest() + (compress or "")
    out = os.path.join(cache, name)
    stamp = os.path.join(out, "made-with")
    if os.path.exists(stamp) and open(stamp).read() == key:
        return out
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    print("making dataset %s (cached in %s)" % (name, out), flush=True)
    with tempfile.TemporaryDirectory(dir=cache) as tmp:
        subprocess.run([sys.executable, os.path.join(HERE, "gen_journal.py")] + args +
                       [os.path.join(tmp, "part")], check=True)
        parts = sorted(f for f in os.listdir(tmp) if f.endswith(".export"))
        batch = os.cpu_count() or 2
        for i in range(0, len(parts), batch):
            procs = [subprocess.Popen([REMOTE, "--output=%s/%s.journal" % (out, p[:-7]), os.path.join(tmp, p)],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
                     for p in parts[i:i + batch]]
            if any(p.wait() != 0 for p in procs):
                sys.exit("systemd-journal-remote failed for %s" % name)
    # Journal files are preallocated in 8 MiB steps; holes keep a dataset
    # of many small files from filling the disk with zeros.
    for f in os.listdir(out):
        if f.endswith(".journal"):
            subprocess.run(["fallocate", "--dig-holes", os.path.join(out, f)], check=True)
    for f in os.listdir(out):
        os.chmod(os.path.join(out, f), 0o644)
    os.chmod(out, 0o755)
    with open(stamp, "w") as f:
        f.write(key)
    return out


# ---- inside the sandbox -------------------------------------------------

def on_terminal(cmd):
    """cmd with its standard output on a pseudo-terminal that is drained
    into nothing: what a person at a terminal makes the tool do."""
    return [sys.executable, os.path.abspath(__file__), "--on-terminal"] + cmd


def terminal_child(cmd):
    """--on-terminal: runs cmd on a fresh pseudo-terminal and reads it dry."""
    import pty
    import termios
    master, slave = pty.openpty()
    attrs = termios.tcgetattr(slave)
    attrs[1] &= ~termios.OPOST
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    p = subprocess.Popen(cmd, stdout=slave, stderr=subprocess.DEVNULL)
    os.close(slave)
    total = 0
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        total += len(chunk)
    return p.wait()


def run_once(cmd):
    """Wall seconds, CPU seconds and peak RSS (KiB) of cmd, output to /dev/null."""
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        p = subprocess.Popen(cmd, stdout=null, stderr=null)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("command failed: %s" % " ".join(cmd))
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def output_of(cmd):
    """Lines and bytes that cmd writes."""
    out = subprocess.run(cmd, capture_output=True, check=True).stdout
    return out.count(b"\n"), len(out)


def callgrind(cmd, tmp, name, terminal=False):
    """Instructions of cmd, of each object they ran in, and the lines and
    bytes it wrote under valgrind (which must be those of a plain run). With
    terminal, cmd writes to a pseudo-terminal instead and nothing is read."""
    out = os.path.join(tmp, name + ".cg")
    full = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + cmd
    written = subprocess.run(on_terminal(full) if terminal else full,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout
    text = subprocess.run(["callgrind_annotate", "--threshold=100", out],
                          capture_output=True, text=True, check=True).stdout
    total = int(re.search(r"^([\d,]+).*PROGRAM TOTALS", text, re.M).group(1).replace(",", ""))
    by_object = {}
    for m in re.finditer(r"^\s*([\d,]+) \([^)]*\)\s+\S.*\[(.+)\]\s*$", text, re.M):
        obj = os.path.basename(m.group(2))
        by_object[obj] = by_object.get(obj, 0) + int(m.group(1).replace(",", ""))
    return total, by_object, (written.count(b"\n"), len(written))


def system_calls(cmd, tmp, name):
    """System calls that cmd makes, counted by strace (None without it):
    what instruction counts do not see of the kernel's work."""
    if not shutil.which("strace"):
        return None
    out = os.path.join(tmp, name + ".strace")
    subprocess.run(["strace", "-f", "-c", "-o", out] + cmd, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    m = re.search(r"^100\.00\s+\S+\s+\S+\s+(\d+)", open(out).read(), re.M)
    return int(m.group(1)) if m else None


def inside(args):
    # valgrind caps its client's hard descriptor limit at the soft limit it
    # starts with: without this the journal library would leave files out
    # under callgrind only.
    import resource
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    tool, yard, floor = args.tool, args.yardstick, args.floor
    pid = str(args.pid)
    facts = dict(re.findall(r"(\w+)=(\d+)", subprocess.run([yard, pid], capture_output=True, text=True,
                                                             check=True).stdout))
    text = subprocess.run([tool, pid], capture_output=True, check=True).stdout
    problems = []
    if text.count(b"\n") != int(facts["lines"]) + int(facts["truncated"]):
        problems.append("lines: tool %d, yardstick %s" % (text.count(b"\n"), facts["lines"]))
    if len(text) != int(facts["bytes"]):
        problems.append("bytes: tool %d, yardstick %s" % (len(text), facts["bytes"]))
    if facts["truncated"] == "1" and not text.endswith(b"[output truncated]\n"):
        problems.append("no truncation marker")
    floor_text = subprocess.run([floor, pid], capture_output=True, check=True).stdout
    if text != floor_text:
        at = next((i for i, (a, b) in enumerate(zip(text, floor_text)) if a != b), min(len(text), len(floor_text)))
        problems.append("text differs from the floor's at byte %d" % at)
    commands = {
        "pidjournal": [tool, pid],
        "floor": [floor, pid],
        "yardstick": [yard, pid],
        "journalctl -o short": ["journalctl", "--no-pager", "-o", "short", "_PID=" + pid],
        "journalctl -o cat": ["journalctl", "--no-pager", "-o", "cat", "_PID=" + pid],
    }
    if facts["truncated"] == "1":
        last = int(facts["last_usec"])
        commands["journalctl -o short, same entries"] = [
            "journalctl", "--no-pager", "-o", "short", "_PID=" + pid, "--until", "@%d.%06d" % divmod(last, 10**6)]
    result = {"problems": problems, "lines": int(facts["lines"]), "bytes": len(text), "runs": {}, "callgrind": {}}
    plain = {name: output_of(cmd) for name, cmd in commands.items()}
    if args.smoke:
        for name, cmd in commands.items():  # each must at least run here
            run_once(cmd)
        run_once(on_terminal([tool, pid]))
        return result
    names = list(commands)
    for name in names:  # warm-up: page cache, dynamic loader
        run_once(commands[name])
    runs = {name: [] for name in names}
    for r in range(args.runs):
        order = names if r % 2 == 0 else names[::-1]
        for name in order:
            runs[name].append(run_once(commands[name]))
    result["runs"] = runs
    with tempfile.TemporaryDirectory() as tmp:
        result["syscalls"] = {name: system_calls(commands[name], tmp, "s%d" % i)
                              for i, name in enumerate(("pidjournal", "yardstick"))}
    if not args.no_callgrind:
        with tempfile.TemporaryDirectory() as tmp:
            for i, (name, cmd) in enumerate(commands.items()):
                total, objects, written = callgrind(cmd, tmp, "c%d" % i)
                result["callgrind"][name] = {"total": total, "objects": objects}
                if written != plain[name]:
                    problems.append("under callgrind %s wrote %d lines, %d bytes instead of %d, %d" % (
                        (name,) + written + plain[name]))
            if facts["truncated"] == "1":
                # The same text to a terminal: escaping is the only difference.
                total, _, _ = callgrind([tool, pid], tmp, "terminal", terminal=True)
                result["terminal"] = total
    return result


# ---- outside: orchestration and report ----------------------------------

def median(xs):
    return statistics.median(xs) if xs else float("nan")


def journalctl_bound(name):
    """The share of journalctl's instructions that the tool stays under. Over
    many files, opening them (the journal library's work) is most of what
    both programs do."""
    if "%d files" % many_files(False) in name:
        return 1.0
    return 0.2 if "absent" in name else 0.65


def floor_goal(name):
    """The most the tool may cost, in instructions, of the floor: the same
    text from a request by name for every field."""
    if "absent" in name or "never shown" in name:
        return 1.0
    if "%d files" % many_files(False) in name:
        return 0.90
    if "(budget)" in name:
        return 0.62
    if "(sparse)" in name:
        return 0.72
    if name.startswith("20000 of 1000000 ") or "40 files" in name:
        return 0.70
    return 1.0


def report(name, res, checks):
    print("\n### %s: %d lines, %d bytes" % (name, res["lines"], res["bytes"]))
    for p in res["problems"]:
        checks.append((False, "%s: output %s" % (name, p)))
    if not res["problems"]:
        checks.append((True, "%s: output matches the yardstick" % name))
    runs, cg = res["runs"], res["callgrind"]
    if not runs:
        return
    ours = runs["pidjournal"]
    print("| command | wall ms (median) | pidjournal / it, wall (paired median) | CPU ms (median) | peak RSS MiB | instructions | pidjournal / it, instructions |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for cmd, samples in runs.items():
        ratio = median([a[0] / b[0] for a, b in zip(ours, samples)])  # paired per round
        ins = cg.get(cmd, {}).get("total")
        ins_ratio = cg["pidjournal"]["total"] / ins if ins else float("nan")
        print("| %s | %.1f | %.2f | %.1f | %.1f | %s | %.3f |" % (
            cmd, median([s[0] for s in samples]) * 1e3, ratio, median([s[1] for s in samples]) * 1e3,
            max(s[2] for s in samples) / 1024, "{:,}".format(ins) if ins else "-", ins_ratio))
    calls = res.get("syscalls", {})
    if calls.get("pidjournal") and calls.get("yardstick"):
        print("system calls: pidjournal %s, yardstick %s (%.3fx)" % (
            "{:,}".format(calls["pidjournal"]), "{:,}".format(calls["yardstick"]),
            calls["pidjournal"] / calls["yardstick"]))
    rss = lambda c: max(s[2] for s in runs[c])
    checks.append((rss("pidjournal") <= rss("yardstick") + 4096,
                   "%s: peak RSS %.1f MiB <= yardstick %.1f + 4 MiB" % (name, rss("pidjournal") / 1024, rss("yardstick") / 1024)))
    for other in ("journalctl -o short", "journalctl -o short, same entries"):
        if other in runs:
            w = median([a[0] / b[0] for a, b in zip(ours, runs[other])])
            checks.append((w < 1, "%s: wall time %.2fx %s (< 1)" % (name, w, other)))
    if cg:
        ours_i = cg["pidjournal"]["total"]
        f = ours_i / cg["floor"]["total"]
        goal = floor_goal(name)
        checks.append((f <= goal, "%s: instructions %.3fx the floor (<= %.2f)" % (name, f, goal)))
        y = ours_i / cg["yardstick"]["total"]
        checks.append((y <= 1.02, "%s: instructions %.3fx the yardstick (<= 1.02)" % (name, y)))
        bound = journalctl_bound(name)
        j = ours_i / cg["journalctl -o short"]["total"]
        checks.append((j < bound, "%s: instructions %.3fx journalctl -o short (< %.2f)" % (name, j, bound)))
        if "journalctl -o short, same entries" in cg:
            js = ours_i / cg["journalctl -o short, same entries"]["total"]
            checks.append((js < 0.65, "%s: instructions %.3fx journalctl stopped at the same entries (< 0.65)" % (name, js)))
        if "terminal" in res:
            extra = res["terminal"] - ours_i
            print("on a terminal: %s instructions, %.3fx the same text to /dev/null: %s instructions "
                  "per MB of text" % ("{:,}".format(res["terminal"]), res["terminal"] / ours_i,
                                      "{:,}".format(int(extra / (res["bytes"] / 1e6)))))
        own = cg["pidjournal"]["objects"].get("pidjournal", 0) / ours_i
        print("instructions by object (pidjournal): " + ", ".join(
            "%s %.1f%%" % (o, 100 * c / ours_i) for o, c in sorted(cg["pidjournal"]["objects"].items(), key=lambda kv: -kv[1])[:6]))
        if name.startswith("20000 of"):
            checks.append((own < 0.03, "%s: our own code %.2f%% of the instructions (< 3%%)" % (name, 100 * own)))


def main():
    if sys.argv[1:2] == ["--on-terminal"]:
        return terminal_child(sys.argv[2:])
    p = argparse.ArgumentParser()
    p.add_argument("--runs", type=int, default=11)
    p.add_argument("--smoke", action="store_true")
    p.add_argument("--no-callgrind", action="store_true")
    p.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    p.add_argument("--cache", default=None)
    p.add_argument("--only", default=None, help="only the scenarios whose name holds this text")
    p.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    p.add_argument("--tool"), p.add_argument("--yardstick"), p.add_argument("--floor")
    p.add_argument("--pid", type=int)
    args = p.parse_args()
    if args.inside:
        print(json.dumps(inside(args)))
        return 0
    build = os.path.abspath(args.build)
    tool, yard = os.path.join(build, "pidjournal"), os.path.join(build, "bench", "yardstick")
    floor = os.path.join(build, "bench", "floor")
    sandbox = os.path.join(build, "tests", "support", "sandbox_exec")
    for f in (tool, yard, floor, sandbox):
        if not os.access(f, os.X_OK):
            sys.exit("missing %s: build the project first (cmake --preset release && cmake --build --preset release)" % f)
    cache = args.cache or os.path.join(build, "bench-cache" + ("-smoke" if args.smoke else ""))
    os.makedirs(cache, exist_ok=True)
    lock = open(os.path.join(cache, ".lock"), "w")
    fcntl.flock(lock, fcntl.LOCK_EX)  # one run at a time per cache
    chosen = [s for s in scenarios(args.smoke) if args.only is None or args.only in s[0]]
    wanted = {dataset for _, dataset, _ in chosen}
    dirs = {name: build_dataset(cache, name, a) for name, a in datasets(args.smoke).items() if name in wanted}
    checks = []
    for name, dataset, pid in chosen:
        cmd = [sandbox, "--journal-dir", dirs[dataset], "--", sys.executable, os.path.abspath(__file__),
               "--inside", "--tool", tool, "--yardstick", yard, "--floor", floor, "--pid", str(pid),
               "--runs", str(args.runs)]
        if args.smoke:
            cmd.append("--smoke")
        if args.no_callgrind:
            cmd.append("--no-callgrind")
        out = subprocess.run(cmd, capture_output=True, text=True, env=dict(os.environ, TZ="UTC0"))
        if out.returncode != 0:
            print(out.stderr)
            checks.append((False, "%s: benchmark run failed" % name))
            continue
        if compression_of(dataset):
            seen = {}
            for f in os.listdir(dirs[dataset]):
                if f.endswith(".journal"):
                    for flag, count in compressed_objects(os.path.join(dirs[dataset], f)).items():
                        seen[flag] = seen.get(flag, 0) + count
            names = {0: "none", 1: "XZ", 2: "LZ4", 4: "ZSTD"}
            print("\n%s asked for %s; data objects written: %s" % (name, compression_of(dataset), ", ".join(
                "%s %d" % (names.get(k, str(k)), v) for k, v in sorted(seen.items()))))
        report(name, json.loads(out.stdout.strip().splitlines()[-1]), checks)
    print()
    for ok, text in checks:
        print("%s: %s" % ("PASS" if ok else "FAIL", text))
    failed = sum(1 for ok, _ in checks if not ok)
    print("bench: %d passed, %d failed" % (len(checks) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
