#!/usr/bin/env bash
# The runner as another project sees it: installs a build of this project into a scratch prefix,
# builds examples/consumer against it through find_package, and checks what its ctest reports:
# every check a test of its own, the failing one failed (with a position relative to the
# consumer's source root), the ignored one skipped, the one that ends its process with _exit(0)
# failed, the others passed.
#
# Usage: package_consumer_test.sh BUILD_DIR [CXX_COMPILER [SANITIZERS]]
source "$(dirname "$0")/package_support.sh"

build_against_package "$(dirname "$0")/../examples/consumer" "$scratch/build"

# The deliberate failure makes ctest end with a non-zero status; what counts is which test did what.
status=0
ctest --test-dir "$scratch/build" --output-on-failure >"$scratch/ctest.log" 2>&1 || status=$?
# The log is shown only when something is wrong: its closing line reports the deliberate failure.
fail() {
    cat "$scratch/ctest.log" >&2
    echo "error: $*" >&2
    exit 1
}
[ "$status" -ne 0 ] || fail "ctest passed although one check fails on purpose"

prefix=consumer/escape_checks::
expected="${prefix}control_characters_use_upper_case_hex Failed
${prefix}quotes_and_backslashes_are_escaped Passed
${prefix}quoting_a_kilobyte Passed
${prefix}surrogate_pairs_are_kept Skipped
consumer/premature_end_checks::ends_the_process_with_status_zero Failed"
actual=$(test_results "$scratch/ctest.log")
[ "$actual" = "$expected" ] || fail "ctest results differ; expected:
$expected
got:
$actual"

grep -qF "panicked at checks/escape_checks.cpp:21:61:" "$scratch/ctest.log" ||
    fail "the failure position is not relative to the consumer's source root"
grep -qF "the check's process ended before the runner ended the run (0)" "$scratch/ctest.log" ||
    fail "the premature end of the _exit(0) check is not named"
echo "the installed package serves the consumer as expected"
