#!/usr/bin/env bash
# In a fresh root that has never run apt-get update, with the source tree in
# /src and README.md's blocks in /readme (scripts/releases/readme_blocks.py
# --write): the blocks as a new user pastes them. The result goes to /result.
# Usage: readme.sh by-hand | packages
#   by-hand: building by hand, then the Quick start.
#   packages: the package steps, then the examples and the host programs
#     against a journal in which $PID has a text of 2 MB.
set -u
# shellcheck source=scripts/releases/say.sh
. scripts/releases/say.sh
summary=/result
readonly FIXTURE_PID=4242 MACHINE=5f3c2a1b9d8e4f70a6b5c4d3e2f10987

# run_blocks KIND...: each block of the kinds, in order, from /src; fails on
# the first that fails.
run_blocks() {
    local kind block
    for kind in "$@"; do
        for block in /readme/"$kind"/*.sh; do
            [ -e "$block" ] || continue
            echo "=== $kind: $(head -1 "$block")"
            if ! (cd /src && PID=$FIXTURE_PID bash -euxo pipefail "$block") > /tmp/block.log 2>&1; then
                tail -30 /tmp/block.log
                say "$summary" readme "FAILED: the $kind block at $(head -1 "$block" | sed 's/^# README.md //')"
                return 1
            fi
        done
    done
}

# Inside a private mount namespace: the local journal is the fixture alone.
in_fixture_journal() {
    mount -t tmpfs tmpfs /var/log/journal && mount -t tmpfs tmpfs /run/log || return 1
    mkdir -p "/var/log/journal/$MACHINE" /run/pidjournal-readme
    echo "$MACHINE" > /run/pidjournal-readme/machine-id
    mount --bind /run/pidjournal-readme/machine-id /etc/machine-id || return 1
    /lib/systemd/systemd-journal-remote --output="/var/log/journal/$MACHINE/fixture.journal" \
        /readme/fixture.export 2>/dev/null || return 1
    cp -r /readme/files/. /src/
    [ "$(pidjournal "$FIXTURE_PID" | tail -c 19)" = "[output truncated]" ] ||
        { say "$summary" readme "FAILED: the fixture journal"; return 1; }
    run_blocks example host
}

case "${1:-}" in
by-hand)
    run_blocks by-hand quick-start || exit 1
    /usr/local/bin/pidjournal --version | grep -qx "pidjournal [0-9.]*" ||
        { say "$summary" readme "FAILED: /usr/local/bin/pidjournal"; exit 1; }
    ;;
packages)
    run_blocks packages || exit 1
    # What the fixture needs, after the blocks, so that it hides nothing
    # they lack.
    apt-get install -y -qq systemd-journal-remote > /dev/null 2>&1 ||
        { say "$summary" readme "FAILED: installing systemd-journal-remote for the fixture"; exit 1; }
    mkdir -p /var/log/journal /run/log
    [ -e /etc/machine-id ] || : > /etc/machine-id
    export -f in_fixture_journal run_blocks say
    export summary FIXTURE_PID MACHINE
    unshare --mount --propagation private bash -c in_fixture_journal || exit 1
    ;;
*)
    echo "usage: readme.sh by-hand | packages" >&2
    exit 2
    ;;
esac
say "$summary" readme ok
