#!/usr/bin/env bash
# Builds and runs every test: ./test.sh [debug|asan] [extra ctest arguments]
set -euo pipefail
cd "$(dirname "$0")"
preset="${1:-debug}"
[ $# -gt 0 ] && shift
case "$preset" in debug|asan) ;; *) echo "usage: ./test.sh [debug|asan] [ctest args]" >&2; exit 2 ;; esac
scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)" "$@"
