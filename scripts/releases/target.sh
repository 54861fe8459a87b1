# shellcheck shell=bash
# One target of the release matrix, from a pristine root to its summary.
# Settings (read-only, set by scripts/test-releases): ROOT (the source
# tree), WORK (build/releases), ALL_TARGETS, BENCH, RECORD (true or false)
# and FUZZ_SECONDS.

# in_target_root TARGET_FOLDER DIR COMMAND...: in_root with the packages
# that the target's roots share.
in_target_root() {
    local folder=$1
    shift
    in_root "$folder/apt-archives" "$@"
}

# run_steps TARGET FOLDER DIR LOG ARCH: the demo and the suite, then the
# Debian packages and lintian where they are built.
run_steps() {
    local target=$1 folder=$2 dir=$3 log=$4 arch=$5 started=$SECONDS
    local summary=$dir/src/build/release-summary
    # Under emulation CI builds and runs the program, the unit tests and the
    # journal tests only; --all runs the whole suite there too.
    local suite=plain emulated=()
    # The package build runs the suite's tests again with Debian's flags,
    # but as a user without namespaces, so only those that need no sandbox,
    # which the plain suite ran here just before: CI has it do so on the
    # newest release (the newest compiler and flags), and builds with
    # nocheck elsewhere; --all runs them everywhere. A nocheck build is
    # what the suite's package test built and checked, lintian included:
    # those packages are the ones reported and installed.
    local package_tests=0 debs=$dir/src/build/debs suite_debs=$dir/src/build/suite-debs
    if $ALL_TARGETS || [ "$(target_release "$target")" = sid ]; then package_tests=1; fi
    native "$arch" || $ALL_TARGETS || suite=quick
    native "$arch" || emulated=(--setenv PIDJOURNAL_EMULATED 1)
    echo "--- $target: build and tests ($suite)"
    in_target_root "$folder" "$dir" --setenv PIDJOURNAL_SUITE "$suite" "${emulated[@]}" \
        bash scripts/releases/in-root/suite.sh > "$log" 2>&1 || true
    [ -s "$summary" ] || echo "failure=the root could not be entered" > "$summary"
    say "$summary" arch "$arch"
    if ! native "$arch"; then
        say "$summary" packages "skipped under emulation"
    elif [ "$arch" != "$HOST_ARCH" ] && ! $ALL_TARGETS; then
        # CI's time goes to the host's architecture on every release.
        say "$summary" packages "skipped (--all builds them)"
    elif [ "$package_tests" = 0 ] && [ -e "$suite_debs/lintian.txt" ]; then
        echo "--- $target: Debian packages from the suite's package test ($((SECONDS - started)) s in)"
        rm -rf "$debs" && mv "$suite_debs" "$debs"
        in_target_root "$folder" "$dir" --setenv PIDJOURNAL_PACKAGE_TESTS 0 \
            bash scripts/releases/in-root/lintian.sh >> "$log" 2>&1 || true
    elif echo "--- $target: Debian packages ($((SECONDS - started)) s in)" &&
        ! in_target_root "$folder" "$dir" bash scripts/releases/in-root/build-deps.sh >> "$log" 2>&1; then
        say "$summary" failure "apt-get build-dep failed"
    elif ! in_root_unprivileged "$dir" --setenv PIDJOURNAL_PACKAGE_TESTS "$package_tests" \
        bash scripts/releases/in-root/package.sh >> "$log" 2>&1; then
        say "$summary" failure "dpkg-buildpackage failed"
    else
        in_target_root "$folder" "$dir" --setenv PIDJOURNAL_PACKAGE_TESTS "$package_tests" \
            bash scripts/releases/in-root/lintian.sh >> "$log" 2>&1 || true
    fi
}

# install_packages TARGET FOLDER DIR LOG: the packages built in DIR,
# installed and used in a fresh root.
install_packages() {
    local target=$1 folder=$2 dir=$3 log=$4
    local fresh=$folder/install-root summary=$dir/src/build/release-summary
    unpack_root "$folder/root.tar" "$fresh"
    mkdir -p "$fresh/debs" "$fresh/examples" "$fresh/src" "$fresh/pidjournal-scripts"
    cp "$dir"/src/build/debs/*.deb "$fresh/debs/"
    rm -f "$fresh"/debs/*dbgsym*
    cp -r "$ROOT/examples/." "$fresh/examples/"
    cp "$ROOT/scripts/releases/say.sh" "$ROOT/scripts/releases/in-root/install.sh" "$fresh/pidjournal-scripts/"
    in_target_root "$folder" "$fresh" bash /pidjournal-scripts/install.sh >> "$log" 2>&1 || true
    cat "$fresh/result" >> "$summary" 2>/dev/null ||
        say "$summary" install "FAILED: the fresh root could not be entered"
    rm -rf "$fresh"
}

# readme_steps TARGET FOLDER DIR LOG: README's blocks as they stand, in
# fresh roots that never ran apt-get update: building by hand and the Quick
# start in one, the package steps, examples and hosts in another.
readme_steps() {
    local target=$1 folder=$2 dir=$3 log=$4 way
    local blocks=$folder/readme-blocks summary=$dir/src/build/release-summary
    rm -rf "$blocks"
    python3 "$ROOT/scripts/releases/readme_blocks.py" --write "$ROOT/README.md" "$blocks"
    for way in by-hand packages; do
        local fresh=$folder/readme-root
        unpack_root "$folder/root.tar" "$fresh"
        copy_source "$ROOT" "$fresh/src"
        cp -r "$blocks" "$fresh/readme"
        echo "--- $target: README ($way)" >> "$log"
        in_target_root "$folder" "$fresh" bash scripts/releases/in-root/readme.sh "$way" >> "$log" 2>&1 || true
        local result
        result=$(value "$fresh/result" readme)
        [ -n "$result" ] || result="FAILED: the fresh root could not be entered"
        rm -rf "$fresh"
        if [ "$result" != ok ]; then
            say "$summary" readme "$way: $result"
            return
        fi
    done
    say "$summary" readme ok
}

# run_release TARGET: every step of one target; its summary lands in
# WORK/FOLDER/summary.
run_release() {
    local target=$1 name release arch
    name=$(target_dir "$target") release=$(target_release "$target") arch=$(target_arch "$target")
    local folder=$WORK/$name
    local dir=$folder/root log=$folder/log summary=$folder/root/src/build/release-summary
    [ -s "$folder/summary" ] && return
    local started=$SECONDS
    # Every run starts from the pristine root and a copy of the source tree.
    unpack_root "$folder/root.tar" "$dir"
    mkdir -p "$dir/src/build"
    copy_source "$ROOT" "$dir/src"
    run_steps "$target" "$folder" "$dir" "$log" "$arch"
    if [ -n "$(ls "$dir"/src/build/debs/*.deb 2>/dev/null)" ]; then
        echo "--- $target: the packages in a fresh root ($((SECONDS - started)) s in)"
        install_packages "$target" "$folder" "$dir" "$log"
    fi
    if native "$arch" && { $ALL_TARGETS || [ "$target" = trixie ]; }; then
        echo "--- $target: README's blocks in fresh roots ($((SECONDS - started)) s in)"
        readme_steps "$target" "$folder" "$dir" "$log"
    fi
    if grep -q "^upstream_abort=no" "$summary" && [ "$release" = sid ] && [ "$arch" = "$HOST_ARCH" ]; then
        echo "--- $target: fuzzing whole queries for ${FUZZ_SECONDS}s ($((SECONDS - started)) s in)"
        in_target_root "$folder" "$dir" bash scripts/releases/in-root/fuzz.sh "$FUZZ_SECONDS" >> "$log" 2>&1 ||
            say "$summary" failure "journal fuzzing found a fault of ours"
    fi
    if $BENCH; then
        echo "--- $target: benchmark"
        in_target_root "$folder" "$dir" bash -c 'scripts/configure release -DPIDJOURNAL_BUILD_BENCH=ON >/dev/null && python3 bench/run.py' \
            > "$folder/bench.txt" 2>&1 || say "$summary" failure "the benchmark failed"
    fi
    if $RECORD && [ "$arch" = "$HOST_ARCH" ]; then
        if in_target_root "$folder" "$dir" tests/journals/record.sh build/ci/pidjournal \
            build/ci/tests/support/sandbox_exec "$release" /src/build/journal >> "$log" 2>&1; then
            cp "$dir/src/build/journal"/* "$ROOT/tests/journals/"
        else
            say "$summary" failure "recording the journal failed"
        fi
    fi
    say "$summary" seconds "$((SECONDS - started))"
    cp "$summary" "$folder/summary"
    cp "$dir/src/build/test.log" "$folder/test.log" 2>/dev/null || true
    cp "$dir/src/build/test-output.log" "$folder/test-output.log" 2>/dev/null || true
    # An unpacked root is over a gigabyte; the pristine tarball stays.
    [ "${PIDJOURNAL_KEEP_ROOTS:-0}" = 1 ] || rm -rf "$dir"
}
