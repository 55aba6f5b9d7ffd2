# Shared by the package tests: a scratch directory, the installed package and a project built
# against it. Source it with BUILD_DIR [CXX_COMPILER [SANITIZERS]] as the script's arguments;
# SANITIZERS, as for -fsanitize=, must match the build's, whose libraries need their runtimes.
set -euo pipefail

build=$(cd "$1" && pwd)
compiler=${2:-$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")}
sanitizers=${3:-}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "error: $*" >&2
    exit 1
}

# Runs a command with its output in a log, shown only when it fails.
quietly() {
    local what=$1
    shift
    "$@" >"$scratch/step.log" 2>&1 || {
        cat "$scratch/step.log" >&2
        fail "$what failed"
    }
}

quietly "installing $build" cmake --install "$build" --prefix "$scratch/prefix"

# Configures and builds the project in $1 against the installed package, in $2; further arguments
# go to the configuration.
build_against_package() {
    local source=$1 binary=$2
    shift 2
    local flags=("$@")
    if [ -n "$sanitizers" ]; then
        flags+=("-DCMAKE_CXX_FLAGS=-fsanitize=$sanitizers -fno-omit-frame-pointer"
            "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=$sanitizers")
    fi
    quietly "configuring $source against the installed package" cmake -S "$source" -B "$binary" -G Ninja \
        -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_COMPILER=$compiler" "-DCMAKE_PREFIX_PATH=$scratch/prefix" \
        ${flags[@]+"${flags[@]}"}
    quietly "building $source" cmake --build "$binary"
}

# The "name status" pairs of a ctest log, sorted.
test_results() {
    sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: (.*[^ .]) [ .]*(\*\*\*)?([A-Za-z]+) +[0-9.]+ sec$/\1 \3/p' "$1" | sort
}
