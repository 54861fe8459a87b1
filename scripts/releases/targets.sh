# shellcheck shell=bash
# The release matrix's targets: RELEASE, or RELEASE:ARCH.

RELEASES=(bullseye bookworm bookworm-backports trixie sid)
ARCHITECTURES=(amd64 i386 arm64 armhf riscv64)
HOST_ARCH=$(dpkg --print-architecture)

# check_target TARGET: says why on standard error and fails when TARGET is
# not one of ours.
check_target() {
    case " ${RELEASES[*]} " in *" ${1%%:*} "*) ;; *) echo "unknown release: ${1%%:*}" >&2; return 1 ;; esac
    case "$1" in *:*) case " ${ARCHITECTURES[*]} " in *" ${1#*:} "*) ;; *)
        echo "unknown architecture: ${1#*:}" >&2; return 1 ;; esac ;; esac
}
target_release() { echo "${1%%:*}"; }
target_arch() { case "$1" in *:*) echo "${1#*:}" ;; *) echo "$HOST_ARCH" ;; esac; }
# The folder of a target under build/releases: the release alone on the
# host's architecture.
target_dir() {
    local arch
    arch=$(target_arch "$1")
    if [ "$arch" = "$HOST_ARCH" ]; then target_release "$1"; else echo "$(target_release "$1")-$arch"; fi
}
# Whether the kernel runs the architecture's binaries itself.
native() { [ "$1" = "$HOST_ARCH" ] || { [ "$HOST_ARCH" = amd64 ] && [ "$1" = i386 ]; }; }
