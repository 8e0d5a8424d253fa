#!/usr/bin/env bash
# Builds a libFuzzer target with clang and runs it for a while:
#   ./fuzz.sh json SECONDS [CORPUS_DIR ...]
# Exits non-zero when the fuzzer finds a crash; the crashing input lands in build/fuzz/<target>/.
set -euo pipefail
cd "$(dirname "$0")"

usage() {
  echo "usage: $0 json SECONDS [CORPUS_DIR ...]" >&2
  exit 2
}
[ $# -ge 2 ] || usage
target=$1
seconds=$2
shift 2
[[ "$seconds" =~ ^[0-9]+$ ]] || usage

case "$target" in
  json) sources=(sdk/support/net/json.cpp sdk/support/net/json_fuzz.cpp) ;;
  *) echo "fuzz.sh: unknown target '$target' (known: json)" >&2; exit 2 ;;
esac

CXX=${FUZZ_CXX:-clang++-14}
out=build/fuzz/$target
mkdir -p "$out/corpus"
binary=$out/${target}_fuzz
# Only the target's own sources are compiled: the engine core needs a newer clang than 14.
"$CXX" -std=c++20 -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Wall -Wextra -Werror -I . "${sources[@]}" -o "$binary"

corpora=("$out/corpus" "$@")
echo "fuzz.sh: running $binary for ${seconds}s on ${corpora[*]}"
status=0
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$binary" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$out/" "${corpora[@]}" || status=$?
if [ $status -ne 0 ]; then
  echo "fuzz.sh: $target fuzzer failed (exit $status); see $out/crash-* / timeout-* / oom-*" >&2
fi
exit $status
