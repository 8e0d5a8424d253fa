#!/usr/bin/env bash
# Configures and builds a preset for run.sh and test.sh: scripts/build.sh PRESET [cmake --build args]
# Quiet but for the build's progress on standard error: on a terminal one line rewritten in place
# and cleared when done, otherwise a line at each quarter. A failed configure or build is shown in
# full.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="$1"
shift
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake --preset "$preset" >"$log" 2>&1; then
  cat "$log"
  echo "build: configure of $preset failed" >&2
  exit 1
fi

# Ninja starts each step with "[done/total]" when its output is not a terminal, as here.
progress() {
  local line shown=0 done total quarter
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]] || continue
    done=${BASH_REMATCH[1]}
    total=${BASH_REMATCH[2]}
    if [ -t 2 ]; then
      printf '\r\033[Kbuilding %s: %d/%d' "$preset" "$done" "$total" >&2
      shown=1
    else
      quarter=$((done * 4 / total))
      if [ "$quarter" -gt "$shown" ]; then
        echo "building $preset: $done/$total" >&2
        shown=$quarter
      fi
    fi
  done
  if [ -t 2 ] && [ "$shown" -eq 1 ]; then printf '\r\033[K' >&2; fi
}

: >"$log"
set +e
cmake --build --preset "$preset" -j "$(nproc)" "$@" 2>&1 | progress
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
  cat "$log"
  echo "build: $preset failed" >&2
  exit "$status"
fi
