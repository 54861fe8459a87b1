#!/usr/bin/env bash
# Inside a release's root, in /src: what a new user does (the demo, then the
# suite), and the upstream libsystemd abort replayed. What it found goes to
# build/release-summary. PIDJOURNAL_SUITE names the suite (plain or quick);
# PIDJOURNAL_EMULATED is set under qemu-user.
set -u
# shellcheck source=scripts/releases/say.sh
. scripts/releases/say.sh
summary=/src/build/release-summary
: > "$summary"
apt-get update -qq >/dev/null 2>&1 || { say "$summary" failure "apt-get update failed"; exit 1; }

# The demo, as the README has a new user run it. Under emulation, where
# every compile is slow, the demo runs the tool as the suite built it,
# after the suite (below), instead of building it a second time.
demo() {
    if "$@" > /tmp/demo.out 2>/tmp/demo.err; then :; fi
    cat /tmp/demo.out
    if [ "$(grep -c "demo-app: " /tmp/demo.out)" -eq 3 ]; then
        say "$summary" demo ok
    else
        say "$summary" demo FAILED
        cat /tmp/demo.err
    fi
}
[ -n "${PIDJOURNAL_EMULATED:-}" ] || demo scripts/run

suite=${PIDJOURNAL_SUITE:-plain}
say "$summary" suite "$suite"
# The build the suite made (scripts/test).
build=build/ci
[ "$suite" = quick ] && build=build/quick
# (scripts/test is ours, not test(1).) The suite's package test leaves
# its packages and lintian's report for the package step, which then need
# not build them again.
# shellcheck disable=SC2065
PIDJOURNAL_KEEP_PACKAGES=/src/build/suite-debs scripts/test "--$suite" > /tmp/test.log 2>&1
status=$?
cp /tmp/test.log build/test.log
# After the suite: under emulation nothing before it installed the build
# packages.
say "$summary" libsystemd "$(pkg-config --modversion libsystemd 2>/dev/null || echo none)"
say "$summary" compiler "g++ $(g++ -dumpfullversion 2>/dev/null || echo none)"
say "$summary" cmake "$(cmake --version 2>/dev/null | sed -n "1s/cmake version //p")"
ambiguous=$(grep -q "^PIDJOURNAL_HAVE_CHARWIDTH_AMBIGUOUS:INTERNAL=1" "$build/CMakeCache.txt" 2>/dev/null && echo "ambiguous widths from utf8proc" || echo "ambiguous widths from unicode-data")
say "$summary" utf8proc "$(pkg-config --modversion libutf8proc 2>/dev/null || dpkg-query -W -f='${Version}' libutf8proc-dev 2>/dev/null), $ambiguous"
# The output of every test, the passing ones too (their figures).
cp "$build/Testing/Temporary/LastTest.log" build/test-output.log 2>/dev/null
tail -40 /tmp/test.log
line=$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" /tmp/test.log | tail -1)
total=$(echo "$line" | sed -n "s/.*out of \([0-9]*\).*/\1/p")
failed=$(echo "$line" | sed -n "s/.* \([0-9]*\) tests failed.*/\1/p")
if [ -n "$total" ]; then
    say "$summary" passed $((total - failed))
    say "$summary" failed "$failed"
else
    say "$summary" passed 0
    say "$summary" failed "no test ran"
fi
[ $status -eq 0 ] || say "$summary" failure "scripts/test --$suite exited $status"
[ -z "${PIDJOURNAL_EMULATED:-}" ] || demo scripts/demo "$build/pidjournal" "$build/tests/support/sandbox_exec"
# Programs under qemu-user cannot make user namespaces (the emulator runs
# threads of its own), so the run as a normal user skips there, and only
# there; so does the SIGBUS guard test where the emulator (32-bit ARM) does
# not let a handler mend a bus error.
skipped=$(grep "(Skipped)$" /tmp/test.log |
    if [ -n "${PIDJOURNAL_EMULATED:-}" ]; then grep -vE "_as_normal_user|SigbusGuard[.]Reading"; else cat; fi | grep -c .)
[ "$skipped" -eq 0 ] || say "$summary" failure "$skipped tests skipped"
sed "s/^/cross=/" "$build/old-journals.txt" >> "$summary" 2>/dev/null || true

# The upstream abort: does this libsystemd abort on the reproducer?
replay=$(tests/upstream/replay.sh "$build/pidjournal" "$build/tests/support/sandbox_exec" 2>/dev/null)
if echo "$replay" | grep -q "pidjournal: exit 134"; then
    say "$summary" upstream_abort yes
else
    say "$summary" upstream_abort no
fi
# The replay's lines as one.
say "$summary" replay "$(echo "$replay" | tr -s ' \n\t' '   ' | sed 's/^== [^ ]* //; s/ $//')"
