#!/usr/bin/env bash
# The command line under valgrind: memcheck over a journal of a few thousand
# entries (the truncation path included) must report no error and no leak,
# and massif must show the heap bounded for 100,000 entries of one pid.
# Usage: memory_test.sh PIDJOURNAL SOURCE_DIR SANDBOX_EXEC
set -euo pipefail
tool=$1 src=$2 sandbox=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=tests/checks.sh
. "$(dirname "$0")/../checks.sh"

python3 "$src/bench/gen_journal.py" --entries 5000 --target 4242:300 --target 4343:2000 "$work/mixed"
# 1,500 entries of 1,500-byte messages: past the 2,000,000-byte budget.
python3 - "$work/budget.export" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    for i in range(1500):
        f.write("__REALTIME_TIMESTAMP=%d\n__MONOTONIC_TIMESTAMP=%d\n_BOOT_ID=1b0070d6e0f44bd1a2b0a1c1d8e0c001\n"
                "_PID=4545\n_COMM=budget\nMESSAGE=%s\n\n" % (1700000000000000 + i, i + 1, chr(97 + i % 26) * 1500))
PY
leak_kinds=definite,indirect,possible
memcheck=(valgrind -q --error-exitcode=99 --leak-check=full "--show-leak-kinds=$leak_kinds"
          "--errors-for-leak-kinds=$leak_kinds")
memcheck_case() {  # memcheck_case EXPECTED_STATUS ARG...
    local want=$1; shift
    local status=0
    "$sandbox" --export "$work/mixed.0.export" --export "$work/budget.export" -- \
        "${memcheck[@]}" --log-file="$work/memcheck.log" "$tool" "$@" >"$work/out" 2>/dev/null || status=$?
    [ "$status" -eq "$want" ] || { echo "status $status"; cat "$work/memcheck.log"; return 1; }
    [ ! -s "$work/memcheck.log" ] || { cat "$work/memcheck.log"; return 1; }
}
check "memcheck: pid with 300 entries" memcheck_case 0 4242
check "memcheck: pid with 2000 entries" memcheck_case 0 4343
check "memcheck: pid past the budget" memcheck_case 0 4545
check "memcheck: truncation marker printed" sh -c "tail -c 19 '$work/out' | grep -qx '\[output truncated\]'"
check "memcheck: absent pid" memcheck_case 0 4444
check "memcheck: invalid pid" memcheck_case 2 12abc
check "memcheck: no argument" memcheck_case 2

python3 "$src/bench/gen_journal.py" --entries 100000 --target 4242:100000 "$work/many"
"$sandbox" --export "$work/many.0.export" -- valgrind -q --tool=massif --massif-out-file="$work/massif.out" \
    "$tool" 4242 >/dev/null
peak=$(awk -F= '/^mem_heap_B=/ {h=$2} /^mem_heap_extra_B=/ {t=h+$2; if (t>m) m=t} END {print m+0}' "$work/massif.out")
echo "peak heap for 100000 entries of one pid: $peak bytes ($((peak / 1024)) KiB)"
check "peak heap under 8 MiB" test "$peak" -lt $((8 * 1024 * 1024))

checks_summary memory
