#!/usr/bin/env bash
# Installs the build into a fresh prefix, builds the example hosts against it
# through pkg-config and through find_package, and runs them, the installed
# command line and a Python ctypes host over a fixture journal.
# Usage: hosts_test.sh BUILD_DIR SOURCE_DIR SANDBOX_EXEC
set -euo pipefail
build=$1 src=$2 sandbox=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
# shellcheck source=tests/checks.sh
. "$(dirname "$0")/../checks.sh"

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name libpidjournal.so.0 -print -quit)")
[ -f "$libdir/libpidjournal.so.0" ] || { echo "FAILED: libpidjournal.so.0 not installed"; exit 1; }
export PKG_CONFIG_PATH=$libdir/pkgconfig
# A packaging build's pidjournal.pc names its final prefix (/usr); here the
# files are in the test's own.
pc() { pkg-config --define-variable=prefix="$prefix" "$@"; }

check "soname is libpidjournal.so.0" \
    sh -c "objdump -p '$libdir/libpidjournal.so.0' | grep -q 'SONAME *libpidjournal.so.0'"
check "pkg-config knows the version" \
    sh -c "[ \"\$(pkg-config --modversion pidjournal)\" = \"\$(sed -n 's/^project(pidjournal VERSION \\([0-9.]*\\).*/\\1/p' '$src/CMakeLists.txt')\" ]"
check "static linking brings libsystemd" sh -c "pkg-config --static --libs pidjournal | grep -q -- -lsystemd"

# Through pkg-config.
read -ra pc_flags <<< "$(pc --cflags --libs pidjournal)"
cc -std=c99 -Wall -Werror -o "$work/c_host_pc" "$src/examples/c/host.c" "${pc_flags[@]}"
c++ -Wall -Werror -o "$work/cpp_host_pc" "$src/examples/cpp/host.cpp" "${pc_flags[@]}"
# Through find_package, shared and static.
cmake -S "$src/examples" -B "$work/examples" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/examples" >/dev/null

export LD_LIBRARY_PATH=$libdir
expected=$src/tests/fixtures/hosts.expected
run_host() {  # run_host PROGRAM: its output over the fixture equals the expected text
    local out=$work/out
    if ! TZ=UTC0 "$sandbox" --export "$src/tests/fixtures/hosts.export" -- "$1" 4242 >"$out" ||
        ! cmp -s "$out" "$expected"; then
        echo "output of $1:"
        cat "$out"
        return 1
    fi
}
for host in "$work/c_host_pc" "$work/cpp_host_pc" "$work/examples/c_host" "$work/examples/cpp_host" \
            "$work/examples/c_host_static" "$prefix/bin/pidjournal"; do
    check "$(basename "$host") prints the journal" run_host "$host"
done
check "hosts load the installed library" sh -c "ldd '$work/c_host_pc' | grep -q '$libdir/libpidjournal.so.0'"
check "python ctypes host" env TZ=UTC0 "$sandbox" --export "$src/tests/fixtures/hosts.export" -- \
    python3 "$src/tests/hosts/ctypes_host.py" "$libdir/libpidjournal.so.0" "$prefix/bin/pidjournal" 4242

for page in "$prefix"/share/man/man1/pidjournal.1.gz "$prefix"/share/man/man3/*.3.gz; do
    check "man page $(basename "$page") renders cleanly" \
        sh -c "cd '$prefix/share/man' && [ -z \"\$(MANWIDTH=80 man --warnings -l '$page' 2>&1 >/dev/null)\" ]"
done
# The fixture's pids are 4242 (three entries) and 4243.
complete_pids() {  # complete_pids WORD: what the completion offers for WORD, on one line
    TZ=UTC0 "$sandbox" --export "$src/tests/fixtures/hosts.export" -- bash -c "
        source '$prefix/share/bash-completion/completions/pidjournal'
        COMP_WORDS=(pidjournal '$1'); COMP_CWORD=1; _pidjournal; echo \${COMPREPLY[*]}
        COMP_WORDS=(pidjournal 1 ''); COMP_CWORD=2; _pidjournal; echo \${#COMPREPLY[@]}"
}
check "bash completion offers the pids that have journal entries" \
    [ "$(complete_pids '' | tr '\n' ' ')" = "$(sed -n 's/^_PID=//p' "$src/tests/fixtures/hosts.export" | sort -un | tr '\n' ' ')0 " ]
check "bash completion narrows by prefix" \
    [ "$(complete_pids 4243 | head -1)/$(complete_pids 9 | head -1)" = "4243/" ]

checks_summary hosts
