#!/usr/bin/env bash
# The runner as another project sees it: installs a build of this project into a scratch prefix,
# builds examples/consumer against it through find_package, and checks what its ctest reports:
# every check a test of its own (each row of a table check too), the failing ones failed (with a
# position relative to the consumer's source root), the ignored ones skipped, the one that ends its
# process with _exit(0) failed, the others passed; and that a run of its check executable writes
# examples/consumer/golden/tour.out, with thread ids, times and columns (which differ between
# compilers) left out. PRC_UPDATE_GOLDEN=1 rewrites the golden file instead.
#
# The consumer is built with the compiler of the build and, for a build without sanitizers, with
# clang 14 (or GCC 12, for a build with clang) too when the machine has it.
#
# Usage: package_consumer_test.sh BUILD_DIR [CXX_COMPILER [SANITIZERS]]
source "$(dirname "$0")/package_support.sh"
consumer=$(cd "$(dirname "$0")/../examples/consumer" && pwd)

compilers=("$compiler")
if [ -z "$sanitizers" ]; then
    case $("$compiler" --version | head -1) in
    *clang*) other=g++-12 ;;
    *) other=clang++-14 ;;
    esac
    if command -v "$other" >/dev/null; then compilers+=("$(command -v "$other")"); fi
fi

prefix=consumer/escape_checks::
tour=consumer/geometry::tests::
expected="${prefix}control_characters_use_upper_case_hex Failed
${prefix}quotes_and_backslashes_are_escaped Passed
${prefix}quoting_a_kilobyte Passed
${prefix}surrogate_pairs_are_kept Skipped
${tour}a_failed_assertion_shows_both_values Failed
${tour}a_missing_direction_ends_the_walk Passed
${tour}a_route_starts_with_its_set_up Passed
${tour}a_stop_adds_to_the_length Passed
${tour}containment_and_exceptions Passed
${tour}dereferencing_no_step_aborts Passed
${tour}distances_are_near Passed
${tour}expectations_report_every_wrong_value Failed
${tour}manhattan Passed
${tour}manhattan_of::across_quadrants Passed
${tour}manhattan_of::along_an_axis Passed
${tour}manhattan_of::same_point Passed
${tour}manhattan_of_a_thousand_points Passed
${tour}needs_a_plotter Skipped
${tour}orders_and_conditions Passed
${tour}parse_refuses::0 Passed
${tour}parse_refuses::1 Passed
${tour}parse_refuses::2 Passed
${tour}rejects_a_point_without_comma Passed
${tour}walks_a_long_way Passed
consumer/premature_end_checks::ends_the_process_with_status_zero Failed"

# What a run prints, without what varies from run to run or between compilers.
normalised() {
    sed -E -e "s/^(thread '[^']*') \([0-9]+\)/\1 (#)/" -e 's/finished in [0-9]+\.[0-9]+s/finished in #.##s/' \
        -e 's/^(thread .* panicked at [^:]+:[0-9]+):[0-9]+:$/\1:#:/'
}

for compiler in "${compilers[@]}"; do
    build_dir="$scratch/build-$(basename "$compiler")"
    build_against_package "$consumer" "$build_dir"

    # The deliberate failures make ctest end with a non-zero status; what counts is which test did what.
    status=0
    ctest --test-dir "$build_dir" --output-on-failure >"$scratch/ctest.log" 2>&1 || status=$?
    # The log is shown only when something is wrong: its closing line reports the deliberate failures.
    fail() {
        cat "$scratch/ctest.log" >&2
        echo "error: $compiler: $*" >&2
        exit 1
    }
    [ "$status" -ne 0 ] || fail "ctest passed although checks fail on purpose"
    actual=$(test_results "$scratch/ctest.log")
    [ "$actual" = "$expected" ] || fail "ctest results differ; expected:
$expected
got:
$actual"
    grep -qE "panicked at checks/escape_checks.cpp:18:[0-9]+:" "$scratch/ctest.log" ||
        fail "the failure position is not relative to the consumer's source root"

    grep -qF "the check's process ended before the runner ended the run (0)" "$scratch/ctest.log" ||
        fail "the premature end of the _exit(0) check is not named"

    status=0
    # The runner's own variables and the harness's would steer the run; none of them is passed on.
    unset_variables=()
    for variable in $(env | sed -nE 's/^((PROFILE_CHECK|TEST)_[A-Z_]*|XML_OUTPUT_FILE|TERM)=.*/\1/p'); do
        unset_variables+=(-u "$variable")
    done
    (cd "$build_dir" && env "${unset_variables[@]}" ./runner --test-threads 1 --skip premature_end_checks) >"$scratch/run.out" 2>&1 ||
        status=$?
    [ "$status" -eq 101 ] || fail "the tour ended with status $status, not 101"
    normalised <"$scratch/run.out" >"$scratch/run.normalised"
    if [ "${PRC_UPDATE_GOLDEN:-}" = 1 ]; then
        cp "$scratch/run.normalised" "$consumer/golden/tour.out"
    elif ! diff -u "$consumer/golden/tour.out" "$scratch/run.normalised" >&2; then
        fail "the tour's run differs from examples/consumer/golden/tour.out (above)"
    fi
done

# Linked fully statically with nothing but the package's link options, the tour still starts its
# threads: without the C library's thread creation in the link it would warn, and differ.
if [ -z "$sanitizers" ]; then
    compiler=${compilers[0]}
    build_dir="$scratch/build-static"
    build_against_package "$consumer" "$build_dir" -DCMAKE_EXE_LINKER_FLAGS=-static-pie
    status=0
    (cd "$build_dir" && env "${unset_variables[@]}" ./runner --test-threads 1 --skip premature_end_checks) >"$scratch/run.out" 2>&1 ||
        status=$?
    [ "$status" -eq 101 ] || fail "the static tour ended with status $status, not 101"
    normalised <"$scratch/run.out" >"$scratch/run.normalised"
    diff -u "$consumer/golden/tour.out" "$scratch/run.normalised" >&2 ||
        fail "the statically linked tour's run differs from examples/consumer/golden/tour.out (above)"
    compilers+=("$compiler -static-pie")
fi
echo "the installed package serves the consumer as expected (${compilers[*]})"
