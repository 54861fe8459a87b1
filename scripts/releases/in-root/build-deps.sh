#!/usr/bin/env bash
# Inside a release's root, in /src, as root: the build dependencies of the
# Debian packages, and lintian.
set -u
rm -f /*.deb /*.changes /*.buildinfo /*.dsc /*.tar.*
apt-get build-dep -y -qq --no-install-recommends ./ > /tmp/build-dep.log 2>&1 || { cat /tmp/build-dep.log; exit 1; }
apt-get install -y -qq --no-install-recommends lintian > /dev/null 2>&1
