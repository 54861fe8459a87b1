#!/usr/bin/env bash
# Builds the Debian source and binary packages from a copy of the source tree with
# dpkg-buildpackage (the package's own tests left out: this is one of them),
# then checks the three packages' contents and dependencies and runs lintian
# on them. The packages are unpacked into a scratch folder, never installed.
# Usage: deb_test.sh SOURCE_DIR VERSION
#   PIDJOURNAL_KEEP_PACKAGES, when set, names a folder that receives the
#   packages and lintian's report (lintian.txt), for the release matrix to
#   install and report without building them again.
set -euo pipefail
src=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=tests/checks.sh
. "$(dirname "$0")/../checks.sh"

mkdir "$work/src"
tar -C "$src" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/src" -xf -
# Run as root, the build runs as nobody, as a build daemon's does
# (Rules-Requires-Root: no): a step that only root could take fails here.
builder=()
if [ "$(id -u)" -eq 0 ] && id nobody > /dev/null 2>&1; then
    chown -R nobody "$work"
    builder=(setpriv --reuid=nobody --regid="$(id -gn nobody)" --clear-groups env HOME="$work")
fi
if ! (cd "$work/src" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" \
        "${builder[@]}" dpkg-buildpackage -us -uc -Pnocheck > "$work/build.log" 2>&1); then
    tail -40 "$work/build.log"
    exit 1
fi
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
lib=/usr/lib/$multiarch

contents() { dpkg-deb -c "$work/$1_${version}_$arch.deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||'; }
field() { dpkg-deb -f "$work/$1_${version}_$arch.deb" "$2"; }
has() { contents "$1" | grep -x "$2" >/dev/null; }  # reads to the end: no broken pipe
# Files and links of the package, outside its doc folder.
payload() {
    dpkg-deb -c "$work/$1_${version}_$arch.deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' |
        grep -v "^/usr/share/doc/"
}

for p in pidjournal libpidjournal0 libpidjournal-dev; do
    check "$p built" test -e "$work/${p}_${version}_$arch.deb"
done
check "pidjournal: the program, its page, the completion, nothing else" \
    [ "$(payload pidjournal | sort | tr '\n' ' ')" = "/usr/bin/pidjournal /usr/share/bash-completion/completions/pidjournal /usr/share/man/man1/pidjournal.1.gz " ]
check "libpidjournal0: the library and its soname link, nothing else" \
    [ "$(payload libpidjournal0 | sort | tr '\n' ' ')" = "$lib/libpidjournal.so.0 $lib/libpidjournal.so.$version " ]
for f in /usr/include/pidjournal.h "$lib/libpidjournal.so" "$lib/libpidjournal.a" "$lib/pkgconfig/pidjournal.pc" \
         "$lib/cmake/pidjournal/pidjournalConfig.cmake" "$lib/cmake/pidjournal/pidjournalTargets.cmake" \
         /usr/share/man/man3/journal_get_by_pid.3.gz /usr/share/man/man3/journal_get_by_pid2.3.gz \
         /usr/share/man/man3/journal_free.3.gz; do
    check "libpidjournal-dev contains $f" has libpidjournal-dev "$f"
done
check "the packaged pidjournal.pc states its prefix, /usr" sh -c \
    "dpkg-deb --fsys-tarfile '$work/libpidjournal-dev_${version}_$arch.deb' | tar -xO ./usr/lib/$multiarch/pkgconfig/pidjournal.pc | grep -qx 'prefix=/usr'"
check "libpidjournal0 is Multi-Arch: same" [ "$(field libpidjournal0 Multi-Arch)" = same ]
check "pidjournal depends on libsystemd0 (shlibs)" sh -c \
    "echo '$(field pidjournal Depends)' | grep -q 'libsystemd0' "
check "libpidjournal0 depends on libsystemd0" sh -c "echo '$(field libpidjournal0 Depends)' | grep -q 'libsystemd0'"
check "libpidjournal-dev depends on libpidjournal0 (= $version) and libsystemd-dev" sh -c \
    "echo '$(field libpidjournal-dev Depends)' | grep -q 'libpidjournal0 (= $version)' &&
     echo '$(field libpidjournal-dev Depends)' | grep -q 'libsystemd-dev'"
for p in pidjournal libpidjournal0 libpidjournal-dev; do
    dpkg-deb -x "$work/${p}_${version}_$arch.deb" "$work/root"
    check "$p carries the MIT license" grep -q "Permission is hereby granted, free of charge" \
        "$work/root/usr/share/doc/$p/copyright"
done
check "libpidjournal0 has the symbols file" sh -c \
    "dpkg-deb --ctrl-tarfile '$work/libpidjournal0_${version}_$arch.deb' | tar -t | grep -q symbols"
check "the packaged library exports only the public functions" sh -c \
    "nm -D --defined-only '$work/root$lib/libpidjournal.so.0' | grep -v ' A ' | awk '{print \$3}' | LC_ALL=C sort | tr '\n' ' ' | grep -qx 'journal_free@@PIDJOURNAL_0 journal_get_by_pid2@@PIDJOURNAL_1 journal_get_by_pid@@PIDJOURNAL_0 '"
check "the program is linked with bindnow (hardening)" sh -c \
    "readelf -d '$work/root/usr/bin/pidjournal' | grep -q 'BIND_NOW'"
lintian -I --pedantic --tag-display-limit 0 "$work"/*.changes > "$work/lintian" 2>&1 || true
cat "$work/lintian"
check "lintian reports no errors" sh -c "! grep -q '^E: ' '$work/lintian'"
# A lintian older than the Debian policy that the package follows warns that
# it does not know that policy; that is the one warning allowed.
check "lintian reports no warnings" sh -c "! grep '^W: ' '$work/lintian' | grep -vq ' newer-standards-version '"
check "the source package was built and checked" sh -c "ls '$work'/*.dsc >/dev/null"
if [ -n "${PIDJOURNAL_KEEP_PACKAGES:-}" ]; then
    mkdir -p "$PIDJOURNAL_KEEP_PACKAGES"
    cp "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$work"/*.dsc "$work"/*.tar.* "$PIDJOURNAL_KEEP_PACKAGES/"
    cp "$work/lintian" "$PIDJOURNAL_KEEP_PACKAGES/lintian.txt"
fi

checks_summary deb
