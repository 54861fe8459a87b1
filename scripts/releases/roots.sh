# shellcheck shell=bash
# Root filesystems of a release: made with mmdebstrap, cached as a tarball,
# entered with bubblewrap.

# Unstable's Release file can be past its validity date in the registry.
APT_OPTS=(--aptopt='Acquire::Retries "5"' --aptopt='Acquire::Check-Valid-Until "false"')

# make_root MIRROR RELEASE TARBALL ARCH: a pristine root of the release as a
# tarball.
make_root() {
    local mirror=$1 release=$2 tarball=$3 arch=$4 suite=${2%-backports}
    local sources=("deb $mirror $suite main") dir=$tarball.d
    [ "$release" = "$suite" ] || sources+=("deb $mirror $release main")
    rm -rf "$dir"
    mmdebstrap --variant=apt --quiet --architectures="$arch" "${APT_OPTS[@]}" "$suite" "$dir" \
        "${sources[@]}" || return 1
    if [ "$release" != "$suite" ]; then
        # bookworm with systemd, libsystemd and journal-remote from backports.
        cat > "$dir/etc/apt/preferences.d/backports-systemd" <<PREFS
Package: systemd systemd-* libsystemd* libudev* libnss-systemd libpam-systemd udev
Pin: release n=$release
Pin-Priority: 990
PREFS
    fi
    printf 'Acquire::Retries "5";\nAcquire::Check-Valid-Until "false";\n' > "$dir/etc/apt/apt.conf.d/90pidjournal"
    # A root is thrown away after its run: dpkg need not sync each file it
    # unpacks, as on a build daemon (a fifth less time for each install).
    echo force-unsafe-io > "$dir/etc/dpkg/dpkg.cfg.d/90pidjournal"
    tar -C "$dir" -cf "$tarball.new" . && mv "$tarball.new" "$tarball"
    rm -rf "$dir"
    recipe > "$tarball.recipe"
}

# What a cached root was made from: a changed recipe makes it again.
recipe() { declare -f make_root | sha256sum; }

# prepare_root MIRROR TARGET_FOLDER RELEASE ARCH TARGET: makes the target's
# root tarball unless a current one is cached; a failure goes to its summary.
prepare_root() {
    local mirror=$1 folder=$2 release=$3 arch=$4 target=$5
    local tarball=$folder/root.tar
    mkdir -p "$folder"
    : > "$folder/summary"
    if [ ! -e "$tarball" ] || [ "$(cat "$tarball.recipe" 2>/dev/null)" != "$(recipe)" ] ||
        [ "${PIDJOURNAL_REFRESH_ROOTS:-0}" = 1 ]; then
        echo "--- $target: making the root"
        if ! make_root "$mirror" "$release" "$tarball" "$arch" > "$folder/log.root" 2>&1; then
            tail -20 "$folder/log.root"
            echo "failure=the root could not be made (mmdebstrap failed, see log.root)" > "$folder/summary"
        fi
    fi
}

# unpack_root TARBALL DIR: a fresh copy of the pristine root in DIR.
unpack_root() {
    rm -rf "$2" && mkdir -p "$2" && tar -C "$2" -xf "$1"
}

# copy_source SOURCE DIR: the source tree, without builds and history.
copy_source() {
    mkdir -p "$2"
    tar -C "$1" --exclude=./build --exclude=./.git -cf - . | tar -C "$2" -xf -
}

# enter_root DIR [BWRAP-OPTION]... COMMAND...: enters a root with
# bubblewrap, in a mount namespace of its own (bubblewrap pivots into it, so
# user namespaces still work inside), with the host's /dev and /sys
# (journald 257 and later need /sys/fs/cgroup), in /src.
enter_root() {
    local dir=$1
    shift
    bwrap --bind "$dir" / --dev-bind /dev /dev --proc /proc --bind /sys /sys --die-with-parent \
        --chdir /src --setenv PATH /usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        --setenv DEBIAN_FRONTEND noninteractive --unsetenv CI "$@"
}

# in_root APT_CACHE DIR COMMAND...: as root inside the root. The roots of a
# release share one folder of downloaded packages, APT_CACHE.
in_root() {
    local cache=$1 dir=$2
    shift 2
    mkdir -p "$cache/partial"
    enter_root "$dir" --bind "$cache" /var/cache/apt/archives --ro-bind /etc/resolv.conf /etc/resolv.conf \
        --cap-add ALL --setenv HOME /root "$@"
}

# in_root_unprivileged DIR COMMAND...: the same as uid 1000 in a user
# namespace of its own, without capabilities and, where bubblewrap can
# forbid it, unable to make further namespaces.
in_root_unprivileged() {
    local dir=$1 no_userns=()
    shift
    # (Read whole: grep -q would stop reading, and under pipefail the
    # broken pipe would read as "no such option".)
    [[ "$(bwrap --help 2>&1)" == *--disable-userns* ]] && no_userns=(--disable-userns)
    enter_root "$dir" --unshare-user --unshare-pid --uid 1000 --gid 1000 "${no_userns[@]}" "$@"
}
