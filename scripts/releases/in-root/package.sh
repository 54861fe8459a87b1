#!/usr/bin/env bash
# Inside a release's root, in /src, as an unprivileged user who can make no
# namespace: the Debian packages, built the Debian way, with the suite on
# where PIDJOURNAL_PACKAGE_TESTS is 1 and with nocheck elsewhere.
set -u
export HOME=/tmp
options="parallel=$(nproc)"
[ "${PIDJOURNAL_PACKAGE_TESTS:-1}" = 1 ] || options="$options nocheck"
if ! DEB_BUILD_OPTIONS="$options" dpkg-buildpackage -us -uc > build/package.log 2>&1; then
    tail -60 build/package.log
    exit 1
fi
grep -E "namespace can be made|tests passed|Skipped|Failed" build/package.log
mkdir -p build/debs && cp /*.deb /*.changes /*.buildinfo /*.dsc /*.tar.* build/debs/
