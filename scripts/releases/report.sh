# shellcheck shell=bash
# The release matrix's report: one row per target from its summary, then
# the details, then the failing tests. Returns non-zero when any target
# failed.

# The row's columns.
REPORT_ROW='%-24s %-10s %-8s %-7s %-6s %-6s %-6s %-4s %-6s %-9s %-24s %-7s %-5s %s\n'

# target_result SUMMARY: "ok", or "FAILED" with the reason.
target_result() {
    local summary=$1 result=ok packages lintian install readme failure
    failure=$(value "$summary" failure)
    packages=$(value "$summary" packages)
    [ "$(value "$summary" demo)" = ok ] || result=FAILED
    [ "$(value "$summary" failed)" = 0 ] || result=FAILED
    if [[ "$packages" != skipped* ]]; then
        lintian=$(value "$summary" lintian) install=$(value "$summary" install)
        case "$lintian" in "0 E, 0 W,"*) ;; *) result=FAILED ;; esac
        [ "$install" = ok ] || result=FAILED
    fi
    readme=$(value "$summary" readme)
    [ -z "$readme" ] || [ "$readme" = ok ] || result=FAILED
    [ -z "$failure" ] || result="FAILED: $failure"
    echo "$result"
}

# report_row TARGET SUMMARY
report_row() {
    local target=$1 summary=$2 packages lintian install seconds
    packages=$(value "$summary" packages) lintian=$(value "$summary" lintian)
    install=$(value "$summary" install) seconds=$(value "$summary" seconds)
    if [[ "$packages" == skipped* ]]; then
        packages=skipped lintian=- install=-
    else
        packages=$(echo "$packages" | wc -w)
    fi
    # shellcheck disable=SC2059
    printf "$REPORT_ROW" "$(target_release "$target"):$(target_arch "$target")" "$(value "$summary" libsystemd)" \
        "$(value "$summary" compiler | sed 's/^g++ //')" "$(value "$summary" cmake)" "$(value "$summary" suite)" \
        "$(value "$summary" passed)" "$(value "$summary" failed)" "$(value "$summary" demo)" \
        "$(value "$summary" upstream_abort)" "$packages" "${lintian:-none}" \
        "$(echo "${install:-none}" | cut -c1-7)" "$(( (${seconds:-0} + 30) / 60 ))" "$(target_result "$summary")"
}

# report_details TARGET SUMMARY
report_details() {
    local target=$1
    sed -n "s/^utf8proc=/  $target: utf8proc /p; s/^replay=/  $target: upstream reproducer: /p; s/^cross=/  $target: /p; s/^fuzz=/  $target: fuzzing /p;
            s/^packages=/  $target: packages: /p; s/^package_tests=/  $target: package build: /p;
            s/^lintian_tags=\(..*\)/  $target: lintian: \1/p; s/^readme=/  $target: README's blocks: /p; s/^install=FAILED/  $target: install FAILED/p" "$2"
}

# What failed, where only the end of the output may be kept: the failing
# tests and their assertions, from the target's test log.
# report_failures TARGET SUMMARY TEST_LOG
report_failures() {
    [ "$(value "$2" failed)" = 0 ] && return
    [ -s "$3" ] || return
    echo "  $1: failing tests:"
    # sed reads to the end: head would leave grep to die of SIGPIPE, which
    # pipefail turns into the end of the whole report.
    grep -E -A8 '[*]{3}(Failed|Timeout|Exception)|: Failure$|^\[  FAILED  \] [^0-9]' "$3" |
        sed -n "1,80s/^/    /p"
}

# report WORK TARGET...: the whole report.
report() {
    local work=$1 target passed=0 failed=0
    shift
    echo
    # shellcheck disable=SC2059
    printf "$REPORT_ROW" target libsystemd g++ cmake suite passed failed demo abort packages lintian install min result
    for target in "$@"; do
        report_row "$target" "$work/$(target_dir "$target")/summary"
        if [ "$(target_result "$work/$(target_dir "$target")/summary")" = ok ]; then
            passed=$((passed + 1))
        else
            failed=$((failed + 1))
        fi
    done
    for target in "$@"; do report_details "$target" "$work/$(target_dir "$target")/summary"; done
    for target in "$@"; do
        report_failures "$target" "$work/$(target_dir "$target")/summary" "$work/$(target_dir "$target")/test.log"
    done
    echo "logs: build/releases/TARGET/log and test.log"
    echo "targets: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
