#!/usr/bin/env bash
# Inside a release's root, in /src: whole queries fuzzed for SECONDS.
# Usage: fuzz.sh SECONDS
set -u
# shellcheck source=scripts/releases/say.sh
. scripts/releases/say.sh
scripts/fuzz-journal "$1" > /tmp/fuzz.log 2>&1
status=$?
tail -15 /tmp/fuzz.log
ours=$(find build/fuzz/journal/findings/ours -type f 2>/dev/null | wc -l)
say /src/build/release-summary fuzz "$1 s, $ours findings of ours"
[ $status -eq 0 ] && [ "$ours" -eq 0 ]
