#!/usr/bin/env bash
# scripts/test refuses an argument it does not know with its usage and
# status 2, before it installs a package or builds a file: every command it
# could start for that is a stub here that leaves a mark.
# Usage: test_arguments_test.sh SOURCE_DIR
set -u
source_dir=$1
# shellcheck source=tests/checks.sh
. "$(dirname "$0")/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for tool in apt-get dpkg-query cmake ctest make mmdebstrap; do
    printf '#!/bin/sh\necho "%s $*" >> "%s/started"\nexit 1\n' "$tool" "$work" > "$work/bin/$tool"
    chmod +x "$work/bin/$tool"
done
# refused ARG...: status 2, the usage on standard error, nothing on
# standard output, nothing started.
refused() {
    local status
    rm -f "$work/started"
    PATH="$work/bin:$PATH" "$source_dir/scripts/test" "$@" > "$work/out" 2> "$work/err"
    status=$?
    [ "$status" -eq 2 ] || { echo "  status $status"; return 1; }
    grep -q "^Usage: scripts/test " "$work/err" || { echo "  no usage:"; cat "$work/err"; return 1; }
    [ ! -s "$work/out" ] || { echo "  standard output:"; cat "$work/out"; return 1; }
    [ ! -e "$work/started" ] || { echo "  started:"; cat "$work/started"; return 1; }
}
helps() {
    PATH="$work/bin:$PATH" "$source_dir/scripts/test" --help > "$work/out" 2>&1 &&
        grep -q "^Usage: scripts/test " "$work/out" && [ ! -e "$work/started" ]
}
check "a misspelt option is refused" refused --quik
check "a short option is refused" refused -q
check "a word is refused" refused plain
check "an empty argument is refused" refused ""
check "two known options together are refused" refused --plain --quick
check "a known option with more after it is refused" refused --quick extra
check "--help prints the usage and starts nothing" helps
checks_summary test_arguments
