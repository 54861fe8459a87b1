#!/usr/bin/env bash
# Builds the Debian package from a release build installed under /usr, then
# checks its metadata and contents and runs lintian on it. The package is
# unpacked into a scratch folder, never installed on this machine.
# Usage: deb_test.sh SOURCE_DIR
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/../checks.sh"

cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DPIDJOURNAL_BUILD_TESTS=OFF >/dev/null
cmake --build "$work/build" -j "$(nproc)" >/dev/null
(cd "$work/build" && cpack -G DEB >/dev/null)
deb=$(ls "$work"/build/pidjournal_*.deb)
echo "package: $(basename "$deb")"
dpkg-deb -I "$deb" > "$work/info"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' > "$work/files"
dpkg-deb -x "$deb" "$work/root"
version=$(sed -n 's/^project(pidjournal VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

check "version $version in the metadata" grep -q "^ Version: $version$" "$work/info"
check "depends on libsystemd0" grep -Eq "^ Depends: .*libsystemd0( |,|$)" "$work/info"
for f in /usr/bin/pidjournal /usr/include/pidjournal.h \
         "/usr/lib/$multiarch/libpidjournal.so.0" "/usr/lib/$multiarch/libpidjournal.so.$version" \
         "/usr/lib/$multiarch/libpidjournal.so" "/usr/lib/$multiarch/libpidjournal.a" \
         "/usr/lib/$multiarch/pkgconfig/pidjournal.pc" "/usr/lib/$multiarch/cmake/pidjournal/pidjournalConfig.cmake" \
         /usr/share/man/man1/pidjournal.1.gz /usr/share/man/man3/journal_get_by_pid.3.gz \
         /usr/share/bash-completion/completions/pidjournal /usr/share/doc/pidjournal/copyright; do
    check "contains $f" grep -qx "$f" "$work/files"
done
check "copyright carries the MIT license" grep -q "Permission is hereby granted, free of charge" \
    "$work/root/usr/share/doc/pidjournal/copyright"
check "the packaged library exports only the public pair" sh -c \
    "nm -D --defined-only '$work/root/usr/lib/$multiarch/libpidjournal.so.0' | grep -v ' A ' | awk '{print \$3}' | sort | tr '\n' ' ' | grep -qx 'journal_free@@PIDJOURNAL_0 journal_get_by_pid@@PIDJOURNAL_0 '"
lintian --tag-display-limit 0 "$deb" > "$work/lintian" 2>&1 || true
cat "$work/lintian"
check "lintian reports no errors" sh -c "! grep -q '^E: ' '$work/lintian'"

checks_summary deb
