#!/usr/bin/env bash
# The Debian metadata agrees with the build: debian/changelog carries the
# version of project(), and debian/libpidjournal0.symbols lists exactly the
# symbols the shared library exports, with their version node.
# Usage: metadata_test.sh SOURCE_DIR VERSION LIBRARY
set -u
src=$1 version=$2 library=$3
# shellcheck source=tests/checks.sh
. "$(dirname "$0")/../checks.sh"
changelog_version=$(sed -n '1s/^pidjournal (\([^)]*\)).*/\1/p' "$src/debian/changelog")
check "debian/changelog version $changelog_version is project()'s $version" [ "$changelog_version" = "$version" ]
exported=$(nm -D --defined-only "$library" | awk '{print $3}' | sed 's/@@\{0,1\}/@/; /^PIDJOURNAL_[0-9]*$/s/.*/&@&/' | sort)
listed=$(sed -n 's/^ \([^ ]*\) .*/\1/p' "$src/debian/libpidjournal0.symbols" | sort)
check "symbols file lists the library's exports" [ "$exported" = "$listed" ]
[ "$exported" = "$listed" ] || diff <(echo "$listed") <(echo "$exported")
check "symbols file names its -dev package" grep -q "^\* Build-Depends-Package: libpidjournal-dev$" \
    "$src/debian/libpidjournal0.symbols"
checks_summary debian_metadata
