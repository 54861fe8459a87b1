#!/usr/bin/env bash
# Runs the journal test binaries again as an unprivileged user, who gets its
# sandbox through a user namespace.
# Usage: as_normal_user.sh PIDJOURNAL PIDJOURNAL_TRUNCATING LIBRARY_HOST TEST...
# Exit 77 (skipped) only when this machine gives no user namespaces to a
# normal user; any failure inside is a failure.
set -u
[ "$(id -u)" -eq 0 ] || { echo "already unprivileged: the plain runs cover it"; exit 77; }
user=nobody
group=$(id -gn "$user")
as_user=(setpriv --reuid="$user" --regid="$group" --clear-groups --reset-env)
if ! "${as_user[@]}" unshare --user --map-root-user --mount true 2>/dev/null; then
    echo "user namespaces are not available to $user on this machine: skipped"
    exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
chmod 755 "$dir"
# The build tree may be closed to other users: the programs go along.
cp "$1" "$dir/pidjournal"
cp "$2" "$dir/pidjournal_truncating"
cp "$3" "$dir/library_host"
cp -r "$(dirname "$0")/fixtures" "$dir/fixtures"
chmod -R a+rX "$dir/fixtures"
shift 3
status=0
for test in "$@"; do
    cp "$test" "$dir/"
    name=$(basename "$test")
    echo "== $name as $user"
    (cd "$dir" && "${as_user[@]}" env PIDJOURNAL_BINARY="$dir/pidjournal" \
        PIDJOURNAL_TRUNCATING_BINARY="$dir/pidjournal_truncating" \
        PIDJOURNAL_LIBRARY_HOST="$dir/library_host" PIDJOURNAL_FIXTURES_DIR="$dir/fixtures" PATH=/usr/bin:/bin \
        ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" TSAN_OPTIONS="${TSAN_OPTIONS:-}" \
        "./$name") || status=1
done
exit $status
