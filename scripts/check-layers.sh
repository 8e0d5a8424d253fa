#!/usr/bin/env bash
# Fails when a lower layer includes a higher one: engine < sdk < game < app. Tools, benchmarks and
# fuzz targets sit above them all and may include anything; nothing below includes them.
#   scripts/check-layers.sh [SOURCE_ROOT]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"

layers=(engine sdk game app)
above_all="tools|bench|fuzz"
bad=0
for i in "${!layers[@]}"; do
  layer="${layers[$i]}"
  [ -d "$layer" ] || continue
  higher=("${layers[@]:$((i + 1))}")
  forbidden="$above_all"
  for h in "${higher[@]}"; do forbidden="$forbidden|$h"; done
  # #include "layer/..." or <layer/...>, with any spacing around the hash.
  rc=0
  hits=$(grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' --include='*.inl' \
    "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($forbidden)/" "$layer") || rc=$?
  if [ "$rc" -gt 1 ]; then
    echo "layer check: cannot read $layer"
    exit 2
  fi
  if [ "$rc" -eq 0 ]; then
    while IFS= read -r hit; do
      echo "$hit    <- '$layer' may not include a higher layer"
      bad=$((bad + 1))
    done <<<"$hits"
  fi
done

if [ "$bad" -gt 0 ]; then
  echo "layer check: $bad include(s) go upwards (engine < sdk < game < app)"
  exit 1
fi
echo "layer check: no include goes upwards (engine < sdk < game < app)"
