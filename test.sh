#!/usr/bin/env bash
# Builds and runs the tests: ./test.sh [debug|asan|soak] [extra ctest arguments]
# (beside a throwaway PostgreSQL cluster unless GM_TEST_PG_URL names one)
#   debug, asan: every test but the soak run (asan: under AddressSanitizer and UBSan)
#   soak:        the sanitizer build's long runs only: a hundred autoplay levels, memory held flat
# Quiet when all is well (the build's progress while it runs, then the closing summary only; soak
# also its figures); a failed build or test is shown in full.
set -euo pipefail
cd "$(dirname "$0")"
preset="${1:-debug}"
[ $# -gt 0 ] && shift
case "$preset" in debug|asan) build=$preset ;; soak) build=asan ;; *) echo "usage: ./test.sh [debug|asan|soak] [ctest args]" >&2; exit 2 ;; esac
scripts/install-deps.sh --test
# The development backend's tests run on SQLite and on PostgreSQL: without a cluster given in
# GM_TEST_PG_URL, a throwaway one runs for this call.
if [ -z "${GM_TEST_PG_URL:-}" ]; then
  exec scripts/with-postgres.sh "$0" "$preset" "$@"
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
scripts/build.sh "$build"
start=$SECONDS
if ! ctest --preset "$preset" -j "$(nproc)" --output-on-failure "$@" >"$log" 2>&1; then
  # Everything but the lines of tests that started or passed: the failures with their output, and the summary.
  grep -vE '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed ' "$log"
  exit 1
fi
[ "$preset" != soak ] || { grep -E '^[0-9]+: memory after' "$log" || true; echo "soak: $((SECONDS - start)) s"; }
grep -E 'tests passed|Total Test time' "$log"
