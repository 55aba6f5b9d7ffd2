#!/usr/bin/env bash
# The runner added to another project with add_subdirectory: configures (without building) a
# project that does so, and checks that the runner brings its libraries under their prc:: names
# and prc_discover_checks, but none of its own tests, benchmarks or their dependencies, and leaves
# the project's own target names free (a project of its own may well have a `json` and a `runner`).
#
# Usage: subdirectory_test.sh CXX_COMPILER
set -euo pipefail
compiler=$1
source_root=$(cd "$(dirname "$0")/.." && pwd)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "error: $*" >&2
    exit 1
}

mkdir "$scratch/project"
cat >"$scratch/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(uses_the_runner LANGUAGES CXX)
add_subdirectory("$source_root" profile_check)
enable_testing()
add_library(json STATIC json.cpp)
add_executable(runner main.cpp)
add_custom_target(run COMMAND runner)
add_executable(my_checks main.cpp)
target_link_libraries(my_checks PRIVATE prc::runner_main json)
prc_discover_checks(my_checks TEST_PREFIX "mine/")
CMAKE
echo 'int main() {}' >"$scratch/project/main.cpp"
echo 'int json_helper() { return 0; }' >"$scratch/project/json.cpp"

cmake -S "$scratch/project" -B "$scratch/build" -G Ninja "-DCMAKE_CXX_COMPILER=$compiler" >"$scratch/configure.log" 2>&1 || {
    cat "$scratch/configure.log" >&2
    fail "configuring a project that adds the runner as a subdirectory failed"
}
for unwanted in GTest_DIR benchmark_DIR ICU_INCLUDE_DIR; do
    ! grep -q "^$unwanted:" "$scratch/build/CMakeCache.txt" || fail "the subdirectory looked for $unwanted"
done
for unwanted in unit_tests summarize_bench generate_unicode_tables; do
    ! grep -q "^build $unwanted:" "$scratch/build/build.ninja" || fail "the subdirectory builds $unwanted"
done

# Not built yet: ctest shows one failing test that says so, and no error.
ctest --test-dir "$scratch/build" -N >"$scratch/ctest.log" 2>&1 || {
    cat "$scratch/ctest.log" >&2
    fail "ctest cannot read the tests"
}
tests=$(sed -nE 's/^ *Test +#[0-9]+: //p' "$scratch/ctest.log")
[ "$tests" = "mine/my_checks_NOT_DISCOVERED" ] || {
    cat "$scratch/ctest.log" >&2
    fail "expected the one test mine/my_checks_NOT_DISCOVERED before the build, got: $tests"
}
! grep -q 'CMake \(Error\|Warning\)' "$scratch/ctest.log" || {
    cat "$scratch/ctest.log" >&2
    fail "ctest complained reading the tests"
}
echo "the runner serves a project that adds it as a subdirectory"
