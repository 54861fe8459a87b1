#!/usr/bin/env bash
# Inside a release's root, in /src: that release's lintian on the packages
# in build/debs (package.sh's), or the report that came with them there
# (the suite's package test ran the same lintian on them).
set -u
# shellcheck source=scripts/releases/say.sh
. scripts/releases/say.sh
summary=/src/build/release-summary
say "$summary" packages "$(find build/debs -name '*.deb' ! -name '*dbgsym*' -printf '%f\n' | sort | sed "s|_.*||" | tr "\n" " ")"
if [ "${PIDJOURNAL_PACKAGE_TESTS:-1}" = 1 ]; then
    say "$summary" package_tests "$(grep -E "tests passed" build/package.log | tail -1)$(grep -q "namespace can be made" build/package.log && echo ", sandbox tests skipped")"
else
    say "$summary" package_tests "nocheck (the plain suite ran in this root)"
fi
if [ -e build/debs/lintian.txt ]; then
    cp build/debs/lintian.txt build/lintian.txt
else
    lintian -I --pedantic --tag-display-limit 0 build/debs/*.changes > build/lintian.txt 2>&1
fi
cat build/lintian.txt
# lintian skips a .changes whose files are not all there, and says so instead
# of reporting tags: that is no clean result.
if grep -qE "^Skipping|No packages selected" build/lintian.txt; then say "$summary" failure "lintian checked nothing"; fi
# A lintian older than the Debian policy the package follows says so with
# newer-standards-version: the one tag counted apart, as "W*".
known=$(grep -c "^W: .* newer-standards-version " build/lintian.txt)
count() { grep -c "^$1: " build/lintian.txt; }
say "$summary" lintian "$(count E) E, $(($(count W) - known)) W, $(count I) I, $(count P) P$([ "$known" -gt 0 ] && echo ", 1 W*")"
say "$summary" lintian_tags "$(sed -n "s/^\([EWIP]\): [^:]*: \([^ ]*\).*/\1 \2/p" build/lintian.txt | sort -u | tr "\n" ";")"
