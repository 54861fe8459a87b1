#!/usr/bin/env bash
# In a fresh root with the source tree in /src: the README's package steps
# exactly as they stand there, as a new user pastes them, then the tool and
# a host built against the installed packages. The result goes to /result.
set -u
# shellcheck source=scripts/releases/say.sh
. scripts/releases/say.sh
summary=/result
apt-get update -qq > /dev/null 2>&1 || { say "$summary" readme "apt-get update failed"; exit 1; }
steps=$(sed -n "/<!-- the package steps/,/^\`\`\`\$/p" README.md | sed "1,2d;\$d")
[ -n "$steps" ] || { say "$summary" readme "FAILED: no package steps in README.md"; exit 1; }
echo "$steps"
if ! bash -euxc "$steps" > /tmp/readme.log 2>&1; then
    tail -30 /tmp/readme.log
    say "$summary" readme "FAILED: the package steps of README.md"
    exit 1
fi
problems=""
pidjournal --version | grep -qx "pidjournal [0-9.]*" || problems="$problems --version;"
flags=$(pkg-config --cflags --libs pidjournal | xargs)
[ "$flags" = "-lpidjournal" ] || problems="$problems pkg-config gave $flags;"
{ cc -o /tmp/c_host examples/c/host.c "$flags" && /tmp/c_host 2147483000; } || problems="$problems C host;"
if [ -z "$problems" ]; then say "$summary" readme ok; else say "$summary" readme "FAILED:$problems"; fi
