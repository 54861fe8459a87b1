#!/usr/bin/env bash
# What a build with the tests off makes: the program, both libraries and
# the man pages, and nothing else (no sandbox, no benchmark). Read from the
# "all" rules of a fresh configure (Unix Makefiles), which name every
# target such a build makes, without compiling it again. Where utf8proc
# knows East Asian widths, that build needs no unicode-data; where it does
# not, the configure says to install it. The program itself (of the build
# under test) links the shared libutf8proc. The man pages carry the date of
# debian/changelog's entry for the version, or SOURCE_DATE_EPOCH's, and two
# builds make the same bytes.
# Usage: package_build_test.sh SOURCE_DIR PROGRAM HAVE_CHARWIDTH_AMBIGUOUS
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
# man_pages DIR: builds them there.
man_pages() { cmake --build "$1" --target man_pages > "$1.man.log" 2>&1 || { cat "$1.man.log"; return 1; }; }
same_pages() {
    local page
    for page in "$1"/man/*.gz; do
        cmp "$page" "$2/man/${page##*/}" || return 1
    done
}
version=$(sed -n 's/^project(pidjournal VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
# The trailer line of the version's entry.
stamp=$(sed -n "/^pidjournal (${version}[-)]/,/^ -- /s/^ -- .*>  //p" "$src/debian/changelog")
changelog_date=$(date -u -d "$stamp" +%F)
dated() { # dated DIR DATE: the pages' header carries DATE
    zcat "$1/man/pidjournal.1.gz" | head -1 | grep -q "^[.]TH PIDJOURNAL 1 \"$2\" \"pidjournal $version\"" ||
        { zcat "$1/man/pidjournal.1.gz" | head -1; return 1; }
}
reproducible() {
    man_pages "$work/off" && man_pages "$work/demo" && same_pages "$work/off" "$work/demo"
}
check "two builds make the same man pages" reproducible
check "the man pages carry the date of debian/changelog's entry for $version ($changelog_date)" \
    dated "$work/off" "$changelog_date"
from_epoch() { # from_epoch EPOCH DIR: a build with SOURCE_DATE_EPOCH=EPOCH
    SOURCE_DATE_EPOCH=$1 configure "$2" && man_pages "$2"
}
package_like() {
    from_epoch "$(date -u -d "$stamp" +%s)" "$work/epoch" && same_pages "$work/off" "$work/epoch"
}
check "a build with SOURCE_DATE_EPOCH from debian/changelog makes the same bytes" package_like
epoch_dated() { from_epoch 86400 "$work/day2" && dated "$work/day2" 1970-01-02; }
check "SOURCE_DATE_EPOCH sets the man pages' date" epoch_dated
checks_summary package_build
