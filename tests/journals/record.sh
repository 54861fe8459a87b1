#!/usr/bin/env bash
# Lets this release's systemd-journald write a small journal, kept under
# tests/journals/ so that newer releases prove they read it (the upgrade
# path: a machine's files from before its upgrade). A child logs five lines;
# what pidjournal prints for it in UTC is kept beside the files.
# Usage: record.sh PIDJOURNAL SANDBOX_EXEC RELEASE OUTDIR
set -euo pipefail
tool=$(readlink -f "$1")
if [ "${5:-}" != --inside ]; then
    mkdir -p "$4"
    exec "$2" -- bash "$(readlink -f "$0")" "$tool" "$2" "$3" "$(readlink -f "$4")" --inside
fi
release=$3 out=$4
/lib/systemd/systemd-journald 2>/dev/null &
journald=$!
trap 'kill "$journald" 2>/dev/null; wait "$journald" 2>/dev/null || true' EXIT
for _ in $(seq 200); do [ -S /run/systemd/journal/socket ] && break; sleep 0.05; done
systemd-cat -t upgrade-check bash -c 'echo "first line"
    echo "<5>second line"
    echo "<3>third line"
    printf "fourth line\n"
    echo "fifth line"
    sleep 3' &
child=$!
for _ in $(seq 100); do
    [ "$(TZ=UTC0 "$tool" "$child" | wc -l)" -ge 5 ] && break
    sleep 0.05
done
kill "$child" 2>/dev/null || true
wait "$child" 2>/dev/null || true
TZ=UTC0 "$tool" "$child" > "$out/$release.expected"
# Move the runtime journal to /var/log/journal, then let journald close its
# files cleanly.
kill -USR1 "$journald"
sleep 1
kill "$journald"
wait "$journald" 2>/dev/null || true
trap - EXIT
version=$(journalctl --version | sed -n '1s/^systemd \([0-9]*\).*/\1/p')
printf 'systemd=%s\npid=%s\n' "$version" "$child" > "$out/$release.meta"
n=0
for f in /var/log/journal/*/*.journal /run/log/journal/*/*.journal; do
    [ -e "$f" ] || continue
    xz -9c "$f" > "$out/$release-$n.journal.xz"
    n=$((n + 1))
done
[ "$n" -gt 0 ] && [ "$(wc -l < "$out/$release.expected")" -eq 5 ]
