#!/usr/bin/env bash
# Runs check-layers.sh on small trees: a clean one passes, each upward include fails and is named.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

make_tree() {
  rm -rf "$tmp/tree" && mkdir -p "$tmp/tree"/{engine/core,sdk/gm,game/flow,app/main,tools/t,bench}
  echo '#include "engine/core/world.h"' >"$tmp/tree/sdk/gm/a.cpp"
  printf '#include "sdk/gm/a.h"\n#include <engine/core/x.h>\n' >"$tmp/tree/game/flow/b.h"
  printf '#include "game/flow/b.h"\n#include "sdk/gm/a.h"\n' >"$tmp/tree/app/main/c.cpp"
  echo '#include "app/main/c.h"' >"$tmp/tree/tools/t/d.cpp"
  echo '#include "game/flow/b.h"' >"$tmp/tree/bench/e.cpp"
  echo '#include <vector>' >"$tmp/tree/engine/core/world.h"
}

fail=0
make_tree
if ! "$here/check-layers.sh" "$tmp/tree" >/dev/null; then
  echo "FAIL: a clean tree was refused"
  fail=1
fi

cases=(
  'engine/core/w.cpp|#include "sdk/gm/a.h"'
  'engine/core/w.h|  #  include <game/flow/b.h>'
  'sdk/gm/z.h|#include "app/main/c.h"'
  'game/flow/y.cpp|#include "app/main/c.h"'
  'game/flow/y.cpp|#include "tools/t/d.h"'
  'app/main/q.cpp|#include "bench/e.h"'
)
for c in "${cases[@]}"; do
  file="${c%%|*}"
  line="${c#*|}"
  make_tree
  printf '%s\n' "$line" >>"$tmp/tree/$file"
  if out=$("$here/check-layers.sh" "$tmp/tree"); then
    echo "FAIL: '$line' in $file passed"
    fail=1
  elif ! grep -q "$file:" <<<"$out"; then
    echo "FAIL: the report does not name $file: $out"
    fail=1
  fi
done
[ "$fail" -eq 0 ] && echo "check-layers: all cases behave"
exit "$fail"
