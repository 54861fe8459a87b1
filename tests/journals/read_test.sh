#!/usr/bin/env bash
# Journals written by the journald of each release (kept here) read by this
# build's libsystemd. A journal from the same or an older systemd must give
# every entry of its pid, oldest first; one from a newer systemd is measured
# and reported, since an older libsystemd may not know its format.
# Usage: read_test.sh PIDJOURNAL SANDBOX_EXEC LIBSYSTEMD-VERSION REPORT
set -u
tool=$(readlink -f "$1") sandbox=$2 ours=${3%%[!0-9]*} report=$4
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks.sh
. "$here/../checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: > "$report"
for meta in "$here"/*.meta; do
    release=$(basename "$meta" .meta)
    writer=$(sed -n 's/^systemd=//p' "$meta")
    pid=$(sed -n 's/^pid=//p' "$meta")
    rm -rf "$work/journal" && mkdir -p "$work/journal"
    for f in "$here/$release"-*.journal.xz; do
        xz -dc "$f" > "$work/journal/$(basename "$f" .xz)"
    done
    "$sandbox" --journal-dir "$work/journal" -- env TZ=UTC0 "$tool" "$pid" > "$work/out" 2>"$work/err"
    status=$?
    expected=$(wc -l < "$here/$release.expected")
    if cmp -s "$work/out" "$here/$release.expected" && [ $status -eq 0 ]; then
        result="all $expected entries"
    else
        result="$(wc -l < "$work/out") of $expected entries, exit $status"
    fi
    line="journal of $release (systemd $writer) read by libsystemd $ours: $result"
    echo "$line" | tee -a "$report"
    if [ "$writer" -le "$ours" ]; then
        check "$release's journal read whole" [ "$result" = "all $expected entries" ]
    fi
done
checks_summary old_journals
