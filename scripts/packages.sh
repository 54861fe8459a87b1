# shellcheck shell=bash disable=SC2034
# Debian packages the build and the tests need (sourced by the scripts).
BUILD_PACKAGES=(g++ cmake make pkgconf python3 libsystemd-dev libutf8proc-dev)
# unicode-data's EastAsianWidth.txt only where utf8proc is older than 2.10
# and does not know East Asian Ambiguous widths (the build makes a table of
# them), or where apt cannot tell; the tests check that table against a
# newer utf8proc.
utf8proc_candidate=$(apt-cache show --no-all-versions libutf8proc-dev 2>/dev/null | sed -n 's/^Version: //p' | head -1)
if [ -z "$utf8proc_candidate" ] || dpkg --compare-versions "$utf8proc_candidate" lt 2.10; then
    BUILD_PACKAGES+=(unicode-data)
fi
# What the quick run (scripts/test --quick: the program, the unit tests and
# the journal tests) needs; a root under emulation installs only these, as
# dpkg and the maintainer scripts of lintian's and debhelper's hundred perl
# packages run slowly there.
QUICK_TEST_PACKAGES=(libvterm-dev screen locales systemd systemd-journal-remote libgtest-dev libgmock-dev util-linux python3 xz-utils tzdata unicode-data)
TEST_PACKAGES=("${QUICK_TEST_PACKAGES[@]}" build-essential tmux binutils man-db dpkg-dev debhelper file lintian)
# valgrind on the architectures that have it, as debian/control lists them.
VALGRIND_ARCHITECTURES=" amd64 arm64 armhf i386 ppc64el s390x "
case "$VALGRIND_ARCHITECTURES" in
*" $(dpkg --print-architecture) "*) TEST_PACKAGES+=(valgrind) ;;
esac

# clang and the libFuzzer runtime of the release's default clang: the
# runtime is a package of its own from clang 14 on (libclang-rt-N-dev) and
# part of libclang-common-N-dev before.
fuzz_packages() {
    local major
    clang_major() { apt-cache depends clang 2>/dev/null | sed -n 's/.*Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -1; }
    major=$(clang_major)
    if [ -z "$major" ]; then
        apt-get update -qq >/dev/null 2>&1 || true
        major=$(clang_major)
    fi
    echo clang
    if apt-cache show "libclang-rt-$major-dev" >/dev/null 2>&1; then
        echo "libclang-rt-$major-dev"
    else
        echo "libclang-common-$major-dev"
    fi
}
