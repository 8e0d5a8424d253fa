#!/usr/bin/env bash
# Builds and runs every test: ./test.sh [debug|asan] [extra ctest arguments]
# Quiet when all is well (the closing summary only); a failed build or test is shown in full.
set -euo pipefail
cd "$(dirname "$0")"
preset="${1:-debug}"
[ $# -gt 0 ] && shift
case "$preset" in debug|asan) ;; *) echo "usage: ./test.sh [debug|asan] [ctest args]" >&2; exit 2 ;; esac
scripts/install-deps.sh
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake --preset "$preset" >"$log" 2>&1; then
  cat "$log"; echo "test.sh: configure failed" >&2; exit 1
fi
if ! cmake --build --preset "$preset" -j "$(nproc)" >"$log" 2>&1; then
  cat "$log"; echo "test.sh: build failed" >&2; exit 1
fi
if ! ctest --preset "$preset" -j "$(nproc)" --output-on-failure "$@" >"$log" 2>&1; then
  # Everything but the lines of tests that started or passed: the failures with their output, and the summary.
  grep -vE '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed ' "$log"
  exit 1
fi
grep -E 'tests passed|Total Test time' "$log"
