#!/usr/bin/env bash
# prc_discover_checks end to end: builds tests/fixtures/discovery against the installed package
# and checks the tests that ctest sees and what they report: names that CMake treats specially,
# prefixes, suffixes, extra arguments, labels, the test list, both discovery modes, listings that
# fail, hang or print nonsense, and a new listing after the executable changed.
#
# Usage: discovery_test.sh BUILD_DIR [CXX_COMPILER [SANITIZERS]]
source "$(dirname "$0")/package_support.sh"
export LC_ALL=C

project="$scratch/build"
build_against_package "$(dirname "$0")/fixtures/discovery" "$project"

# After the build, before any ctest: only the POST_BUILD registration has listed its checks.
listed=$(find "$project" -maxdepth 1 -name 'odd_names_checks-*_tests.cmake' | wc -l)
[ "$listed" -eq 1 ] || fail "expected the POST_BUILD listing only after the build, found $listed listings"

status=0
ctest --test-dir "$project" -V -E '^many/' >"$scratch/ctest.log" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "ctest passed although checks and listings fail"
expected='changing/one Passed
changing_test_list Passed
emulated/through_emulator Passed
failing/listing_from_file_NOT_DISCOVERED Failed
fails_after_build_NOT_DISCOVERED Failed
hanging/listing_from_file_NOT_DISCOVERED Failed
malformed/listing_from_file_NOT_DISCOVERED Failed
post/--looks-like-an-option Passed
post/odd::a "quoted" name Passed
post/odd::brackets ]] and ]=] close Passed
post/odd::dollar ${HOME} and \ backslash Passed
post/odd::fails; after a semicolon Failed
post/odd::ignored [ with an open bracket Skipped
pre/--looks-like-an-option/x Passed
pre/odd::a "quoted" name/x Passed
pre/odd::brackets ]] and ]=] close/x Passed
pre/odd::dollar ${HOME} and \ backslash/x Passed
pre/odd::fails; after a semicolon/x Failed
pre/odd::ignored [ with an open bracket/x Passed'
actual=$(test_results "$scratch/ctest.log")
[ "$actual" = "$expected" ] || {
    cat "$scratch/ctest.log"
    fail "ctest results differ; expected:
$expected
got:
$actual"
}

# Each passing test ran its one check: a name that selected nothing would pass as well.
ran_one=$(grep -c 'test result: ok\. 1 passed; 0 failed; 0 ignored;' "$scratch/ctest.log" || true)
[ "$ran_one" -eq 9 ] || fail "expected 9 runs of exactly one passing check, found $ran_one"
grep -qF 'test result: ok. 0 passed; 0 failed; 1 ignored;' "$scratch/ctest.log" || fail "the ignored check did not show as ignored"

for reason in \
    'failed: it ended with status 3' \
    'failed: it did not end within the discovery timeout of 1 s' \
    'printed a line that is not "{name}: test" or "{name}: benchmark": no kind on this line' \
    'fails_after_build does not exist: build fails_after_build before running the tests' \
    'changing/one' \
    "working directory: $project/changing" \
    'emulated: yes'; do
    grep -qF -- "$reason" "$scratch/ctest.log" || fail "ctest's output lacks: $reason"
done

labelled=$(ctest --test-dir "$project" -N -L odd | grep -c '^ *Test *#' || true)
[ "$labelled" -eq 6 ] || fail "expected the 6 pre/ tests labelled odd, found $labelled"
many=$(ctest --test-dir "$project" -N -R '^many/check_[0-9]+$' | grep -c '^ *Test *#' || true)
[ "$many" -eq 600 ] || fail "expected 600 tests of the long listing, found $many"

# A changed executable is listed again when ctest starts.
printf 'one: test\ntwo: benchmark\n' >"$project/changing/listing.txt"
touch "$project/listing_from_file"
ctest --test-dir "$project" -V -R '^changing' >"$scratch/changed.log" 2>&1 || {
    cat "$scratch/changed.log"
    fail "ctest failed after the listing changed"
}
actual=$(test_results "$scratch/changed.log")
[ "$actual" = $'changing/one Passed\nchanging/two Passed\nchanging_test_list Passed' ] ||
    fail "after the change ctest ran: $actual"
grep -qF 'changing/one;changing/two' "$scratch/changed.log" || fail "the test list was not updated"

# A listing that fails right after the link fails the build.
status=0
cmake --build "$project" --target fails_after_build >"$scratch/after_build.log" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "the build passed although the listing after it failed"
grep -qF 'failed: it ended with status 3' "$scratch/after_build.log" || {
    cat "$scratch/after_build.log"
    fail "the failed build does not tell why"
}
echo "prc_discover_checks registers and reports the checks as expected"
