#!/usr/bin/env bash
# What a build with the tests off makes: the program, both libraries and
# the man pages, and nothing else (no sandbox, no benchmark). Read from the
# "all" rules of a fresh configure (Unix Makefiles), which name every
# target such a build makes, without compiling it again. Where utf8proc
# knows East Asian widths, that build needs no unicode-data; where it does
# not, the configure says to install it. The program itself (of the build
# under test) links the shared libutf8proc.
# Usage: build_scope_test.sh SOURCE_DIR PROGRAM HAVE_CHARWIDTH_AMBIGUOUS
set -uo pipefail
src=$1 program=$2 have_ambiguous=$3
# shellcheck source=tests/checks.sh
. "$(dirname "$0")/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# configure DIR [CMAKE-ARG]...: a release build with the tests off in DIR.
configure() {
    local dir=$1
    shift
    cmake -S "$src" -B "$dir" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DPIDJOURNAL_BUILD_TESTS=OFF "$@" > "$dir.log" 2>&1
}
# built_targets DIR: the targets its "all" makes, sorted, on one line.
built_targets() {
    grep -v '^[^ ]*[.]dir/all:' "$1/CMakeFiles/Makefile2" |
        sed -n 's|^\([^ :]*/\)\{0,1\}all: \(.*/\)\{0,1\}CMakeFiles/\([^/]*\)\.dir/all$|\3|p' | sort | tr '\n' ' '
}
expected="man_pages pidjournal pidjournal_cli pidjournal_query pidjournal_shared pidjournal_static "
makes_only_its_own() {
    configure "$work/off" || { cat "$work/off.log"; return 1; }
    local built
    built=$(built_targets "$work/off")
    echo "  built: $built"
    [ "$built" = "$expected" ]
}
check "a build with the tests off makes the program, the libraries and the man pages only" makes_only_its_own
demo_adds_the_sandbox() {
    configure "$work/demo" -DPIDJOURNAL_BUILD_DEMO=ON || { cat "$work/demo.log"; return 1; }
    [ "$(built_targets "$work/demo")" = "$(echo "$expected journal_sandbox sandbox_exec" | tr ' ' '\n' |
        grep . | sort | tr '\n' ' ')" ]
}
check "the demo's build adds the sandbox and no more" demo_adds_the_sandbox

no_unicode_data() {
    configure "$work/no-table" -DPIDJOURNAL_EAST_ASIAN_WIDTH="$work/absent/EastAsianWidth.txt"
}
if [ "$have_ambiguous" = 1 ]; then
    check "where utf8proc knows ambiguous widths, unicode-data is not needed" no_unicode_data
else
    asks_for_unicode_data() { ! no_unicode_data && grep -q "unicode-data" "$work/no-table.log"; }
    check "where utf8proc does not know ambiguous widths, the build asks for unicode-data" asks_for_unicode_data
fi

links_shared_utf8proc() {
    readelf -d "$program" | grep -q 'NEEDED.*\[libutf8proc[.]so'
}
check "the program links the shared libutf8proc" links_shared_utf8proc
checks_summary build_scope
