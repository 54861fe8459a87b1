#!/usr/bin/env bash
# Usage: commit_msg_test.sh HOOK
set -u
hook=$1
# shellcheck source=tests/checks.sh
. "$(dirname "$0")/checks.sh"
msg=$(mktemp)
trap 'rm -f "$msg"' EXIT
warns() { printf '%s\n\nbody\n' "$1" > "$msg"; [ -n "$("$hook" "$msg" 2>&1)" ]; }
passes() { ! warns "$1"; }
long="query: $(printf 'x%.0s' $(seq 70))"
imperative="query: $(printf 'y%.0s' $(seq 65))"
check "a subject of ${#long} characters gets a warning" warns "$long"
check "a noun phrase gets a warning" warns "docs: the matrix and live figures"
check "an imperative subject of ${#imperative} characters passes in silence" passes "$imperative"
check "a subject without an area passes" passes "Add the status query"
checks_summary commit_msg_hook
