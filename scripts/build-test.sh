#!/usr/bin/env bash
# Runs build.sh against a stand-in cmake: a build shows a few progress lines and nothing else, a
# failed configure or build is shown in full with a failing status.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cat >"$tmp/cmake" <<'EOF'
#!/usr/bin/env bash
if [ "$1" = --preset ]; then echo "-- configuring $2"; exit "${FAKE_CONFIGURE_STATUS:-0}"; fi
for i in 1 2 3 4 5 6 7 8; do echo "[$i/8] Building step $i"; done
[ "${FAKE_BUILD_STATUS:-0}" -eq 0 ] || echo "step.cpp:1: error: it broke"
exit "${FAKE_BUILD_STATUS:-0}"
EOF
chmod +x "$tmp/cmake"

fail=0
check() {  # check NAME WANT_STATUS WANT_STDOUT WANT_STDERR [env...]
  local name=$1 want_status=$2 want_out=$3 want_err=$4 status=0
  shift 4
  env PATH="$tmp:$PATH" "$@" "$here/build.sh" p >"$tmp/out" 2>"$tmp/err" </dev/null || status=$?
  if [ "$status" -ne "$want_status" ] || [ "$(cat "$tmp/out")" != "$want_out" ] || [ "$(cat "$tmp/err")" != "$want_err" ]; then
    echo "FAIL: $name (status $status)"
    echo "--- stdout:"; cat "$tmp/out"
    echo "--- stderr:"; cat "$tmp/err"
    fail=1
  fi
}

check "a build off a terminal: a line at each quarter" 0 "" \
  "$(printf 'building p: 2/8\nbuilding p: 4/8\nbuilding p: 6/8\nbuilding p: 8/8')"
check "a failed build: all of it" 1 \
  "$(for i in 1 2 3 4 5 6 7 8; do echo "[$i/8] Building step $i"; done; echo "step.cpp:1: error: it broke")" \
  "$(printf 'building p: 2/8\nbuilding p: 4/8\nbuilding p: 6/8\nbuilding p: 8/8\nbuild: p failed')" FAKE_BUILD_STATUS=1
check "a failed configure: all of it" 1 "-- configuring p" "build: configure of p failed" FAKE_CONFIGURE_STATUS=1
exit $fail
