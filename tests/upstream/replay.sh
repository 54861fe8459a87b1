#!/usr/bin/env bash
# Replays journal files on which libsystemd 252 itself aborts, for pidjournal
# and for journalctl side by side. Not part of the test suite: no caller of
# sd_journal_get_data() can prevent these aborts. Each reproducer is a
# damaged journal file (xz-compressed); pid 900 has entries in it.
# Usage: tests/upstream/replay.sh PIDJOURNAL SANDBOX_EXEC
set -u
tool=$(readlink -f "$1") sandbox=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for repro in "$here"/*.journal.xz; do
    mkdir -p "$work/journal"
    xz -dc "$repro" > "$work/journal/repro.journal"
    echo "== $(basename "$repro")"
    "$sandbox" --journal-dir "$work/journal" -- sh -c "
        '$tool' 900 >/dev/null; echo \"pidjournal: exit \$?\"
        journalctl --no-pager _PID=900 >/dev/null; echo \"journalctl: exit \$?\""
done
