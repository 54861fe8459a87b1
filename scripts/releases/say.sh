# shellcheck shell=bash
# What a release's run found, as KEY=VALUE lines in its summary file; sourced
# by the release matrix and by the scripts it runs inside the roots.

# say SUMMARY KEY VALUE
say() { echo "$2=$3" >> "$1"; }

# value SUMMARY KEY: the first value said for KEY.
value() { sed -n "s/^$2=//p" "$1" 2>/dev/null | head -1; }
