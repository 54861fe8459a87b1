#!/usr/bin/env bash
# The installed CMake package in a host project: it leaves the host's own
# LIBSYSTEMD_* variables as they are, for the shared and for the static
# library, and the shared library is found, linked and run with no
# pkg-config anywhere on the path.
# Usage: consumer_test.sh BUILD_DIR SOURCE_DIR SANDBOX_EXEC
set -uo pipefail
build=$1 src=$2 sandbox=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
# shellcheck source=tests/checks.sh
. "$(dirname "$0")/../checks.sh"
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAILED: cmake --install"; exit 1; }
libdir=$(dirname "$(find "$prefix" -name libpidjournal.so.0 -print -quit)")

# A path with every program of this one but pkg-config and its aliases;
# with it, CMake's own search in the system's folders is turned off.
nopc=$work/no-pkg-config
mkdir "$nopc"
IFS=: read -ra dirs <<< "$PATH"
for dir in "${dirs[@]}"; do
    for program in "$dir"/*; do
        name=${program##*/}
        case "$name" in *pkg-config* | pkgconf*) continue ;; esac
        [ -x "$program" ] && [ ! -e "$nopc/$name" ] && ln -s "$program" "$nopc/$name"
    done
done

# consumer NAME TARGET COMPONENT [CMAKE-ARG]...: configures and builds the
# host project with $PATH as it is, and runs it over the fixture journal.
consumer() {
    local name=$1 target=$2 component=$3 out=$work/$1.out
    shift 3
    if ! cmake -S "$src/tests/hosts/consumer" -B "$work/$name" -DCMAKE_PREFIX_PATH="$prefix" \
        -DHOST_SOURCE="$src/examples/c/host.c" -DPIDJOURNAL_TARGET="$target" \
        -DPIDJOURNAL_COMPONENTS="$component" "$@" > "$out" 2>&1 ||
        ! cmake --build "$work/$name" >> "$out" 2>&1; then
        sed 's/^/  /' "$out"
        return 1
    fi
    if ! TZ=UTC0 LD_LIBRARY_PATH=$libdir "$sandbox" --export "$src/tests/fixtures/hosts.export" -- \
        "$work/$name/host" 4242 > "$out" || ! cmp -s "$out" "$src/tests/fixtures/hosts.expected"; then
        echo "  output:"; sed 's/^/  /' "$out"
        return 1
    fi
}
without_pkg_config() { PATH=$nopc "$@"; }
no_pkg_config() { ! PATH=$nopc command -v pkg-config pkgconf > /dev/null; }
check "the test's path has no pkg-config" no_pkg_config
check "the shared library keeps the host's LIBSYSTEMD_* and runs" consumer shared pidjournal::pidjournal ""
check "the static library keeps the host's LIBSYSTEMD_* and runs" \
    consumer static pidjournal::pidjournal_static static
check "the shared library is found and linked without pkg-config" \
    without_pkg_config consumer shared_no_pkg_config pidjournal::pidjournal "" \
    -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF
checks_summary cmake_package_consumers
