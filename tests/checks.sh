# shellcheck shell=bash
# Named checks for the shell tests (sourced): `check NAME COMMAND...` runs
# one check and reports it either way; `checks_summary LABEL` prints the
# closing count and fails when any check failed.
passed=0 failed=0
check() {
    local name=$1; shift
    if "$@"; then
        echo "ok: $name"; passed=$((passed + 1))
    else
        echo "FAILED: $name"; failed=$((failed + 1))
    fi
}
checks_summary() {
    echo "$1: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
