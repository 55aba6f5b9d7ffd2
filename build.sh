#!/usr/bin/env bash
# The README's two commands: `./build.sh run` builds the executable and runs it, `./build.sh test`
# builds everything and runs every test. Missing build dependencies (Debian packages) are installed
# first by .ci/install-dependencies, which needs root for apt-get: sudo is used when this script
# does not run as root.
set -euo pipefail
cd "$(dirname "$0")"

usage() {
    echo "usage: ./build.sh run | ./build.sh test" >&2
    exit 2
}
[ $# -eq 1 ] || usage
case "$1" in
    run | test) ;;
    *) usage ;;
esac

if ! bash .ci/install-dependencies --check 2>/dev/null; then
    if [ "$(id -u)" -eq 0 ]; then
        bash .ci/install-dependencies
    elif command -v sudo >/dev/null; then
        echo "installing the missing build dependencies with sudo apt-get" >&2
        sudo bash .ci/install-dependencies
    else
        bash .ci/install-dependencies --check || true
        echo "error: run .ci/install-dependencies as root to install them" >&2
        exit 1
    fi
fi

exec cmake --workflow --preset "$1"
