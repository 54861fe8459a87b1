#!/usr/bin/env python3
"""How full the command line's rows are, per script, as real terminals draw
them: tmux and GNU screen at 80 columns (screen also with "cjkwidth on" in
ja_JP.UTF-8, where it draws ambiguous characters two wide).

  fill.py --build DIR [--program PATH]...

Each program (the build's own by default) runs inside each terminal on one
entry per script, under script(1), so that it lays out the rows for that
terminal (asking it where it asks). Each row it wrote is then drawn again in
the same terminal, and the terminal's cursor report gives the columns the
row took. Prints, per script and terminal, the mean columns of the rows the
program broke (79 is full at 80 columns). A measurement, not a test.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

PID = 4242
COLUMNS = 80
# About three rows at 80 columns each.
SCRIPTS = [
    ("english", "The quick brown fox jumps over the lazy dog while the committee reviews the "
     "quarterly report, and nobody notices that the coffee machine on the third floor "
     "has been broken since Tuesday."),
    ("french", "L'été dernier, à côté de la forêt, un garçon très âgé a aperçu une élève qui "
     "écrivait des poèmes naïfs sur la fenêtre embuée du château où déjeunaient ses "
     "hôtes préférés."),
    ("russian", "Съешь же ещё этих мягких французских булок да выпей чаю, а потом расскажи, "
     "почему журнал системы всегда знает больше, чем администратор, который его "
     "читает."),
    ("greek", "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία και γράφω στο ημερολόγιο του συστήματος ότι "
     "η υπηρεσία ξεκίνησε κανονικά, αλλά η σύνδεση με τη βάση δεδομένων απέτυχε ξανά."),
    ("japanese", "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗い"
     "じめじめした所でニャーニャー泣いていた事だけは記憶している。"),
    ("korean", "키스의 고유조건은 입술끼리 만나야 하고 특별한 기술은 필요치 않다. 시스템 "
     "로그는 서비스가 시작되었다고 기록했지만 데이터베이스 연결은 다시 실패했다."),
    ("jamo", "\u1100\u1161\u11a8 " * 40),
    ("thai", "เป็นมนุษย์สุดประเสริฐเลิศคุณค่า กว่าบรรดาฝูงสัตว์เดรัจฉาน จงฝ่าฟันพัฒนาวิชาการ "
     "อย่าล้างผลาญฤๅเข่นฆ่าบีฑาใคร ไม่ถือโทษโกรธแช่งซัดฮึดฮัดด่า"),
    ("hindi", "ऋषियों को सताने वाले दुष्ट राक्षसों के राजा रावण का सर्वनाश करने वाले विष्णुवतार "
     "भगवान श्रीराम, अयोध्या के महाराज दशरथ के बड़े सपुत्र थे।"),
    ("symbols", "Temperature ± 0.5 °C × 3 § 4 · ½ → ● ★ ≤ ≥ ≠ ∞ ∑ √ ∫ ← ↑ ↓ ◆ ■ □ ▲ ○ ◎ "
     "Ω ℃ № ™ ① ② ③ Ⅰ Ⅱ Ⅲ ※ ‰ ′ ″ ¤ ‡ • … ‹ › « » ¿ ¡ ¶ © ®"),
    ("flags", "🇩🇪 🇫🇷 🇯🇵 🇺🇸 🇧🇷 " * 10),
    ("vs16", "❤️ ☀️ ✔️ ☎️ " * 15),
    ("zwj families", "👨‍👩‍👧 👩‍👩‍👦 " * 12),
]


def measure(rows_path, widths_path):
    """Draws each row of the file again on this terminal, with auto-wrap
    off, and writes the column its cursor reached after each, one a line."""
    import termios
    import tty
    rows = open(rows_path, "rb").read().split(b"\n")[:-1]
    fd = os.open("/dev/tty", os.O_RDWR)
    saved = termios.tcgetattr(fd)
    tty.setraw(fd)
    out = []
    try:
        os.write(fd, b"\033[?7l")
        for row in rows:
            os.write(fd, b"\r\033[2K" + row + b"\033[6n")
            reply = b""
            while not reply.endswith(b"R"):
                reply += os.read(fd, 1)
            out.append(reply.split(b";")[-1][:-1].decode())
        os.write(fd, b"\033[?7h\r\033[2K")
    finally:
        termios.tcsetattr(fd, termios.TCSANOW, saved)
    with open(widths_path, "w") as f:
        f.write("\n".join(out) + "\n")


def export(path):
    with open(path, "wb") as f:
        for k, (_, text) in enumerate(SCRIPTS):
            realtime = 1700000000000000 + k * 1000000
            for name, value in (("__REALTIME_TIMESTAMP", str(realtime)),
                                ("__MONOTONIC_TIMESTAMP", str(1000000 + k)),
                                ("_BOOT_ID", "%032x" % 7), ("_PID", str(PID)),
                                ("SYSLOG_IDENTIFIER", "t"), ("MESSAGE", text)):
                f.write(("%s=%s\n" % (name, value)).encode())
            f.write(b"\n")


def rows_written(log):
    """The rows the program wrote, out of script(1)'s log: the lines between
    its auto-wrap off and on."""
    data = open(log, "rb").read()
    start = data.find(b"\033[?7l")
    end = data.rfind(b"\033[?7h")
    if start < 0 or end < 0:
        return []
    return data[start + 5:end].replace(b"\r", b"").split(b"\n")[:-1]


def run_in(terminal, work, program, locale):
    """Runs program in terminal; returns its rows and the columns of each."""
    for name in ("log", "log.rows", "widths", "done"):
        if os.path.exists(os.path.join(work, name)):
            os.unlink(os.path.join(work, name))
    inner = ("cd %s && script -q -c '%s %d' log; %s %s --measure log widths; touch done" %
             (work, program, PID, sys.executable, os.path.abspath(__file__)))
    env = dict(os.environ, LC_ALL=locale)
    env.pop("TMUX", None)
    env.pop("STY", None)
    if terminal == "tmux":
        sock = os.path.join(work, "tmux.sock")
        subprocess.run(["tmux", "-S", sock, "-f", "/dev/null", "new-session", "-d", "-x",
                        str(COLUMNS), "-y", "50", "env", "LC_ALL=" + locale, "sh", "-c",
                        inner], env=env, check=True)
        stop = ["tmux", "-S", sock, "kill-server"]
        server = None
    else:
        rc = os.path.join(work, "screenrc")
        with open(rc, "w") as f:
            f.write("startup_message off\ndefutf8 on\nzombie kr\n")
            if terminal == "screen cjkwidth":
                f.write("cjkwidth on\n")
        env["SCREENDIR"] = os.path.join(work, "screens")
        os.makedirs(env["SCREENDIR"], mode=0o700, exist_ok=True)
        server = subprocess.Popen(["script", "-q", "-c",
                                   "stty cols %d rows 50; screen -S fill -c %s sh -c \"%s\"" %
                                   (COLUMNS, rc, inner.replace('"', '\\"')), "/dev/null"],
                                  env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        stop = ["screen", "-S", "fill", "-X", "quit"]
    done = os.path.join(work, "done")
    for _ in range(300):
        if os.path.exists(done):
            break
        time.sleep(0.1)
    subprocess.run(stop, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if server is not None:
        server.wait()
    rows = rows_written(os.path.join(work, "log"))
    widths_path = os.path.join(work, "widths")
    widths = [int(w) - 1 for w in open(widths_path).read().split()] if os.path.exists(
        widths_path) else []
    return rows, widths


def fill_per_script(rows, widths):
    """Mean columns of the rows broken inside each script's entry."""
    fills = {}
    entry = -1
    for r, row in enumerate(rows):
        if not row.startswith(b" "):
            entry += 1
        broken = r + 1 < len(rows) and rows[r + 1].startswith(b" ")
        if broken and 0 <= entry < len(SCRIPTS) and r < len(widths):
            fills.setdefault(SCRIPTS[entry][0], []).append(widths[r])
    return {k: sum(v) / len(v) for k, v in fills.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build")
    parser.add_argument("--program", action="append")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--measure", nargs=2, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.measure:
        # Inside the terminal: the rows out of script(1)'s log, measured.
        with open(args.measure[0] + ".rows", "wb") as f:
            f.write(b"".join(r + b"\n" for r in rows_written(args.measure[0])))
        measure(args.measure[0] + ".rows", args.measure[1])
        return
    if not args.build:
        parser.error("--build is required")
    programs = args.program or [os.path.join(args.build, "pidjournal")]
    if not args.inside:
        work = tempfile.mkdtemp()
        export(os.path.join(work, "scripts.export"))
        sandbox = os.path.join(args.build, "tests", "support", "sandbox_exec")
        cmd = [sandbox, "--export", os.path.join(work, "scripts.export"), "--", sys.executable,
               os.path.abspath(__file__), "--inside", "--build", args.build]
        for p in programs:
            cmd += ["--program", os.path.abspath(p)]
        status = subprocess.call(cmd)
        shutil.rmtree(work)
        sys.exit(status)
    locales = tempfile.mkdtemp()
    subprocess.run(["localedef", "-i", "ja_JP", "-f", "UTF-8",
                    os.path.join(locales, "ja_JP.UTF-8")], check=True)
    os.environ["LOCPATH"] = locales
    setups = [("tmux", "C.UTF-8"), ("screen", "C.UTF-8"), ("screen cjkwidth", "ja_JP.UTF-8")]
    results = {}
    for terminal, locale in setups:
        for program in programs:
            work = tempfile.mkdtemp()
            rows, widths = run_in(terminal, work, program, locale)
            results[(terminal, program)] = fill_per_script(rows, widths)
            shutil.rmtree(work, ignore_errors=True)
    head = "%-14s" % "script"
    for terminal, _ in setups:
        for k in range(len(programs)):
            head += " %16s" % ("%s %d" % (terminal, k + 1))
    print(head)
    for name, _ in SCRIPTS:
        line = "%-14s" % name
        for terminal, _ in setups:
            for program in programs:
                value = results[(terminal, program)].get(name)
                line += " %16s" % ("-" if value is None else "%.1f" % value)
        print(line)
    for k, program in enumerate(programs):
        print("%d: %s" % (k + 1, program))


if __name__ == "__main__":
    main()
